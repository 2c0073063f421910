#pragma once
#include "core/Screen.h"

class QLabel;
class QPushButton;

namespace tavrel {

// What the about box tells of the program itself.
struct ProgramVersionInfo {
    QString title;
    int major = 0;
    int minor = 0;
    int revision = 0;
    QString comments;
    QString legalNotice;

    // This build's title, version, comments and legal notice.
    static ProgramVersionInfo current();
};

// The about box: the program's title, code version, database revision,
// comments and legal notice.
class frmAbout : public Screen {
    Q_OBJECT
public:
    explicit frmAbout(const ProgramVersionInfo& program = ProgramVersionInfo::current(), QWidget* parent = nullptr);

    // Fills the screen from the program's version information and the "QXL" row of VersionMatrix.
    void Form_Load();
    void cmdOK_Click();
    void cmdSysInfo_Click();
    // Starts the system-information viewer; where there is none, says so.
    void StartSysInfo();

    QLabel* picIcon;
    QLabel* lblTitle;
    QLabel* lblVersion;
    QLabel* lblDescription;
    QLabel* lblDisclaimer;
    QPushButton* cmdOK;
    QPushButton* cmdSysInfo;

private:
    ProgramVersionInfo mProgram;
};

// Shows the about box modally (Help > "&About").
void ShowAbout();

} // namespace tavrel
