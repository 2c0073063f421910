#include "host/UserAdministration.h"
#include "core/ConfigItem.h"
#include "core/SiteSettingKinds.h"
#include "core/SiteSettingRules.h"
#include "core/StoredSecrets.h"

#include "data/Connection.h"
#include "data/LostCommit.h"
#include "data/Recordset.h"
#include "data/modDBFunctions.h"
#include "data/UnitClock.h"
#include "host/InteropSecurityStore.h"
#include "data/RuntimeError.h"
#include "core/modAuditRoutines.h"

#include <QDir>

#include <limits>
#include <optional>
#include <utility>

namespace tavrel {

namespace {

const QString kAdminSource = QStringLiteral("UserAdministration");
// The login screen's boxes take no more.
constexpr int kLoginFieldLength = 15;
constexpr int kShortestPassword = 4;

[[noreturn]] void refuseAdministration(const QString& reason) {
    throw RuntimeError(err::InvalidProcedureCall, reason, kAdminSource);
}

// Runs the work in a transaction of its own unless the caller has one open.
template <typename Work>
void inAdminTransaction(Connection& cn, Work&& work) {
    if (cn.inTransaction()) {
        work();
        return;
    }
    cn.BeginTrans();
    try {
        work();
    } catch (...) {
        cn.RollbackTrans();
        throw;
    }
    cn.CommitTrans();
}

// The last user created outside a caller's transaction whose COMMIT's answer
// was lost: created again on the same connection, its own transaction tells
// whether it is stored before the user is looked for.
struct LostUserCreate {
    const Connection* cn = nullptr;
    QString userId;
    std::shared_ptr<LostCommit> commit;
    std::shared_ptr<void> held;
};

QString createUserRows(Connection& cn, const UserDefinition& user, const QString& password);

LostUserCreate& lostUserCreate() {
    static LostUserCreate lost;
    return lost;
}

bool adminRowExists(Connection& cn, const QString& sql, const QVariantList& values) {
    Recordset rs;
    rs.setActiveConnection(&cn);
    rs.Open(sql, values);
    return !rs.eof();
}

QVariant adminNullWhenBlank(const QString& text) {
    return text.trimmed().isEmpty() ? QVariant() : QVariant(text);
}

void checkAccessLevel(int level) {
    if (level < std::numeric_limits<std::int16_t>::min() || level > std::numeric_limits<std::int16_t>::max())
        refuseAdministration(QStringLiteral("The access level %1 is out of range.").arg(level));
}

// The setting as the settings table holds it, read through its kind as the
// program reads it; what does not read is told and its default used.
bool passwordsCaseSensitive(Connection& cn, QString& told) {
    const QString key = QStringLiteral("PasswordsCaseSensitive");
    return SettingBoolFromStored(key, StoredSiteSetting(cn, key), told);
}

} // namespace

namespace {
QVariant storedSiteSettingRow(Connection& cn, const QString& key, bool* rowExists) {
    const PgResult row = cn.exec(QStringLiteral("select CurrentValue from Settings where upper(Setting) = upper($1)"), {key});
    if (rowExists) *rowExists = row.rows() > 0;
    return row.rows() == 0 || row.isNull(0, 0) ? QVariant() : QVariant(row.text(0, 0));
}
} // namespace

QVariant StoredSiteSetting(Connection& cn, const QString& key) { return storedSiteSettingRow(cn, key, nullptr); }

QString PasswordProblem(const QString& password) {
    if (password.size() < kShortestPassword)
        return QStringLiteral("The password must have at least %1 characters.").arg(kShortestPassword);
    if (password.size() > kLoginFieldLength)
        return QStringLiteral("The password must not have more than %1 characters.").arg(kLoginFieldLength);
    return {};
}

namespace {

// The lockout count of a new site: the kinds table's, which an unreadable stored count also falls back to.
QString newSiteLockAfterFailures() {
    return QString::fromLatin1(FindSiteSetting(QStringLiteral("LockNFailedAttempts"))->newSite);
}

} // namespace

QString CreateSite(Connection& cn, const QString& orgId, const QString& hospitalName, const QString& programFolder,
                   bool makeCurrent) {
    if (orgId.trimmed().isEmpty()) refuseAdministration(QStringLiteral("The site's org ID must not be blank."));
    if (orgId.contains(u'\''))
        refuseAdministration(QStringLiteral("The site's org ID must not contain an apostrophe."));
    QString served;
    inAdminTransaction(cn, [&] {
        const PgResult current = cn.exec(QStringLiteral("select CurrentValue from Settings where Setting = 'SiteOrgID' for update"));
        const bool newSite = current.rows() == 0;
        served = newSite ? QString() : current.text(0, 0);
        // A new site locks an account after a few failed logins; an existing site keeps its choice.
        if (newSite)
            cn.Execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes, UpdatedBy, UpdatedOn) "
                                      "values ($1, $2, 0, $3, dbo.CVTGetDate()) on conflict (Setting) do update set "
                                      "CurrentValue = excluded.CurrentValue, UpdatedBy = excluded.UpdatedBy, "
                                      "UpdatedOn = excluded.UpdatedOn"),
                       {QStringLiteral("LockNFailedAttempts"), newSiteLockAfterFailures(),
                        QStringLiteral("tavrel-admin")});
        // Every row the program reads is scoped by the site it serves: switching moves the whole database.
        if (newSite || served.trimmed().isEmpty() || makeCurrent) {
            cn.Execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes, UpdatedBy, UpdatedOn) "
                                      "values ($1, $2, 0, $3, dbo.CVTGetDate()) "
                                      "on conflict (Setting) do update set CurrentValue = excluded.CurrentValue, "
                                      "UpdatedBy = excluded.UpdatedBy, UpdatedOn = excluded.UpdatedOn"),
                       {QStringLiteral("SiteOrgID"), orgId, QStringLiteral("tavrel-admin")});
            served = orgId;
        }
        cn.Execute(QStringLiteral("insert into Hospitals (HospitalID, Name, Active) values ($1, $2, 1) "
                                  "on conflict (HospitalID) do update set Name = excluded.Name, Active = 1"),
                   {orgId, hospitalName});
        const QDir program(programFolder);
        const QString reports = QDir::toNativeSeparators(program.filePath(QStringLiteral("reports"))) + QDir::separator();
        const std::pair<QString, QString> shippedFiles[] = {
            {QStringLiteral("SQLServerReportsFolder"), reports},
            {QStringLiteral("SignoutSheetFileName"), reports + QStringLiteral("Signout Sheet.rpt")},
            {QStringLiteral("NoteFileName"), reports + QStringLiteral("progress note.rpt")},
            {QStringLiteral("FlowsheetFileName"), reports + QStringLiteral("flowsheet.rpt")},
            {QStringLiteral("HelpFileLoc"), QDir::toNativeSeparators(program.filePath(QStringLiteral("help")))},
        };
        const auto addSetting = [&cn](const QString& key, const QString& value) {
            cn.Execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes, UpdatedBy, UpdatedOn) "
                                      "values ($1, $2, 0, $3, dbo.CVTGetDate()) on conflict (Setting) do nothing"),
                       {key, value, QStringLiteral("tavrel-admin")});
        };
        for (const auto& [key, value] : shippedFiles) addSetting(key, value);
        // Settings the program reads that have no built-in default: a new site starts from the kinds table's values.
        for (const SiteSettingSpec& setting : SiteSettingTable())
            if (setting.newSite && !setting.builtIn)
                addSetting(QString::fromLatin1(setting.key), QString::fromLatin1(setting.newSite));
        // The unit's clock is the zone of the machine that makes the site; a site keeps the zone it has.
        addSetting(QString::fromLatin1(kUnitTimeZoneSetting), workstationZoneAsServerNamesIt(cn));
    });
    return served;
}

