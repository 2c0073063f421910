/*
 * Takes a new signing PIN twice, checks it against the site's rules and stores its hash in the
 * user's security record. Form_Load opens the record for gSigningPINStaffID under a DE1 command,
 * and the later steps fetch that same open row again by the command's name, so Form_Load has to
 * succeed first. OK runs ruleBroken, then settles any earlier edit of the row, and writes only if
 * the PIN is not already stored. A refusal or an error leaves the screen open for another try.
 */
#include "startup/frmSetSigningPIN.h"

#include "core/ConfigItem.h"
#include "data/DE1.h"
#include "data/LostEdit.h"
#include "core/Globals.h"
#include "core/Module1.h"
#include "data/modDBFunctions.h"
#include "core/modErrorHandling.h"
#include "host/InteropSecurityStore.h"
#include "platform/UiSeam.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrel {

namespace {

const QString kSigningPINCommand = QStringLiteral("SecurityInfo");
// Below this length a PIN is refused when the site has set no minimum.
constexpr int kBuiltInMinimumPINLength = 5;

// A reference to the recordset held by DE1, not a copy: edits made through it stay pending there
// until Update or CancelUpdate.
Recordset& signingPINRow() { return DE1().rs(kSigningPINCommand); }

// Whether any of the texts is the user's login password, compared as the login compares it.
bool isLoginPassword(Recordset& row, const QStringList& texts) {
    const QString hash = NullToString(row["PasswordHash"].Value());
    // The row itself tells whether its password was hashed in folded case, so each text is
    // prepared the same way before it is compared with the hash.
    const bool folded = NullToBool(row["PasswordCaseFolded"].Value());
    for (const QString& text : texts)
        if (VerifySecret(hash, PasswordHashInput(text, folded))) return true;
    return false;
}

} // namespace

frmSetSigningPIN::frmSetSigningPIN(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("frmSetSigningPIN"));

    lblInstructions =
        createControl<QLabel>("lblInstructions", QStringLiteral("To set a new signing PIN please enter it TWICE below."));
    // Holds a rule for the new PIN; the user ID itself is shown in the window title.
    lblUserID = createControl<QLabel>("lblUserID",
                                      QStringLiteral("The new PIN cannot be the same as the UserID or password."));
    lblPassword = createControl<QLabel>("lblPassword", QStringLiteral("New PIN:"));
    txtPassword = createControl<QLineEdit>("txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    lblConfirmPassword = createControl<QLabel>("lblConfirmPassword", QStringLiteral("Re-Enter the new PIN:"));
    txtConfirmPassword = createControl<QLineEdit>("txtConfirmPassword");
    txtConfirmPassword->setEchoMode(QLineEdit::Password);
    lblCaseSensitive = createControl<QLabel>("lblCaseSensitive", QStringLiteral("*** Passwords are case sensitive. ***"));
    cmdOK = createControl<QPushButton>("cmdOK", QStringLiteral("OK"));
    cmdOK->setDefault(true);
    cmdCancel = createControl<QPushButton>("cmdCancel", QStringLiteral("Cancel"));

    auto* fields = new QGridLayout;
    addLabelledRow(fields, 0, lblPassword, txtPassword);
    addLabelledRow(fields, 1, lblConfirmPassword, txtConfirmPassword);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInstructions);
    layout->addWidget(lblUserID);
    layout->addLayout(fields);
    layout->addWidget(lblCaseSensitive, 0, Qt::AlignHCenter);
    layout->addLayout(createButtonRow({cmdOK, cmdCancel}));

    connect(cmdOK, &QPushButton::clicked, this, &frmSetSigningPIN::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSetSigningPIN::cmdCancel_Click);
}

int frmSetSigningPIN::ShowModal() {
    // Without a row there is nothing to check against or write to, so the dialog is not opened and
    // the caller gets the same code as for a rejected one.
    if (!Form_Load()) return QDialog::Rejected;
    return ui().ShowModal(*this);
}

