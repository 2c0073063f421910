/*
 * Runs the picker for note templates, listing either the all-users templates or the user's own, as
 * gAllUsersMode says. Form_Load has to come first, because it reads the access level that
 * maintains() tests and fills the combo whose current row the commands act on. New and Edit meet
 * in showEditor, which hands the template over through globals and opened recordsets; Copy and
 * Import both use the copy dialog. After a command that may have changed the templates, the list
 * is read again. New also keeps state between clicks, so that a save whose answer was lost is
 * settled before another is sent.
 */
#include "notes/frmTemplatesFind.h"

#include "core/Globals.h"
#include "core/modFileSystemFunctions.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/Recordset.h"
#include "data/RuntimeError.h"
#include "notes/NoteTextGlobals.h"
#include "notes/frmTemplateCopy.h"
#include "notes/frmTemplateEnterName.h"
#include "notes/frmTemplatesMaintain.h"
#include "notes/modNoteTemplates.h"
#include "notes/modTemplateExtracts.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kFinderModule = QStringLiteral("frmTemplatesFind");
const QString kXmlFilter = QStringLiteral("XML files (*.xml)");

// Template files are the user's own documents; the file dialogs start there,
// or in the home folder where the user has no documents folder.
QString documentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt returns an empty path when it finds no documents location; isDir() is false for that too,
    // so the home folder covers both cases.
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