namespace {

EncipheredSettingMark& encipheredSettingMark() {
    static EncipheredSettingMark mark;
    return mark;
}

// A setting the defaults mark as enciphered is the settings screen's alone.
// Without the mark, a name that holds "Password" is taken for one.
void refuseEncipheredSetting(const QString& key) {
    const EncipheredSettingMark& mark = encipheredSettingMark();
    const bool enciphered = mark ? mark(key) : key.contains(QLatin1String("Password"), Qt::CaseInsensitive);
    if (enciphered)
        refuseAdministration(QStringLiteral("The setting %1 is stored enciphered; set it on the settings screen.").arg(key));
}

// A server, database or login changed beside a stored password would send it
// to the new place: refused, the password being typed again on the settings
// screen.
void refuseMovingStoredPassword(Connection& cn, const QString& key, const QString& before, const QString& value) {
    const StoredSecretConnection* connection = ConnectionMovedBy(key);
    if (!connection || before == value) return;
    if (!adminRowExists(cn,
                        QStringLiteral("select 1 from Settings where Setting = $1 and coalesce(CurrentValue, '') <> ''"),
                        {QString::fromLatin1(connection->password)}))
        return;
    refuseAdministration(QStringLiteral("The setting %1 names where the %2's stored password (%3) is sent, and the "
                                        "password is the one stored for the former.  Change the connection on the "
                                        "settings screen, typing the password again.  Nothing was written.")
                             .arg(key, QString::fromLatin1(connection->place), QString::fromLatin1(connection->password)));
}

// The kind is the table's, never the value stored: a value that would not read
// as it, or that the settings screen refuses (its limits, its list, the served
// site), is refused before anything is written.
void refuseNotOfItsKind(const QString& key, const QString& value) {
    if (const QString refusal = SiteSettingWriteRefusal(key, value); !refusal.isEmpty()) refuseAdministration(refusal);
}

// Another setting as the program finds it: a missing row is the built-in
// default the store adds, a row without a value Null.
QVariant foundSiteSetting(Connection& cn, const QString& key) {
    const SiteSettingSpec* spec = FindSiteSetting(key);
    bool rowExists = false;
    const QVariant stored = storedSiteSettingRow(cn, key, &rowExists);
    return spec ? SiteSettingAsFound(*spec, rowExists, stored) : stored;
}

// A least that would exceed its most, or the other way round, as the settings
// screen refuses it, each end read as the program reads it.
void refuseBrokenPair(Connection& cn, const QString& key, const QString& value) {
    const QString refusal =
        SiteSettingPairRefusal(key, value, [&cn](const QString& other) { return foundSiteSetting(cn, other); });
    if (!refusal.isEmpty()) refuseAdministration(refusal);
}

// The rules the settings screen applies when it saves the value, and those a
// switch turned on meets from the settings it brings into use; a setting not
// stored is read as its built-in default, as the program reads it.
void refuseScreenRule(Connection& cn, const QString& key, const QString& value) {
    const SiteSettingRuleReads reads{
        [&cn](const QString& other) { return NullToString(foundSiteSetting(cn, other)); },
        [&cn](const QString& id, const QString& category) {
            return cn.exec(QStringLiteral("select 1 from MedicalStaff where MedicalStaffID = $1 and StaffCategory = $2"),
                           {id, category})
                       .rows() > 0;
        },
        [&cn] {
            return cn.exec(QStringLiteral("select 1 from MedicationCodes where GenericName is null or GenericName = '' "
                                          "limit 1"))
                       .rows() > 0;
        }};
    std::optional<SiteSettingRuleFailure> failure = SiteSettingLengthRefusal(key, value, key);
    if (!failure) failure = SiteSettingRuleRefusal(key, value, reads);
    if (!failure) failure = SiteSettingSwitchRefusal(key, value, reads);
    if (failure)
        refuseAdministration(QStringLiteral("The setting %1 cannot hold \"%2\", as the settings screen refuses it: %3  "
                                            "Nothing was written.")
                                 .arg(key, value, failure->message.replace(QStringLiteral("\r\n"), QStringLiteral(" "))));
}

// The rules' one hold, then the setting's row and every row its rules read
// (the other end of a pair, a switch, a folder, a location's default), in one
// order: two administrators setting two settings a rule ties are checked one
// after the other, never each against the other's value before it changed,
// also where neither row is stored yet; a row another writer changes by hand
// is waited for as well.
void holdSettingAndItsRules(Connection& cn, const SiteSettingSpec& spec) {
    const QStringList tied = SiteSettingsTiedTo(QString::fromLatin1(spec.key));
    if (tied.isEmpty()) return;
    cn.exec(HoldSiteSettingRulesStatement());
    cn.exec(QStringLiteral("select 1 from Settings where upper(Setting) in "
                           "(select upper(unnest(string_to_array($1, ',')))) order by upper(Setting) for update"),
            {(QStringList{QString::fromLatin1(spec.key)} + tied).join(u',')});
}

} // namespace