bool frmSetSigningPIN::Form_Load() {
    // The staff ID travels as parameter $1, never joined into the SQL text.
    Recordset& row = DE1().Execute(kSigningPINCommand,
                                   QStringLiteral("select * from SecurityInfo where  MedStaffID = $1"),
                                   {gSigningPINStaffID});
    if (row.eof()) {
        MsgBox(QStringLiteral("No security record was found for user ") + gSigningPINStaffID + u'.', vbOKOnly,
               QStringLiteral("Error Message"));
        return false;
    }
    setWindowTitle(QStringLiteral("New signing PIN for ") + NullToString(row["MedStaffID"].Value()) +
                   QStringLiteral("   -  LOGGED IN USERID: ") + gUserID);
    lblCaseSensitive->setVisible(ConfigItemBool(QStringLiteral("PasswordsCaseSensitive")));
    // The boxes keep every key typed: a PIN longer than the site's maximum is
    // refused by the PIN rules when saved, never cut to a PIN nobody typed.
    clearEntries();
    return true;
}

// Only the ASCII digits 0 to 9 count; a digit of another script does not meet the rule.
bool frmSetSigningPIN::HasNumber(const QString& text) {
    for (QChar c : text)
        if (c >= u'0' && c <= u'9') return true;
    return false;
}

// Only A to Z and a to z count, so an accented letter alone does not meet the rule.
bool frmSetSigningPIN::HasLetter(const QString& text) {
    for (QChar c : text)
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
    return false;
}

QString frmSetSigningPIN::ruleBroken(bool& focusPIN) const {
    // Set ahead of each group of tests, so a return carries the value assigned last: true for
    // forbidden characters, user ID, password and special characters, false for the others.
    focusPIN = false;
    const bool caseSensitive = ConfigItemBool(QStringLiteral("SigningPINCaseSensitive"));
    const QString typed = txtPassword->text();
    const QString pin = caseSensitive ? typed : typed.toLower();
    const QString confirmation = caseSensitive ? txtConfirmPassword->text() : txtConfirmPassword->text().toLower();

    // Tested before the blank check: one empty box is reported as a mismatch, two empty boxes as a
    // blank PIN. With case sensitivity off, "Ab12x" and "aB12X" match.
    if (pin != confirmation) return QStringLiteral("PIN entries do not match.");
    if (pin.isEmpty()) return QStringLiteral("PIN cannot be blank.");
    focusPIN = true;
    if (ContainsPunctuation(pin))
        return QStringLiteral("PIN may not contain any of the following characters:") + QStringLiteral("\r\n") +
               QStringLiteral("`~{}|;:'/,.\"");
    Recordset& row = signingPINRow();
    // Compared in lower case whatever the PIN setting is, so user ID "abc12" also rules out
    // "ABC12".
    if (typed.toLower() == NullToString(row["MedStaffID"].Value()).toLower())
        return QStringLiteral("Your PIN cannot be the same as your UserID.");
    // Both forms are tried when folding changed the text. For "Ab12x" with case sensitivity off,
    // "ab12x" is what gets stored, so it must differ from the password as well.
    QStringList candidates{typed};
    if (pin != typed) candidates << pin;
    if (isLoginPassword(row, candidates)) return QStringLiteral("Your new PIN cannot be the same as your existing password.");

    focusPIN = false;
    const int minLength = ConfigItemNumber(QStringLiteral("SigningPINMinLength"));
    const int maxLength = ConfigItemNumber(QStringLiteral("SigningPINMaxLength"));
    // Zero means the site has set no minimum. A PIN of 4 characters is then refused, while a site
    // minimum of 4 accepts it: the built-in length is a fallback, not a floor.
    if (minLength == 0 && pin.size() < kBuiltInMinimumPINLength)
        return QStringLiteral("PIN must be at least %1 characters.").arg(kBuiltInMinimumPINLength);
    if (minLength != 0 && pin.size() < minLength)
        return QStringLiteral("PIN must be at least ") + QString::number(minLength) + QStringLiteral(" characters.");
    // Zero means no maximum.
    if (maxLength != 0 && pin.size() > maxLength)
        return QStringLiteral("PIN cannot be more than ") + QString::number(maxLength) + QStringLiteral(" characters.");
    if (ConfigItemBool(QStringLiteral("SigningPINAlphaNumeric"))) {
        if (!HasNumber(pin)) return QStringLiteral("PIN must contain at least one number.");
        if (!HasLetter(pin)) return QStringLiteral("PIN must contain at least one letter.");
    }
    if (ConfigItemBool(QStringLiteral("SigningPINSpecialChar")) && !ContainsSpecialCharacter(pin)) {
        focusPIN = true;
        return QStringLiteral("PIN must contain at least one of the following special characters:") +
               QStringLiteral("\r\n") + QStringLiteral("!@#$%^&*()_+-=<>?[]\\");
    }
    return {};
}

