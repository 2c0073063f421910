#pragma once
#include "core/DispatchedScreen.h"
#include "core/Screen.h"

#include <QByteArray>

class QAction;
class QMenu;
class QVBoxLayout;

namespace tavrel {

class ReportDesignerPanel;
struct ReportDefinition;

// Creates and edits report definition files: new, open, save, save as,
// preview and close around the designer panel, which edits what a definition
// holds with a live preview. Tables of an opened or new report are located in
// this database; new reports carry the standard formula fields.
class frmReportDesigner : public Screen, public DispatchedScreen {
    Q_OBJECT
public:
    explicit frmReportDesigner(QWidget* parent = nullptr);

    void Form_Load() override;
    void mnuNew_Click();
    void mnuOpen_Click();
    void mnuSave_Click();
    void mnuSaveAs_Click();
    void mnuPreview_Click();
    void mnuClose_Click();
    void mnuThisScreen_Click() { cmdHelp_Click(); }

    // Whether a report is loaded, and the file it is saved to ("" for none yet).
    bool reportLoaded() const { return mLoaded; }
    const QString& reportFile() const { return strReportFile; }

    QMenu* mnuHelp = nullptr;
    QAction* mnuNew = nullptr;
    QAction* mnuOpen = nullptr;
    QAction* mnuSave = nullptr;
    QAction* mnuSaveAs = nullptr;
    QAction* mnuPreview = nullptr;
    QAction* mnuClose = nullptr;
    QAction* mnuThisScreen = nullptr;
    // The designer panel of the report in hand; replaced by every New and Open.
    ReportDesignerPanel* CRDesignerCtrl1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    // Whether the report on screen is the one its file holds (opened or last saved as it stands).
    bool savedAsShown() const;
    // Asks to save a loaded report first, unless it is saved as it stands; false when the command must stop.
    bool saveQuestion();
    void save();
    // The file the user names for saving, with ".rpt" added when missing; ""
    // when cancelled or when the user will not replace a file named only by
    // that added extension.
    QString chooseSaveFile();
    void displayReport(ReportDefinition definition);
    void enableReportCommands();

    QVBoxLayout* mLayout = nullptr;
    bool mLoaded = false;
    QString strReportFile;
    bool blnSaveFailed = false;
    QByteArray mSavedXml;   // the definition as last opened or saved
};

void registerFrmReportDesigner();

} // namespace tavrel