void setEncipheredSettingMark(EncipheredSettingMark mark) { encipheredSettingMark() = std::move(mark); }

QString SetSiteSetting(Connection& cn, const QString& key, const QString& value, const QString& updatedBy) {
    if (key.trimmed().isEmpty()) refuseAdministration(QStringLiteral("The setting's name must not be blank."));
    const SiteSettingSpec* spec = FindSiteSetting(key);
    if (!spec) refuseAdministration(UnknownSiteSettingRefusal(key));
    refuseNotOfItsKind(key, value);
    const QString tableKey = QString::fromLatin1(spec->key);
    QString before;
    inAdminTransaction(cn, [&] {
        if (!adminRowExists(cn, QStringLiteral("select 1 from Settings where Setting = 'SiteOrgID' and "
                                               "trim(coalesce(CurrentValue, '')) <> ''"),
                            {}))
            refuseAdministration(QStringLiteral("This database has no site yet: make it first with tavrel-admin "
                                                "create-site.  Nothing was written."));
        holdSettingAndItsRules(cn, *spec);
        Recordset row;
        row.setActiveConnection(&cn);
        // Taken by its name, whatever blanks were typed around it.
        row.Open(QStringLiteral("select Setting, CurrentValue, Attributes from Settings where upper(Setting) = upper($1) "
                                "for update"),
                 {tableKey});
        refuseBrokenPair(cn, tableKey, value);
        refuseScreenRule(cn, tableKey, value);
        // A setting the program has not read yet (a site before its first start) has no row: setting it adds it.
        // A password is stored enciphered, which only the program does.
        bool added = false;
        refuseEncipheredSetting(tableKey);
        if (row.eof()) {
            cn.Execute(QStringLiteral("insert into Settings (Setting, CurrentValue, Attributes, UpdatedBy, UpdatedOn) "
                                      "values ($1, $2, 0, $3, dbo.CVTGetDate())"),
                       {tableKey, SiteSettingStoredForm(*spec, value), updatedBy});
            row.Close();
            row.Open(QStringLiteral("select Setting, CurrentValue, Attributes from Settings where Setting = $1"),
                     {tableKey});
            added = true;
        }
        if (NullToLong(row["Attributes"].Value()) & 1)
            refuseAdministration(QStringLiteral("The setting %1 is stored enciphered; set it on the settings screen.")
                                     .arg(tableKey));
        const QString stored = row["Setting"].toString();
        before = added ? QString() : NullToString(row["CurrentValue"].Value());
        // Stored as every reader reads it: "3" for "3.0", "True" for "-1", "07:00" for "7".
        QString newValue = SiteSettingStoredForm(*spec, value);
        refuseMovingStoredPassword(cn, stored, before, newValue);
        // Audited as the site stood before the change, the switch of the audit trail itself included,
        // read as the program reads it.
        QString auditToldIgnored;
        const bool auditing =
            SettingBoolFromStored(QStringLiteral("AuditTrailOn"), StoredSiteSetting(cn, QStringLiteral("AuditTrailOn")),
                                  auditToldIgnored);
        // The value as stored: the database writes a time zone as the server spells it.
        newValue = cn.exec(QStringLiteral("update Settings set CurrentValue = $2, UpdatedBy = $3, "
                                          "UpdatedOn = dbo.CVTGetDate() where Setting = $1 returning CurrentValue"),
                           {stored, newValue, updatedBy})
                       .text(0, 0);
        if (before == newValue || !auditing) return;
        const QString separator(kAuditSeparator);
        cn.Execute(QStringLiteral("insert into AuditTrail (TableName, updateDateTime, UpdateUser, UpdateType, listchanges, "
                                  "tableKey, TableKeyLiterals) values ('Settings', dbo.CVTGetDate(), $1, 'Chg', $2, $3, $4)"),
                   {updatedBy,
                    QStringLiteral("CurrentValue") + separator + AuditValueText(before, false) + separator +
                        AuditValueText(newValue, false) + separator,
                    stored, QStringLiteral("Setting: ") + stored});
    });
    return before;
}