void frmSetSigningPIN::cmdOK_Click() {
    // Declared outside the lambda because the steps after RunGuarded depend on them; saved stays
    // false on a broken rule or an error, which keeps the screen open.
    bool saved = false, changedElsewhere = false;
    RunGuarded(QStringLiteral("frmSetSigningPIN"), QStringLiteral("cmdOK_Click"), [&] {
        bool focusPIN = false;
        const QString problem = ruleBroken(focusPIN);
        if (!problem.isEmpty()) {
            MsgBox(problem, vbOKOnly, QStringLiteral("Error Message"));
            if (focusPIN) txtPassword->setFocus();
            return;
        }
        const bool caseSensitive = ConfigItemBool(QStringLiteral("SigningPINCaseSensitive"));
        // Folded just as in ruleBroken, so the text that is hashed is the text that passed the
        // rules.
        const QString pin = caseSensitive ? txtPassword->text() : txtPassword->text().toLower();
        Recordset& row = signingPINRow();
        // Settle first: the last OK, its answer lost, found stored with this
        // PIN is the PIN set; it is not written again under a new hash.
        try {
            const bool stored = SettleStoredEdit(row);
            // A settled edit may hold an earlier PIN: if the user has typed another one since, the
            // hash does not verify and the new PIN is written.
            if (!stored || !VerifySecret(NullToString(row["SigningPassword"].Value()), pin)) {
                row["SigningPassword"] = HashSecret(pin);
                row.Update();
            }
        } catch (const RuntimeError& e) {
            changedElsewhere = IsChangedElsewhereError(e);
            // Only the kind of error is noted here; rethrowing leaves its handling to RunGuarded
            // and skips the success message.
            throw;
        }
        MsgBox(QStringLiteral("PIN successfully changed."), vbOKOnly, QStringLiteral("Status Message"));
        saved = true;
    });
    // Told of a change made elsewhere: the row is read again as stored, the
    // typed PIN kept, so that the next OK sets it over that change.
    if (changedElsewhere)
        RunGuarded(QStringLiteral("frmSetSigningPIN"), QStringLiteral("cmdOK_Click"), [] {
            // Guarded separately, since reading the row again can fail too. Without the Requery
            // the next OK would work from the outdated row.
            Recordset& row = signingPINRow();
            if (row.isOpen()) row.Requery();
        });
    if (!saved) return;
    clearEntries();
    // The only place that closes with Accepted, so the opener can tell a stored PIN from a cancel.
    Unload(QDialog::Accepted);
}

void frmSetSigningPIN::cmdCancel_Click() {
    Recordset& row = signingPINRow();
    // An Update that failed can leave the new hash pending in the row. DE1 outlives this screen,
    // so the edit is dropped before closing.
    if (row.isOpen() && row.EditMode() != adEditNone) row.CancelUpdate();
    clearEntries();
    Unload();
}

void frmSetSigningPIN::clearEntries() {
    txtPassword->clear();
    txtConfirmPassword->clear();
}

} // namespace tavrel