// Builds and wires the controls only. The list, the title and the enabled state of the buttons
// wait for Form_Load.
frmTemplatesFind::frmTemplatesFind(QWidget* parent) : Screen(parent) {
    setObjectName(kFinderModule);
    lblTemplateName = createControl<QLabel>("lblTemplateName", QStringLiteral("Template Name:"));
    cmbTemplateName = createControl<QComboBox>("cmbTemplateName");
    cmbTemplateName->setMinimumWidth(320);
    cmdNew = createControl<QPushButton>("cmdNew", QStringLiteral("New"));
    cmdEdit = createControl<QPushButton>("cmdEdit", QStringLiteral("Edit"));
    cmdCopy = createControl<QPushButton>("cmdCopy", QStringLiteral("Copy"));
    cmdDelete = createControl<QPushButton>("cmdDelete", QStringLiteral("Delete"));
    cmdExport = createControl<QPushButton>("cmdExport", QStringLiteral("Export"));
    cmdImport = createControl<QPushButton>("cmdImport", QStringLiteral("Import"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(labelledRow(lblTemplateName, cmbTemplateName));
    layout->addStretch();
    layout->addLayout(createButtonRow({cmdNew, cmdEdit, cmdCopy, cmdDelete, cmdExport, cmdImport, cmdCancel}));
    // Qt lets Enter press an auto-default button in a dialog. With the property off, Enter in the
    // combo does not pick one of these commands that way.
    for (QPushButton* b : {cmdNew, cmdEdit, cmdCopy, cmdDelete, cmdExport, cmdImport, cmdCancel}) b->setAutoDefault(false);

    connect(cmdNew, &QPushButton::clicked, this, [this] { cmdNew_Click(); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    connect(cmdCopy, &QPushButton::clicked, this, [this] { cmdCopy_Click(); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { cmdDelete_Click(); });
    connect(cmdExport, &QPushButton::clicked, this, [this] { cmdExport_Click(); });
    connect(cmdImport, &QPushButton::clicked, this, [this] { cmdImport_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// Gives the key held as item data of the current row, or an empty string when no row is current.
// The commands test for that empty string to detect a missing choice.
QString frmTemplatesFind::BoundText() const {
    return cmbTemplateName->currentIndex() < 0 ? QString() : cmbTemplateName->currentData().toString();
}

QString frmTemplatesFind::Text() const { return cmbTemplateName->currentText(); }

// Index -1 makes BoundText() empty, so the next command asks for a choice instead of acting on the
// previous template.
void frmTemplatesFind::clearChoice() { cmbTemplateName->setCurrentIndex(-1); }

void frmTemplatesFind::Form_Load() {
    RunGuarded(kFinderModule, QStringLiteral("Form_Load"), [this] {
        setWindowTitle(gAllUsersMode ? QStringLiteral(" Note Templates Available to All Users")
                                     : QStringLiteral(" Note Templates Owned by ") + gUserFullName);
        mAccessLevel = GetAccessLevel(gAllUsersMode ? QStringLiteral("NoteTemplatesAll") : QStringLiteral("NoteTemplatesMe"),
                                      true, true, false);
        Refresh_Template_List();
        // Edit and Export stay enabled at every level: the editor receives the level through
        // gSecurityLevel, and an export leaves the template as it is. The four handlers behind
        // these buttons test maintains() again, so a direct call is refused as well.
        for (QPushButton* b : {cmdDelete, cmdNew, cmdCopy, cmdImport}) b->setEnabled(maintains());
    });
}

void frmTemplatesFind::Refresh_Template_List() {
    OpenTemplateList(gAllUsersMode);
    fillCombo(cmbTemplateName, DE1().rs(QStringLiteral("NoteTemplateHeaders")), QStringLiteral("TemplateDescription"),
              QStringLiteral("TemplateID"));
}

// The globals and recordsets are set up before the editor's Form_Load so that it can load from
// them. Callers refresh the list afterwards, since the editor may have changed it.
void frmTemplatesFind::showEditor(std::int32_t templateID) {
    gTemplateID = templateID;
    OpenEditorRecordsets(templateID);
    OpenTemplateHeader(templateID);
    // The editor works at the level of the finder's mode.
    gSecurityLevel = mAccessLevel;
    frmTemplatesMaintain editor;
    editor.Form_Load();
    ui().ShowModal(editor);
}

// Settles an unanswered earlier save first. If that one turns out not to be stored, the click goes
// on as an ordinary New, with the lost name filled in.
void frmTemplatesFind::cmdNew_Click() {
    if (!maintains()) return;
    QString name;
    try {
        // The last new template, its answer lost, may be stored: its name is
        // then its own, and its editor opens as after a good save.
        if (mSentNew.pending()) {
            const std::int32_t sentKey = mSentKey;
            if (mSentNew.foundStored()) {
                mLostName.clear();
                showEditor(sentKey);
                Refresh_Template_List();
                return;
            }
        }
        frmTemplateEnterName naming;
        naming.Form_Load();
        // Filled in after Form_Load so that loading cannot overwrite it. The text is empty unless
        // an earlier New failed on a passing database error.
        naming.txtTemplateName->setText(mLostName);
        ui().ShowModal(naming);
        // An empty result creates nothing, and mLostName is kept, so the next New still offers it.
        if (gNewTemplateName.isEmpty()) return;
        name = gNewTemplateName;
        std::optional<std::int32_t> key;
        // key is assigned only if the call returns. mSentKey is a member passed by address, so a
        // key written there outlasts an exception and can open the editor on the next click.
        mSentNew.send([&] { key = CreateTemplateHeader(name, gAllUsersMode, &mSentKey); });
        mLostName.clear();
        // No exception was thrown, yet no template was made: the user gets the retry limit message
        // and no editor opens.
        if (!key) {
            MsgBox(TemplateRetryLimitMessage(), vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        showEditor(*key);
        Refresh_Template_List();
    } catch (const RuntimeError& e) {
        // The server out of reach: the name typed is offered again on the next New.
        if (IsPassingDbError(e) && !name.isEmpty()) mLostName = name;
        // A concurrency error gets the conflict message; other errors, passing ones included, go
        // to the general report.
        if (!isConcurrencyError(e)) ReportScreenError(e, kFinderModule, QStringLiteral("cmdNew_Click"));
        else MsgBox(TemplateConflictUpdateMessage(), vbOKOnly, QStringLiteral("Error Message"));
    }
}

// Has no maintains() test, because users below that level may open the editor too.
void frmTemplatesFind::cmdEdit_Click() {
    RunGuarded(kFinderModule, QStringLiteral("cmdEdit_Click"), [this] {
        const QString key = BoundText().trimmed();
        if (key.isEmpty()) {
            MsgBox(QStringLiteral("Select a template to edit."), vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        showEditor(key.toInt());
        clearChoice();
        Refresh_Template_List();
    });
}

void frmTemplatesFind::cmdDelete_Click() {
    if (!maintains()) return;
    RunGuarded(kFinderModule, QStringLiteral("cmdDelete_Click"), [this] {
        const QString key = BoundText().trimmed();
        if (key.isEmpty()) {
            MsgBox(QStringLiteral("Select a template to delete."), vbOKOnly, QStringLiteral("Error Message"));
            return;
        }
        const QString question =
            QStringLiteral("Are you sure you want to delete the ") + Text() + QStringLiteral(" template?");
        // Any answer other than Yes leaves the template and the current choice untouched.
        if (MsgBox(question, vbYesNo, QStringLiteral("Status Message")) != vbYes) return;
        gTemplateID = key.toInt();
        DeleteTemplate(gTemplateID);
        clearChoice();
        Refresh_Template_List();
    });
}

void frmTemplatesFind::cmdCopy_Click() {
    if (!maintains()) return;
    RunGuarded(kFinderModule, QStringLiteral("cmdCopy_Click"), [this] {
        // A name that matches no row of the list names no template to copy.
        if (Text().isEmpty() || BoundText().trimmed().isEmpty()) {
            MsgBox(QStringLiteral("Please select a template from the drop down menu."));
            return;
        }
        frmTemplateCopy copy;
        // The source, the mode and the kind of copy are set before Form_Load so that loading can
        // already go by them.
        copy.AllUsersAsDefault = gAllUsersMode;
        copy.SourceTemplateID = BoundText().trimmed().toInt();
        copy.IsImport = false;
        copy.Form_Load();
        ui().ShowModal(copy);
        clearChoice();
        Refresh_Template_List();
    });
}

void frmTemplatesFind::cmdExport_Click() {
    const QString key = BoundText();
    if (key.isEmpty()) {
        MsgBox(QStringLiteral("Please select a template to export."));
        return;
    }
    try {
        // The overwrite question below is the only one: the file dialog asks none of its own.
        FileDialogRequest request{QString(), ExportFilePath(documentsFolder(), Text(), QStringLiteral("xml")), kXmlFilter};
        request.confirmOverwrite = false;
        QString path = ui().GetSaveFileName(request);
        if (path.trimmed().isEmpty()) return;
        // A name typed without a suffix is still a template file.
        if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".xml");
        // Tested after the suffix is added, so the question concerns the file that will really be
        // written: "plan" is looked up as "plan.xml", while "plan.v2" already has a suffix and
        // stays as typed.
        if (QFileInfo::exists(path) &&
            MsgBox(QStringLiteral("The file already exists, do you want to overwrite?"), vbOKCancel,
                   QStringLiteral("Overwrite")) != vbOK)
            return;
        // A false result is reported to the user, whereas a RuntimeError skips both messages.
        const bool written = ExportTemplateXML(key.toInt(), path);
        MsgBox(written ? QStringLiteral("Export Successful.") : QStringLiteral("Export Failed."));
    } catch (const RuntimeError&) {
        // The command ends quietly, as a cancelled file dialog does.
    }
}

// Works in two stages: errors while choosing the file end the command silently, and errors in the
// import dialog are reported by RunGuarded.
void frmTemplatesFind::cmdImport_Click() {
    if (!maintains()) return;
    QString path;
    try {
        // A folder path that ends in a separator proposes no file name.
        QString folder = QDir::cleanPath(documentsFolder());
        // cleanPath drops a trailing separator except on a root folder. "/home/user/Documents"
        // gains one here, while "/" is left alone instead of becoming "//".
        if (!folder.endsWith(u'/')) folder += u'/';
        path = ui().GetOpenFileName({QString(), folder, kXmlFilter});
        if (path.trimmed().isEmpty()) return;
        if (!QFileInfo::exists(path)) {
            MsgBox(QStringLiteral("File Does not exist ") + path);
            return;
        }
    } catch (const RuntimeError&) {
        return;
    }
    RunGuarded(kFinderModule, QStringLiteral("cmdImport_Click"), [&] {
        frmTemplateCopy dialog;
        // An import takes its source from FileName, where a copy sets SourceTemplateID.
        dialog.FileName = path;
        dialog.IsImport = true;
        dialog.Form_Load();
        ui().ShowModal(dialog);
        clearChoice();
        Refresh_Template_List();
    });
}

void frmTemplatesFind::cmdCancel_Click() {
    for (const char* name : {"ListNoteTemplateLines", "NoteLineCodes", "ProblemCodes", "NoteTemplateLines",
                             "NoteTemplateHeaders"}) {
        Recordset& rs = DE1().rs(QString::fromLatin1(name));
        // Some of these may never have been opened, for instance when no editor was shown, so each
        // is tested before it is closed.
        if (rs.isOpen()) rs.Close();
    }
    Unload();
}

} // namespace tavrel
