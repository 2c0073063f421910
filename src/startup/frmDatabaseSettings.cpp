/*
 * Lets an administrator view, test and save the database connection settings kept in an encrypted
 * configuration file. Form_Load reads the file into the gCfg globals, asks for the screen password
 * and only then fills the boxes, keeping copies of the loaded passwords and the places they belong
 * to. Saving and testing both compare the boxes with those copies, so that a stored password is
 * not used for another server or database unless it is typed again. A successful save ends the
 * program; a failed one leaves the screen open for another try.
 */
#include "startup/frmDatabaseSettings.h"

#include "data/Connection.h"
#include "core/DialogGlobals.h"
#include "core/QXLICLInterop.h"
#include "core/frmTextEntry.h"
#include "core/modErrorHandling.h"
#include "data/RuntimeError.h"
#include "host/InteropSecurityStore.h"
#include "platform/UiSeam.h"
#include "startup/modConnect.h"
#include "startup/modDBConfig.h"
#include "startup/modEncryption.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kDatabaseSettingsScreen = QStringLiteral("frmDatabaseSettings");
const QString kConnectionTestFailed =
    QStringLiteral("Connection to the database was not successful using the information entered on this screen.");
// What the history line keeps in place of a replaced password.
const QString kHiddenPassword = QStringLiteral("********");

// The first character of the locale's format that is not part of a field.
QString localeFieldSeparator(const QString& format, const QString& fallback) {
    // For "M/d/yy" this gives "/", and for "dd.MM.yyyy" it gives ".". A format made only of
    // letters, spaces and apostrophes, such as "H'h'mm", gives the fallback.
    for (const QChar c : format)
        if (!c.isLetter() && !c.isSpace() && c != u'\'') return QString(c);
    return fallback;
}

