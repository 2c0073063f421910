/*
 * Lets the user type or browse for the path of the database configuration file and stores it in
 * the workstation configuration. ShowModal fills the text box from gWorkstationConfig through
 * Form_Load before the dialog opens, and Browse only replaces the text in the box. The box is thus
 * the one working copy until OK writes it back, after which the program ends.
 */
#include "startup/frmDatabaseSettingsFile.h"

#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"
#include "startup/modDBConfig.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {
const QString kDatabaseSettingsFileScreen = QStringLiteral("frmDatabaseSettingsFile");
}

frmDatabaseSettingsFile::frmDatabaseSettingsFile(QWidget* parent) : Screen(parent) {
    setObjectName(kDatabaseSettingsFileScreen);
    setWindowTitle(QString::fromLatin1(kDefaultTitle));

    lblText = createControl<QLabel>("lblText", QStringLiteral("Database Settings File:"));
    txtText = createControl<QLineEdit>("txtText");
    lblText->setBuddy(txtText);
    cmdBrowse = createControl<QPushButton>("cmdBrowse", QStringLiteral("Browse"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    // Enter in the text box therefore acts as OK, which stores the path and ends the program.
    cmdOK->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel"));

    auto* path = new QHBoxLayout;
    path->addWidget(txtText, 1);
    path->addWidget(cmdBrowse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblText);
    layout->addLayout(path);
    layout->addStretch();
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));
    setMinimumWidth(480);

    connect(cmdBrowse, &QPushButton::clicked, this, &frmDatabaseSettingsFile::cmdBrowse_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmDatabaseSettingsFile::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDatabaseSettingsFile::cmdCancel_Click);
}

int frmDatabaseSettingsFile::ShowModal() {
    Form_Load();
    return ui().ShowModal(*this);
}

void frmDatabaseSettingsFile::Form_Load() {
    RunGuarded(kDatabaseSettingsFileScreen, QStringLiteral("Form_Load"), [this] {
        // Raised inside RunGuarded, so a missing workstation configuration takes the error path
        // instead of being dereferenced as null.
        if (!gWorkstationConfig) raiseError(err::ObjectVariableNotSet, QStringLiteral("WorkstationConfig"));
        QString path;
        gWorkstationConfig->GetValue(kDatabaseConfigFilePathEntry, path);
        txtText->setText(path);
    });
}

void frmDatabaseSettingsFile::cmdBrowse_Click() {
    FileDialogRequest request;
    request.filter = QStringLiteral("All files (*)");
    // The dialog is handed what is in the box now, not the stored path, so browsing goes on from
    // an unsaved edit.
    request.initialPath = txtText->text();
    const QString chosen = ui().GetOpenFileName(request);
    // A cancelled dialog leaves the typed path alone.
    if (!chosen.isEmpty()) txtText->setText(chosen);
}

void frmDatabaseSettingsFile::cmdOK_Click() {
    // A path of blanks alone counts as empty. Trimming serves this test only: SetValue gets the
    // text as typed.
    if (txtText->text().trimmed().isEmpty()) {
        MsgBox(QStringLiteral("File name must be entered."));
        return;
    }
    // A failed write must return before EndProgram, so it is caught here: the screen stays open
    // with the typed path and OK can be tried again.
    try {
        if (!gWorkstationConfig) raiseError(err::ObjectVariableNotSet, QStringLiteral("WorkstationConfig"));
        gWorkstationConfig->SetValue(kDatabaseConfigFilePathEntry, txtText->text());
    } catch (const RuntimeError& e) {
        if (e.number() != kAccessDeniedError) ShowCriticalError(e, kDatabaseSettingsFileScreen, QStringLiteral("cmdOK_Click"));
        MsgBox(QStringLiteral("The workstation config file could not be written to.") + QStringLiteral("\r\n") +
               QStringLiteral("This usually occurs when you do not have access to write to the folder QXL is intalled "
                              "into or the file is in Read Only mode.  Please contact your network administrator or "
                              "Corvanta Technical Support for assistance."));
        return;
    }
    // Reached only when SetValue raised no error. The path is not compared with the one loaded, so
    // OK on an unchanged path ends the program too.
    MsgBox(kProgramMustCloseMessage, vbOKOnly, QStringLiteral("Status Message"));
    EndProgram();
}

void frmDatabaseSettingsFile::cmdCancel_Click() { Unload(); }

} // namespace tavrel
