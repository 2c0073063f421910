#pragma once
#include "core/Screen.h"

#include <QString>
#include <QVector>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

// The kind of saved selection whose names the selections dialog lists.
inline QString gReportSelectionType;
// The dialog's answer: the chosen name, "" when cancelled.
inline QString gReportSelectionName;

// The code table a per-patient report screen picks from.
enum class SelectionKind { Problems, Procedures, Medications };

// "InfProb", "InfProc" or "InfMeds".
QString selectionReportType(SelectionKind kind);
// What saving an empty list says for the kind.
QString emptySelectionListMessage(SelectionKind kind);

struct SelectionRow {
    QString code;
    QString description;
};

// The rows of one saved selection of the site with the code table's
// description ("" for a code the table no longer has), in the order read.
QVector<SelectionRow> ReadSavedSelection(SelectionKind kind, const QString& name);
// Deletes every row of the named selection of the site; the number deleted.
long DeleteSavedSelection(SelectionKind kind, const QString& name);

// What the File menu commands need of a per-patient report screen.
struct SelectionListAccess {
    QLineEdit* title = nullptr;                     // the report description
    std::function<QStringList()> codes;             // column 1 of the list, in order
    // Replaces the whole list; empties the code box and runs its lookup.
    std::function<void(const QVector<SelectionRow>&)> replaceList;
};

// The File menu of the per-patient report screens.
void SaveSelectionList(SelectionKind kind, const SelectionListAccess& screen);
void OpenSelectionList(SelectionKind kind, const SelectionListAccess& screen);
void DeleteSelectionList(SelectionKind kind, const SelectionListAccess& screen);

// Lists the saved names of the site and of gReportSelectionType; the choice
// comes back in gReportSelectionName.
class frmReportSelectionsEnterID : public Screen {
    Q_OBJECT
public:
    explicit frmReportSelectionsEnterID(QWidget* parent = nullptr);

    // Runs Form_Load and shows the dialog modally.
    int ShowModal();

    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* Label1;
    QComboBox* cmbSelect;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
};

} // namespace tavrel