void CreateRole(Connection& cn, const RoleDefinition& role) {
    if (role.name.trimmed().isEmpty()) refuseAdministration(QStringLiteral("The role needs a name."));
    checkAccessLevel(role.defaultAccessLevel);
    for (const auto& [feature, level] : role.featureLevels) {
        if (feature.trimmed().isEmpty()) refuseAdministration(QStringLiteral("A feature name must not be blank."));
        checkAccessLevel(level);
    }
    inAdminTransaction(cn, [&] {
        cn.Execute(QStringLiteral("insert into UserRoleDefinitions (RoleID, RoleName, DefaultAccessLevel) "
                                  "values ($1, $2, $3) on conflict (RoleID) do update set "
                                  "RoleName = excluded.RoleName, DefaultAccessLevel = excluded.DefaultAccessLevel"),
                   {role.roleId, role.name, role.defaultAccessLevel});
        for (const auto& [feature, level] : role.featureLevels)
            cn.Execute(QStringLiteral("insert into UserRoleDetails (RoleID, Feature, AccessLevel) values ($1, $2, $3) "
                                      "on conflict (RoleID, Feature) do update set AccessLevel = excluded.AccessLevel"),
                       {role.roleId, feature, level});
    });
}

QString CreateUser(Connection& cn, const UserDefinition& user, const QString& password) {
    if (user.userId.trimmed().isEmpty()) refuseAdministration(QStringLiteral("The user ID must not be blank."));
    // The login refuses such ids, and its box takes no more characters.
    if (user.userId.contains(u'\''))
        refuseAdministration(QStringLiteral("The user ID must not contain an apostrophe."));
    if (user.userId.size() > kLoginFieldLength)
        refuseAdministration(
            QStringLiteral("The user ID must not have more than %1 characters.").arg(kLoginFieldLength));
    if (user.firstName.trimmed().isEmpty() || user.lastName.trimmed().isEmpty())
        refuseAdministration(QStringLiteral("The user needs a first and a last name."));
    if (const QString problem = PasswordProblem(password); !problem.isEmpty()) refuseAdministration(problem);

    LostUserCreate& lost = lostUserCreate();
    if (lost.commit && lost.cn == &cn && lost.userId == user.userId) {
        // Raises while the server cannot be asked; the create stays kept.
        const bool stored = learnOutcome(cn, lost.commit) == LostCommit::Outcome::Stored;
        lost = {};
        if (stored) return {};
    }
    const bool ownTransaction = !cn.inTransaction();
    const std::shared_ptr<LostCommit> earlier = lastLostCommit(cn);
    try {
        return createUserRows(cn, user, password);
    } catch (...) {
        const std::shared_ptr<LostCommit> now = lastLostCommit(cn);
        if (ownTransaction && now && now != earlier) lost = {&cn, user.userId, now, holdLostCommit(now)};
        throw;
    }
}

