/*
 * Drives one dialog that creates a note template, either from a template in the database or from a
 * template file, depending on IsImport. The caller sets the public fields first; Form_Load then
 * reads the source, proposes a name and picks an owner option. On OK the code settles an earlier
 * send whose outcome was unclear, checks the name and the user's level, puts the chosen name and
 * owner into the template header and writes it to the database. The import path relies on
 * Form_Load having run ImportTemplateXML, while the copy path loads its source only on OK.
 */
#include "notes/frmTemplateCopy.h"

#include "core/AccessLevels.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "notes/modTemplateExtracts.h"
#include "platform/UiSeam.h"
#include "startup/modLogin.h"

#include <QGridLayout>
#include <algorithm>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kCopyModule = QStringLiteral("frmTemplateCopy");
// Applies to what the user types, not to a name the screen proposes: a 50-character source name
// plus " (COPY)" starts out at 57 characters.
constexpr int kCopyNameLength = 50;

} // namespace

frmTemplateCopy::frmTemplateCopy(QWidget* parent) : Screen(parent) {
    setObjectName(kCopyModule);
    setWindowTitle(QStringLiteral("Copy Template"));
    lblSourceCaption = createControl<QLabel>("lblSourceCaption", QStringLiteral("Source Template Name:"));
    lblSource = createControl<QLabel>("lblSource");
    txtTemplateNameCaption = createControl<QLabel>("txtTemplateNameCaption", QStringLiteral("New Name for Template Copy:"));
    txtTemplateName = createControl<QLineEdit>("txtTemplateName");
    fraUserAccess = createControl<QGroupBox>("fraUserAccess");
    fraUserAccess->setTitle(QStringLiteral("User Access"));
    optCurrentUser = createControl<QRadioButton>("optCurrentUser", QStringLiteral("Current User"));
    optAllUsers = createControl<QRadioButton>("optAllUsers", QStringLiteral("All Users"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));

    auto* options = new QHBoxLayout(fraUserAccess);
    options->addWidget(optCurrentUser);
    options->addWidget(optAllUsers);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    addLabelledRow(grid, 0, lblSourceCaption, lblSource);
    addLabelledRow(grid, 1, txtTemplateNameCaption, txtTemplateName);
    layout->addLayout(grid);
    layout->addWidget(fraUserAccess);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    resize(520, 200);

    // A proposed name may be longer than a typed one is allowed to become.
    connect(txtTemplateName, &QLineEdit::textEdited, this, [this](const QString& text) {
        // An edit is refused only if it leaves the text both over the limit and longer than
        // before, so an overlong proposal can still be shortened. From 57 characters, typing one
        // gives 58 and is undone; deleting one gives 56 and is kept, and 56 is then the new
        // ceiling.
        if (text.size() > kCopyNameLength && text.size() > mTypedName.size()) {
            // The cursor moves back by the number of characters refused: one typed at position 10
            // leaves it at 11, and 11 - 1 puts it back at 10. setText does not emit textEdited, so
            // this handler does not call itself.
            const int cursor = txtTemplateName->cursorPosition() - int(text.size() - mTypedName.size());
            txtTemplateName->setText(mTypedName);
            txtTemplateName->setCursorPosition(std::max(0, cursor));
            return;
        }
        mTypedName = text;
    });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

// Used when the source cannot be read. cmdCancel is left out on purpose of the list, as it is then
// the way to close the screen.
void frmTemplateCopy::disableInputs() {
    for (QWidget* w : std::initializer_list<QWidget*>{cmdOK, txtTemplateName, optAllUsers, optCurrentUser})
        w->setEnabled(false);
}

bool frmTemplateCopy::SetSourceTemplateName() {
    const PgResult r = DE1().CNN1.exec(
        QStringLiteral("select TemplateDescription from NoteTemplateHeaders WHERE TemplateID = $1"), {SourceTemplateID});
    // The old name is cleared as well, so a failed lookup does not leave the name of an earlier
    // source behind.
    if (r.rows() == 0) {
        mSourceName.clear();
        return false;
    }
    mSourceName = r.text(0, 0);
    return true;
}

void frmTemplateCopy::Form_Load() {
    RunGuarded(kCopyModule, QStringLiteral("Form_Load"), [this] {
        // An earlier opening of the same screen may have ended in disableInputs or switched off
        // one owner option, so every input starts enabled again.
        for (QWidget* w : std::initializer_list<QWidget*>{cmdOK, txtTemplateName, optAllUsers, optCurrentUser})
            w->setEnabled(true);
        if (IsImport) {
            setWindowTitle(QStringLiteral("Import Template"));
            lblSourceCaption->setText(QStringLiteral("File Name:"));
            lblSource->setText(FileName);
            txtTemplateNameCaption->setText(QStringLiteral("Name of template to import:"));
            QString name;
            bool allUsers = false;
            // name and allUsers are filled by the import and decide the proposals below. On
            // failure there is nothing to save, so OK is disabled.
            if (!ImportTemplateXML(FileName, name, allUsers)) {
                disableInputs();
                return;
            }
            mSourceName = name;
            txtTemplateName->setText(name);
            const bool personalAllowed = ConfigItemBool(QStringLiteral("AllowPersonalTemplates"));
            const bool globalAllowed = ConfigItemBool(QStringLiteral("AllowGlobalTemplates"));
            // The file's own setting picks the owner first, then the configuration can overrule
            // it. A file for all users with AllowGlobalTemplates off ends with optAllUsers
            // disabled and optCurrentUser checked.
            if (allUsers) {
                optAllUsers->setChecked(true);
                if (!personalAllowed) optCurrentUser->setEnabled(false);
                if (!globalAllowed) {
                    optAllUsers->setEnabled(false);
                    optCurrentUser->setChecked(true);
                }
            } else {
                optCurrentUser->setChecked(true);
                if (!personalAllowed) {
                    optCurrentUser->setEnabled(false);
                    optAllUsers->setChecked(true);
                }
                if (!globalAllowed) optAllUsers->setEnabled(false);
            }
        } else {
            setWindowTitle(QStringLiteral("Copy Template"));
            lblSourceCaption->setText(QStringLiteral("Source Template Name:"));
            txtTemplateNameCaption->setText(QStringLiteral("New Name for Template Copy:"));
            bool found = false;
            // The inner guard keeps a failed query from leaving Form_Load: found stays false, and
            // the failure takes the same path as a missing template.
            RunGuarded(kCopyModule, QStringLiteral("SetSourceTemplateName"), [&] { found = SetSourceTemplateName(); });
            if (!found) {
                MsgBox(QStringLiteral("Could not find a template in the database with the id ") +
                       QString::number(SourceTemplateID));
                disableInputs();
                return;
            }
            txtTemplateName->setText(mSourceName + QStringLiteral(" (COPY)"));
            lblSource->setText(mSourceName);
            (AllUsersAsDefault ? optAllUsers : optCurrentUser)->setChecked(true);
        }
        // setText does not emit textEdited, so the starting text has to be recorded here.
        // Otherwise the first keystroke would be compared with an empty or outdated name.
        mTypedName = txtTemplateName->text();
    });
}

void frmTemplateCopy::cmdOK_Click() {
    RunGuarded(kCopyModule, QStringLiteral("cmdOK_Click"), [this] {
        const QString name = txtTemplateName->text();
        if (name.trimmed().isEmpty()) {
            MsgBox(QStringLiteral("Template name cannot be blank."), vbOKOnly, QStringLiteral("Error Message"));
            txtTemplateName->setFocus();
            return;
        }
        // Settle first, then check: the last OK's copy found stored is the
        // template created, not another one's name.
        if (mSentCopy.foundStored()) {
            // A name typed since is not another copy: it is told, not dropped.
            QString created = QStringLiteral("A new template was created: ") + mSentName;
            if (name != mSentName)
                created += QStringLiteral("\r\n\r\nThe name typed since, %1, was not saved: the copy is stored under "
                                          "the name it was sent with.")
                               .arg(name);
            MsgBox(created);
            Unload(QDialog::Accepted);
            return;
        }
        // Runs only after the earlier send is settled, because a copy that was in fact stored
        // would make its own name look taken.
        if (TemplateExist(name)) {
            MsgBox(QStringLiteral("A template is already in the system that the name ") + name +
                   QStringLiteral(".  Please choose another name."));
            txtTemplateName->setFocus();
            return;
        }
        // The chosen owner's list needs the level of its own feature.
        const bool allUsers = optAllUsers->isChecked();
        const QString feature = allUsers ? QStringLiteral("NoteTemplatesAll") : QStringLiteral("NoteTemplatesMe");
        // Level 2 is the least that lets the user create a template for the chosen owner. The
        // feature depends on the option, so a user refused for all users may still pass for
        // themselves.
        if (GetAccessLevel(feature, true, true, false) < 2) {
            RefuseByLevel(feature);
            return;
        }
        // Loads the source for a copy; an import was already loaded in Form_Load. It has to come
        // before SetTemplateHeaderXML, which puts the new name and owner on the loaded template.
        if (!IsImport && !TemplateDBtoXML(SourceTemplateID)) {
            MsgBox(QStringLiteral("Could not read the template from the database. This should not have happened. "
                                  "Please contact Corvanta for support."));
            Unload();
            return;
        }
        SetTemplateHeaderXML(name, allUsers, gUserID);
        bool written = false;
        // Kept before the send, so that if the answer is lost the next OK can report the name the
        // copy was sent with, even if the field has changed since.
        mSentName = name;
        mSentCopy.send([&] { written = TemplateHeaderXMLtoDB(); });
        if (written)
            MsgBox(QStringLiteral("A new template was created: ") + name);
        else
            MsgBox(QStringLiteral("Could not write the template to the database. This should not have happened. "
                                  "Please contact Corvanta for support."));
        Unload(QDialog::Accepted);
    });
}

void frmTemplateCopy::cmdCancel_Click() { Unload(); }

} // namespace tavrel
