#pragma once
#include "core/Screen.h"

#include <QVariant>

class QComboBox;
class QLabel;
class QPushButton;

namespace tavrel {

// Pick one row of the shared command "ComboSelects". The opener sets the
// caption, the labels and the command's text, runs the command, binds the list
// and shows the screen; the choice comes back in gComboSelectValue.
class frmComboSelect : public Screen {
    Q_OBJECT
public:
    explicit frmComboSelect(QWidget* parent = nullptr);

    // The shared instance.
    static frmComboSelect& instance();

    // Fills cmbSelect from the rows of DE1's "ComboSelects": the list shows
    // listField and answers boundColumn. Nothing is chosen afterwards.
    void BindComboSelects(const QString& listField, const QString& boundColumn);
    // Chooses the row whose bound value equals the given one; none when no row has it.
    void setBoundText(const QVariant& value);
    // The bound value of the chosen row, or Null.
    QVariant BoundText() const;

    // Runs Form_Load and shows the screen modally; returns the dialog's result code.
    int ShowModal();

    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();
    // A close by the window frame counts as cancelled and lets the window close.
    void Form_QueryUnload(bool& Cancel, int UnloadMode);

    QLabel* lblMessage;
    QLabel* lblSelectLabel;
    QComboBox* cmbSelect;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace tavrel
