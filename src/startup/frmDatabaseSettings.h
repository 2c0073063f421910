#pragma once
#include <optional>
#include "core/Screen.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

// "Database Settings Configuration": shows the database configuration file to
// whoever knows the screen's password, tests a connection with the values
// typed, and writes the file anew. A save ends the program.
class frmDatabaseSettings : public Screen {
    Q_OBJECT
public:
    explicit frmDatabaseSettings(QWidget* parent = nullptr);

    // Runs Form_Load and, unless it unloaded the screen, shows it modally;
    // returns the dialog's result code.
    int ShowModal();
    // True once Form_Load admitted the user; false when it unloaded the screen.
    bool loaded() const { return mLoaded; }

    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdTestConnection_Click();

    QLineEdit* txtSQLServerName;
    QLineEdit* txtDatabaseName;
    QLineEdit* txtDatabaseUpdatePassword;
    QLineEdit* txtDatabaseReadOnlyPassword;
    QLineEdit* txtDatabaseSettingsPassword;
    QLabel* lblUpdatedBy;
    QLabel* lblUpdatedOnWorkstation;
    QLabel* lblUpdatedOn;
    QLabel* lblWait;
    QPushButton* cmdTestConnection;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    // Checks the fields and writes the file; true when it was written.
    bool WriteDBConfigValues();
    // Asks for a password in the shared one-line entry and returns what was typed
    // (the entry's cancel marker when cancelled).
    static QString AskPassword(const QString& prompt);
    void setTesting(bool testing);

    bool mLoaded = false;
    QString mSettingsPasswordAsLoaded;
    // The passwords as loaded.
    QString mUpdatePasswordAsLoaded;
    QString mReadOnlyPasswordAsLoaded;
    // The places the stored passwords were stored for, as loaded (empty: the file's own).
    QString mUpdatePasswordPlace;
    QString mReadOnlyPasswordPlace;
    std::optional<QString> testPassword(const QLineEdit& box, const QString& asLoaded, const QString& place,
                                        const QString& login);
    // The password a save stores: as typed, or the stored one where it stays
    // with its place; asked again where the place changed (none when cancelled
    // or left empty).
    std::optional<QString> passwordToStore(const QLineEdit& box, const QString& asLoaded, const QString& place,
                                           const QString& login);
};

} // namespace tavrel
