/*
 * Shows the program's title, version, database revision and legal notice, and starts the Windows
 * system-information viewer on request. The constructor only builds controls and layout; Form_Load
 * fills in the texts, so it must run before the box is shown, as ShowAbout does. The viewer's path
 * comes from the registry, and a failure to find or start it ends in a message.
 */
#include "shell/frmAbout.h"

#include "Version.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "data/modRecordSetFunctions.h"
#include "data/RuntimeError.h"
#include "core/modRegistryFunctions.h"
#include "platform/UiSeam.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tavrel {

ProgramVersionInfo ProgramVersionInfo::current() {
    ProgramVersionInfo info;
    info.title = QString::fromLatin1(kDefaultTitle);
    info.major = kVersionMajor;
    info.minor = kVersionMinor;
    info.revision = kVersionRevision;
    info.comments = QStringLiteral("Clinical documentation for neonatal intensive-care units: admissions, daily "
                                   "records, lab results, notes, reminders and reports.");
    info.legalNotice = QStringLiteral("This program is an aid to clinical documentation. It does not replace the "
                                      "judgement of the clinicians who use it; check every value before acting on it.");
    return info;
}

frmAbout::frmAbout(const ProgramVersionInfo& program, QWidget* parent) : Screen(parent), mProgram(program) {
    setObjectName(QStringLiteral("frmAbout"));

    picIcon = createControl<QLabel>("picIcon");
    // An application without a window icon would leave the picture empty, so the style's
    // information icon stands in.
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    picIcon->setPixmap(icon.pixmap(48, 48));
    picIcon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    lblTitle = createControl<QLabel>("lblTitle");
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    // The title scales with the user's font: a 9-point default gives 13.5 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    lblTitle->setFont(titleFont);
    lblVersion = createControl<QLabel>("lblVersion");
    lblDescription = createControl<QLabel>("lblDescription");
    lblDescription->setWordWrap(true);
    lblDisclaimer = createControl<QLabel>("lblDisclaimer");
    lblDisclaimer->setWordWrap(true);
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Close"));
    cmdOK->setDefault(true);
    cmdSysInfo = createControl<QPushButton>("cmdSysInfo", QStringLiteral("&System Info..."));

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* texts = new QVBoxLayout;
    texts->addWidget(lblTitle);
    texts->addWidget(lblVersion);
    texts->addSpacing(8);
    texts->addWidget(lblDescription);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(picIcon);
    top->addSpacing(12);
    top->addLayout(texts, 1);

    auto* bottom = new QGridLayout;
    // The disclaimer spans both button rows, and the stretch on column 0 gives it the spare width
    // while the buttons keep theirs.
    bottom->addWidget(lblDisclaimer, 0, 0, 2, 1);
    bottom->addWidget(cmdOK, 0, 1);
    bottom->addWidget(cmdSysInfo, 1, 1);
    bottom->setColumnStretch(0, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(line);
    layout->addLayout(bottom);
    setMinimumWidth(480);

    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
}

void frmAbout::Form_Load() {
    QString revision;
    try {
        RecordsetVar rs;
        OpenRecordset(rs, QStringLiteral("Select * from VersionMatrix where AppName = 'QXL'"));
        // Without a "QXL" row, or with Null in it, the revision stays empty and the description
        // simply ends its first line after "Database Version".
        if (!rs->eof()) revision = NullToString((*rs)[QStringLiteral("CurrRevision")].Value());
        CloseRecordset(rs);
    } catch (const RuntimeError&) {
        // Without a readable database the box still tells the code version.
    }

    setWindowTitle(QStringLiteral("About ") + mProgram.title);
    // Each arg call fills the lowest place marker still left, so the order major, minor, revision
    // matters: 4, 2 and 17 read "Code Version 4.2.17".
    lblVersion->setText(QStringLiteral("Code Version %1.%2.%3").arg(mProgram.major).arg(mProgram.minor).arg(mProgram.revision));
    lblTitle->setText(mProgram.title);
    lblDescription->setText(QStringLiteral("Database Version ") + revision + QStringLiteral("\r\n\r\n") +
                            mProgram.comments);
    lblDisclaimer->setText(mProgram.legalNotice);
}

void frmAbout::cmdOK_Click() { Unload(); }

void frmAbout::cmdSysInfo_Click() { StartSysInfo(); }

namespace {

// The viewer named by the machine's settings, else the one installed in the
// shared tools folder they name; empty when there is neither.
QString systemInfoViewerPath() {
    std::int32_t type = REG_NONE;
    QString path;
    // A value found here is returned unchecked; whether the program exists shows only when
    // StartSysInfo tries to start it.
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                           QStringLiteral("PATH"), type, path))
        return path;
    QString folder;
    if (!ReadRegistryString(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                            QStringLiteral("MSINFO"), type, folder) ||
        folder.isEmpty())
        return {};
    // File names in that folder are matched without regard to case, as where the name comes from.
    const QDir dir(folder);
    // entryList returns bare file names, so filePath has to put the folder back in front. Should
    // several names match, the first is taken.
    const QStringList found = dir.entryList({QStringLiteral("MSINFO32.EXE")}, QDir::Files);
    return found.isEmpty() ? QString() : dir.filePath(found.first());
}

} // namespace

void frmAbout::StartSysInfo() {
    // An empty path and a viewer that fails to start lead to the same message, so the user gets an
    // answer in both cases.
    const QString viewer = systemInfoViewerPath();
    // The path is the program itself, started without a shell.
    if (!viewer.isEmpty() && QProcess::startDetached(viewer, {})) return;
    MsgBox(QStringLiteral("System Information Is Unavailable At This Time"), vbOKOnly, QStringLiteral("Error Message"));
}

// The box lives on the stack for one showing, so the revision is read from the database afresh
// each time it is opened.
void ShowAbout() {
    RunGuarded(QStringLiteral("frmMain"), QStringLiteral("mnuAbout_Click"), [] {
        frmAbout box;
        box.Form_Load();
        ui().ShowModal(box);
    });
}

} // namespace tavrel