// "MM/DD/YY HH:mm" with the workstation's date and time separators.
QString ConfigSaveTimeText(const QDateTime& moment) {
    const QLocale locale = QLocale::system();
    const QString date = localeFieldSeparator(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
    const QString time = localeFieldSeparator(locale.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
    // Quotes make toString copy the separator as it stands instead of reading it as part of the
    // format. With "." and ":" the format becomes MM'.'dd'.'yy HH':'mm. The separator cannot be an
    // apostrophe itself, since localeFieldSeparator skips those.
    const auto quoted = [](const QString& s) { return u'\'' + s + u'\''; };
    return moment.toString(QStringLiteral("MM") + quoted(date) + QStringLiteral("dd") + quoted(date) +
                           QStringLiteral("yy HH") + quoted(time) + QStringLiteral("mm"));
}

} // namespace

frmDatabaseSettings::frmDatabaseSettings(QWidget* parent) : Screen(parent) {
    setObjectName(kDatabaseSettingsScreen);
    setWindowTitle(QStringLiteral("Database Settings Configuration"));

    txtSQLServerName = createControl<QLineEdit>("txtSQLServerName");
    txtDatabaseName = createControl<QLineEdit>("txtDatabaseName");
    txtDatabaseUpdatePassword = createControl<QLineEdit>("txtDatabaseUpdatePassword");
    txtDatabaseReadOnlyPassword = createControl<QLineEdit>("txtDatabaseReadOnlyPassword");
    txtDatabaseSettingsPassword = createControl<QLineEdit>("txtDatabaseSettingsPassword");
    for (QLineEdit* password : {txtDatabaseUpdatePassword, txtDatabaseReadOnlyPassword, txtDatabaseSettingsPassword})
        password->setEchoMode(QLineEdit::Password);
    lblUpdatedBy = createControl<QLabel>("lblUpdatedBy");
    lblUpdatedOnWorkstation = createControl<QLabel>("lblUpdatedOnWorkstation");
    lblUpdatedOn = createControl<QLabel>("lblUpdatedOn");
    lblWait = createControl<QLabel>(
        "lblWait", QStringLiteral("Please wait for test to complete.  This can take up to 30 seconds."));
    // Shown only while a connection test runs; setTesting switches it.
    lblWait->setVisible(false);
    cmdTestConnection = createControl<QPushButton>("cmdTestConnection", QStringLiteral("Test DB Connection"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("Save and Close"));
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel and Close"));

    auto* fields = new QGridLayout;
    // The order here is the order of the rows on the screen, as the loop below numbers them from
    // 0.
    const struct {
        const char* caption;
        QLineEdit* edit;
    } rows[] = {
        {"SQL Server Name:", txtSQLServerName},
        {"Database Name:", txtDatabaseName},
        {"CORVANTAUSER Password:", txtDatabaseUpdatePassword},
        {"QXLREADER Password:", txtDatabaseReadOnlyPassword},
        {"Database Settings Configuration Password (this screen):", txtDatabaseSettingsPassword},
    };
    int row = 0;
    for (const auto& r : rows) addLabelledRow(fields, row++, new QLabel(QString::fromLatin1(r.caption), this), r.edit);
    auto* updated = new QHBoxLayout;
    updated->addWidget(new QLabel(QStringLiteral("Last Updated By:"), this));
    updated->addWidget(lblUpdatedBy);
    updated->addWidget(new QLabel(QStringLiteral("Using Workstation:"), this));
    updated->addWidget(lblUpdatedOnWorkstation);
    updated->addWidget(new QLabel(QStringLiteral("on:"), this));
    updated->addWidget(lblUpdatedOn);
    updated->addStretch();

    // The connection test stands at the left of the button row.
    QHBoxLayout* buttons = createButtonRow({cmdOK, cmdCancel});
    buttons->insertWidget(0, cmdTestConnection);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(updated);
    layout->addWidget(lblWait);
    layout->addStretch();
    layout->addLayout(buttons);
    setMinimumWidth(560);

    connect(cmdOK, &QPushButton::clicked, this, &frmDatabaseSettings::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmDatabaseSettings::cmdCancel_Click);
    connect(cmdTestConnection, &QPushButton::clicked, this, &frmDatabaseSettings::cmdTestConnection_Click);
}

int frmDatabaseSettings::ShowModal() {
    Form_Load();
    // Form_Load can turn the user away before the screen has been shown. Without this test the
    // dialog would still open after a cancelled or wrong password, with its boxes unfilled.
    if (!mLoaded) return QDialog::Rejected;
    return ui().ShowModal(*this);
}

QString frmDatabaseSettings::AskPassword(const QString& prompt) {
    frmTextEntry& entry = frmTextEntry::instance();
    // The answer comes back through a global, so it is emptied first; otherwise an earlier answer
    // could be taken for this one. A cancel is returned as kTextEntryCancelled, which callers have
    // to test for before they use the text.
    gTextEntryText.clear();
    entry.lblText->setText(prompt);
    entry.txtText->setEchoMode(QLineEdit::Password);
    entry.ShowModal();
    return gTextEntryText;
}

void frmDatabaseSettings::Form_Load() {
    // Stays false on each early way out, and also when an error ends the guarded block, so
    // ShowModal opens the screen only after a complete load.
    mLoaded = false;
    RunGuarded(kDatabaseSettingsScreen, QStringLiteral("Form_Load"), [this] {
        // The file is read before the password is asked for, because the password to compare with
        // comes from it.
        if (!GetDBConfigValues()) {
            Unload();
            return;
        }
        const QString typed = AskPassword(QStringLiteral("Please enter password for database settings screen."));
        // Tested before the password is judged, so a cancel closes the screen without the "Invalid
        // password." message.
        if (typed == kTextEntryCancelled) {
            Unload();
            return;
        }
        // The host may admit its own administrators whatever the file says.
        const bool hostAdmits = gInterop().CheckScreenPassword(typed);
        if (!ScreenPasswordAdmits(gCfgSettingsPassword, typed) && !hostAdmits) {
            MsgBox(QStringLiteral("Invalid password."));
            Unload();
            return;
        }
        txtSQLServerName->setText(gCfgSQLServerName);
        txtDatabaseName->setText(gCfgDatabaseName);
        txtDatabaseUpdatePassword->setText(gCfgUpdatePassword);
        txtDatabaseReadOnlyPassword->setText(gCfgReadOnlyPassword);
        txtDatabaseSettingsPassword->setText(gCfgSettingsPassword);
        lblUpdatedBy->setText(gCfgUpdatedBy);
        lblUpdatedOnWorkstation->setText(gCfgUpdatedOnWorkstation);
        lblUpdatedOn->setText(gCfgUpdatedOn);
        // These copies are what saving and testing compare the boxes with: equal text means the
        // user has left the stored password alone. They must be taken from the same load that
        // filled the boxes.
        mSettingsPasswordAsLoaded = gCfgSettingsPassword;
        mUpdatePasswordAsLoaded = gCfgUpdatePassword;
        mReadOnlyPasswordAsLoaded = gCfgReadOnlyPassword;
        mUpdatePasswordPlace = gCfgUpdatePasswordPlace;
        mReadOnlyPasswordPlace = gCfgReadOnlyPasswordPlace;
        mLoaded = true;
    });
}

// Returns true only once the file has been written. The checks and password questions all come
// before the first write, so a false from any of them leaves the file and the globals as they
// were.
bool frmDatabaseSettings::WriteDBConfigValues() {
    const struct {
        QLineEdit* field;
        const char* message;
    } required[] = {
        {txtSQLServerName, "SQL Server Name must be entered."},
        {txtDatabaseName, "Database Name must be entered."},
        {txtDatabaseUpdatePassword, "CORVANTAUSER password must be entered."},
        {txtDatabaseReadOnlyPassword, "QXLREADER password must be entered."},
        {txtDatabaseSettingsPassword, "Database Settings Screen password must be entered."},
    };
    for (const auto& check : required) {
        // Blanks alone count as empty, but the trimming is for this test only: the text is stored
        // as typed. The loop stops at the first gap and puts the cursor there.
        if (check.field->text().trimmed().isEmpty()) {
            MsgBox(QString::fromLatin1(check.message));
            check.field->setFocus();
            return false;
        }
    }
    // A stored password goes with the server and database it was stored for:
    // with either changed, it is typed again to be stored with the new ones.
    const std::optional<QString> updatePassword =
        passwordToStore(*txtDatabaseUpdatePassword, mUpdatePasswordAsLoaded, mUpdatePasswordPlace, UpdateLoginName());
    // No value means that the user cancelled or gave a blank password; passwordToStore has already
    // shown any message that is due.
    if (!updatePassword) return false;
    const std::optional<QString> readOnlyPassword = passwordToStore(
        *txtDatabaseReadOnlyPassword, mReadOnlyPasswordAsLoaded, mReadOnlyPasswordPlace, ReadOnlyLoginName());
    if (!readOnlyPassword) return false;
    // Only a changed screen password is asked for again. A cancelled question returns
    // kTextEntryCancelled, which does not match the box, so it ends in the mismatch message as
    // well.
    if (txtDatabaseSettingsPassword->text() != mSettingsPasswordAsLoaded) {
        const QString again = AskPassword(QStringLiteral("Please re-enter the new Database Settings Screen password:."));
        if (again != txtDatabaseSettingsPassword->text()) {
            MsgBox(QStringLiteral("Database Settings Screen password does not match what you just entered."));
            txtDatabaseSettingsPassword->setFocus();
            return false;
        }
    }

    try {
        // Cancelling this question does not stop the save; the name is then stored as empty.
        const QString savedBy =
            ui().InputBox(QStringLiteral("Please enter your name for audit trail purposes: ")).value_or(QString());

        // One generation of history; a replaced password is recorded only as having been there.
        const auto hidden = [](const QString& password) { return password.isEmpty() ? QString() : kHiddenPassword; };
        const QStringList previous{gCfgSQLServerName,
                                   gCfgDatabaseName,
                                   hidden(gCfgUpdatePassword),
                                   hidden(gCfgReadOnlyPassword),
                                   hidden(gCfgSettingsPassword),
                                   gCfgUpdatedBy,
                                   gCfgUpdatedOnWorkstation,
                                   gCfgUpdatedOn};
        QString history;
        // Each of the eight values is followed by the mark, so the text also ends with "||", and
        // an empty value still keeps its place. gCfgPreviousValues is not among them, which keeps
        // the line from growing with every save.
        for (const QString& value : previous) history += value + QStringLiteral("||");

        // The file keeps the screen password only as a hash; an unchanged one stays as loaded.
        const QString typedScreenPassword = txtDatabaseSettingsPassword->text();
        // Where the loaded value is already a hash, running it through HashSecret again would
        // store the hash of a hash, so only newly typed text takes that way.
        const QString screenPasswordLine = typedScreenPassword == mSettingsPasswordAsLoaded
                                               ? ScreenPasswordLine(typedScreenPassword)
                                               : HashSecret(typedScreenPassword);
        const QStringList values{txtSQLServerName->text(),
                                 txtDatabaseName->text(),
                                 *updatePassword,
                                 *readOnlyPassword,
                                 screenPasswordLine,
                                 savedBy,
                                 ComputerName(),
                                 ConfigSaveTimeText(QDateTime::currentDateTime()),
                                 history};
        QStringList lines;
        // Each value is encrypted by itself and fills one line. The place lines are added as
        // ConfigPasswordPlaceLine returns them, built from the server and database now in the
        // boxes, so that the next load can tell which ones the passwords belong to.
        for (const QString& value : values) lines << EncryptText(value);
        // Each password bound to the place it is stored for.
        lines << ConfigPasswordPlaceLine(txtSQLServerName->text(), txtDatabaseName->text(), UpdateLoginName())
              << ConfigPasswordPlaceLine(txtSQLServerName->text(), txtDatabaseName->text(), ReadOnlyLoginName());

        // A RuntimeError raised here jumps past the assignments below to the handler, which
        // reports it and returns false.
        WriteDBConfigFile(gDBConfigFilePath, lines);

        // The globals change only with the file, so a failed save can be tried again as it was.
        gCfgSQLServerName = lines.at(0);
        gCfgDatabaseName = lines.at(1);
        gCfgUpdatePassword = lines.at(2);
        gCfgReadOnlyPassword = lines.at(3);
        gCfgSettingsPassword = lines.at(4);
        gCfgUpdatedBy = lines.at(5);
        gCfgUpdatedOnWorkstation = lines.at(6);
        gCfgUpdatedOn = lines.at(7);
        gCfgPreviousValues = lines.at(8);
        gCfgUpdatePasswordPlace = lines.at(9);
        gCfgReadOnlyPasswordPlace = lines.at(10);
        return true;
    } catch (const RuntimeError& e) {
        MsgBox(QStringLiteral("An unexpected error was encountered in the WriteDBConfigValues function.  ") +
               QStringLiteral("The configuration settings could not be saved.  Check the configuration file to be sure ") +
               QStringLiteral("you have update permission for that file/location and that the file is not read-only.") +
               QStringLiteral("\r\n\r\n") + QStringLiteral("Error number: ") + QString::number(e.number()) +
               QStringLiteral("\r\n") + QStringLiteral("Error description: ") + e.description());
        return false;
    }
}

void frmDatabaseSettings::cmdOK_Click() {
    // Starts as false so that an error caught by RunGuarded counts as not saved, and the program
    // goes on with the screen open.
    bool saved = false;
    RunGuarded(kDatabaseSettingsScreen, QStringLiteral("cmdOK_Click"), [&] { saved = WriteDBConfigValues(); });
    if (!saved) return;
    // The message has to come before EndProgram, which ends the session in which it could be
    // shown.
    MsgBox(kProgramMustCloseMessage, vbOKOnly, QStringLiteral("Status Message"));
    EndProgram();
}

void frmDatabaseSettings::cmdCancel_Click() { Unload(); }

void frmDatabaseSettings::setTesting(bool testing) {
    cmdOK->setEnabled(!testing);
    cmdCancel->setEnabled(!testing);
    cmdTestConnection->setEnabled(!testing);
    lblWait->setVisible(testing);
    // Draws the change at once. The connection attempts that follow hold up this thread, and an
    // ordinary update would wait in the event queue until they were over.
    repaint();
}

// The password a test sends: a stored one goes only to the server and
// database it was stored with; elsewhere one typed for the test, asked when
// the box still holds the stored one. None when the user cancels.
std::optional<QString> frmDatabaseSettings::testPassword(const QLineEdit& box, const QString& asLoaded,
                                                         const QString& place, const QString& login) {
    // The box is used as it stands when nothing was stored, when its text was changed, or when the
    // place still matches. If the user changes only the server name, all three tests fail and the
    // password is asked for. The comparison is by text, so typing the stored password into the box
    // again does not count as a change.
    if (asLoaded.isEmpty() || box.text() != asLoaded ||
        ConfigPasswordIsFor(place, txtSQLServerName->text(), txtDatabaseName->text(), login))
        return box.text();
    const QString typed = AskPassword(QStringLiteral("The server or database differs from the one the stored %1 "
                                                     "password is for, which is sent only there.  Type the %1 "
                                                     "password to test with:")
                                          .arg(login));
    // Only a cancel gives no value. An empty answer is returned and tried, unlike in
    // passwordToStore, which refuses it.
    if (typed == kTextEntryCancelled) return std::nullopt;
    return typed;
}

// Follows the rule of testPassword for a password that is to be saved. An empty asLoaded needs no
// test of its own: WriteDBConfigValues has already refused a blank box, so the box differs from
// it. The password typed here is returned to the caller and not put into the box.
std::optional<QString> frmDatabaseSettings::passwordToStore(const QLineEdit& box, const QString& asLoaded,
                                                            const QString& place, const QString& login) {
    if (box.text() != asLoaded || ConfigPasswordIsFor(place, txtSQLServerName->text(), txtDatabaseName->text(), login))
        return box.text();
    const QString typed = AskPassword(QStringLiteral("The server or database differs from the one the stored %1 "
                                                     "password is for, which is sent only there.  Type the %1 "
                                                     "password to store with the new one:")
                                          .arg(login.toUpper()));
    if (typed == kTextEntryCancelled) return std::nullopt;
    // Repeats the check on required boxes, since this answer never passes through a box.
    if (typed.trimmed().isEmpty()) {
        MsgBox(QStringLiteral("%1 password must be entered.").arg(login.toUpper()));
        return std::nullopt;
    }
    return typed;
}

void frmDatabaseSettings::cmdTestConnection_Click() {
    // Both passwords are settled before setTesting disables the buttons, so a cancel can simply
    // return with nothing to undo.
    const std::optional<QString> updatePassword =
        testPassword(*txtDatabaseUpdatePassword, mUpdatePasswordAsLoaded, mUpdatePasswordPlace, UpdateLoginName());
    if (!updatePassword) return;
    const std::optional<QString> readOnlyPassword = testPassword(*txtDatabaseReadOnlyPassword, mReadOnlyPasswordAsLoaded,
                                                                 mReadOnlyPasswordPlace, ReadOnlyLoginName());
    if (!readOnlyPassword) return;
    setTesting(true);
    // The order matters for the hint: the read-only login is tried only after the update login has
    // reached the same server and database, so a failure at that point suggests its password
    // rather than the names.
    const struct {
        QString login;
        QString password;
        QString hint;
    } steps[] = {
        {UpdateLoginName(), *updatePassword, QString()},
        {ReadOnlyLoginName(), *readOnlyPassword,
         QStringLiteral(" There is likely a problem with the QXLREADER password.")},
    };
    for (const auto& step : steps) {
        try {
            // Each login gets a connection of its own, closed before the next one is tried. The
            // first failure ends the test.
            Connection test;
            test.Open(ServerLineParams(txtSQLServerName->text(), txtDatabaseName->text(), step.login,
                                               step.password));
            test.Close();
        } catch (const RuntimeError& e) {
            MsgBox(kConnectionTestFailed + step.hint + QStringLiteral("\r\n\r\n") + QStringLiteral("Error description: ") +
                   QString::number(e.number()) + u' ' + e.description());
            // Needed on this way out as well as after a success, or the three buttons would stay
            // disabled and the screen could not be used further.
            setTesting(false);
            return;
        }
    }
    MsgBox(QStringLiteral("Database connection test was successful."));
    setTesting(false);
}

} // namespace tavrel