namespace {

QString createUserRows(Connection& cn, const UserDefinition& user, const QString& password) {
    QString told;
    inAdminTransaction(cn, [&] {
        if (adminRowExists(cn, QStringLiteral("select 1 from SecurityInfo where MedStaffID = $1"), {user.userId}) ||
            adminRowExists(cn, QStringLiteral("select 1 from MedicalStaff where MedicalStaffID = $1"), {user.userId}))
            refuseAdministration(QStringLiteral("The user %1 already exists.").arg(user.userId));
        for (const std::optional<int>& role : {std::optional<int>(user.normalRoleId), user.breakGlassRoleId}) {
            if (role && !adminRowExists(cn, QStringLiteral("select 1 from UserRoleDefinitions where RoleID = $1"),
                                        {*role}))
                refuseAdministration(QStringLiteral("The role %1 does not exist.").arg(*role));
        }
        if (!user.staffTypeId.trimmed().isEmpty() && !user.staffTypeDescription.trimmed().isEmpty())
            cn.Execute(QStringLiteral("insert into StaffTypes (StaffTypeID, Description) values ($1, $2) "
                                      "on conflict (StaffTypeID) do nothing"),
                       {user.staffTypeId, user.staffTypeDescription});
        cn.Execute(QStringLiteral("insert into MedicalStaff (MedicalStaffID, Active, FirstName, MiddleName, LastName, "
                                  "StaffCategory) values ($1, 1, $2, $3, $4, $5)"),
                   {user.userId, user.firstName, adminNullWhenBlank(user.middleName), user.lastName,
                    adminNullWhenBlank(user.staffCategory)});
        const bool folded = !passwordsCaseSensitive(cn, told);
        cn.Execute(QStringLiteral("insert into SecurityInfo (MedStaffID, StaffTypeID, NormalRoleID, BreakGlassRoleID, "
                                  "PrimaryDepartmentID, PasswordHash, PasswordCaseFolded) "
                                  "values ($1, $2, $3, $4, $5, $6, $7)"),
                   {user.userId, adminNullWhenBlank(user.staffTypeId), user.normalRoleId,
                    user.breakGlassRoleId ? QVariant(*user.breakGlassRoleId) : QVariant(),
                    adminNullWhenBlank(user.departmentId), HashSecret(PasswordHashInput(password, folded)), folded});
    });
    return told;
}

} // namespace

void SetScreenPassword(Connection& cn, const QString& password) {
    if (password.size() < kShortestPassword)
        refuseAdministration(QStringLiteral("The password must have at least %1 characters.").arg(kShortestPassword));
    cn.Execute(QStringLiteral("insert into HostSecrets (SecretName, SecretHash, UpdatedOn) "
                              "values ($1, $2, dbo.CVTGetDate()) on conflict (SecretName) do update set "
                              "SecretHash = excluded.SecretHash, UpdatedOn = excluded.UpdatedOn"),
               {QStringLiteral("ScreenPassword"), HashSecret(password)});
}

} // namespace tavrel
