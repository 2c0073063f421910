#include "startup/modLogin.h"

#include "core/ConfigItem.h"
#include "core/CriticalErrorLog.h"
#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "data/modDBFunctions.h"
#include "data/RuntimeError.h"
#include "host/InteropSecurityStore.h"
#include "platform/UiSeam.h"
#include "startup/frmBreakGlass.h"

#include <limits>

namespace tavrel {

namespace {

std::int16_t toLoginInteger(std::int32_t value) {
    if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
        raiseError(err::Overflow);
    return static_cast<std::int16_t>(value);
}

} // namespace

void Validate_Login(const QString& userId, const QString& password) {
    gUserID.clear();
    gUserStaffTypeID.clear();
    gUserStaffCategory.clear();
    if (userId.contains(u'\'')) {
        // No such id can exist; the user hears the same refusal as for a wrong password.
        if (!gCalledFromPelidra) MsgBox(kInvalidLoginMessage, vbOKOnly, QStringLiteral("Error Message"));
        return;
    }

    const bool accepted = gCalledFromPelidra ? gInterop().LoginUserWithoutPassword(userId)
                                             : gInterop().LoginUser(userId, password);
    if (!accepted) return;

    Recordset& security = DE1().Execute(QStringLiteral("SecurityInfo"),
                                        QStringLiteral("select * from SecurityInfo where MedStaffID = $1"), {userId});
    Recordset& staff = DE1().Execute(QStringLiteral("MedicalStaff"),
                                     QStringLiteral("select Active, FirstName, MiddleName, LastName, StaffCategory "
                                                    "from MedicalStaff where MedicalStaffID = $1"),
                                     {userId});
    // The host knows the user, but without both rows there is nobody to load.
    if (security.eof() || staff.eof()) {
        MsgBox(QStringLiteral("The user ") + userId +
                   QStringLiteral(" has no security or staff record and cannot be logged in."),
               vbOKOnly, QStringLiteral("Error Message"));
        return;
    }

    gUserID = userId;
    const QString middleName = NullToString(staff["MiddleName"].Value());
    gUserFullName = NullToString(staff["FirstName"].Value());
    if (!middleName.trimmed().isEmpty()) gUserFullName += u' ' + middleName;
    gUserFullName += u' ' + NullToString(staff["LastName"].Value());

    const QString staffTypeId = NullToString(security["StaffTypeID"].Value());
    Recordset staffType;
    staffType.setActiveConnection(&DE1().CNN1);
    staffType.Open(QStringLiteral("SELECT Description FROM StaffTypes WHERE StaffTypeID = $1"), {staffTypeId});
    gUserStaffTypeDesc = staffType.eof() ? QStringLiteral("Not Found") : NullToString(staffType["Description"].Value());
    staffType.Close();

    gUserStaffCategory = NullToString(staff["StaffCategory"].Value());
    gUserID = NullToString(security["MedStaffID"].Value());
    gUserStaffTypeID = staffTypeId;
    gUserRoleID = toLoginInteger(NullToLong(security["NormalRoleID"].Value()));
    gUserDepartmentID = NullToString(security["PrimaryDepartmentID"].Value()).trimmed();

    // Every login is in the access log, with the way it came in.
    DE1().CNN1.Execute(QStringLiteral("insert into SystemUserActivityLog (UserID, ActivityDateTime, UserSystemActivity, "
                                      "UserSystemActivityCode, ComputerName, OrgID) "
                                      "values ($1, dbo.CVTGetDate(), $2, $3, $4, $5)"),
                       {gUserID, gCalledFromPelidra ? kHandOffLoginActivity : kPasswordLoginActivity,
                        kLoginActivityCode, BreakGlassComputerName(), gOrgID});
}

std::int16_t GetAccessLevel(const QString& feature, bool option1, bool option2, bool option3) {
    const std::int16_t level = toLoginInteger(gInterop().QueryAccessLevel(feature, option1, option2, option3));
    gSecurityLevel = level;
    return level;
}

void ReportAccessDenied(const QString& feature) { gInterop().NotifyAccessDenied(feature); }

void DeleteActiveLogin() {
    if (!ConfigItemBool(QStringLiteral("AllowOneLogin"))) return;
    // This session's marker, one that names none, or one whose session is over (this program's before the
    // server was reached again): a live marker of another session is another program's, which took the user
    // over once this one's session was lost.
    DE1().CNN1.Execute(QStringLiteral("Delete from ActiveLogins l where l.OrgID = $1 and l.UserID = $2 and "
                                      "(l.BackendPid is null or l.BackendPid = pg_catalog.pg_backend_pid() or not exists "
                                      "(select 1 from pg_catalog.pg_stat_activity a where a.pid = l.BackendPid and "
                                      "(a.backend_start is null or l.BackendStart is null or "
                                      "a.backend_start = l.BackendStart)))"),
                       {gOrgID, gUserID});
}

void WriteLogoffRow() {
    DE1().CNN1.Execute(QStringLiteral("insert into SystemUserActivityLog (UserID, ActivityDateTime, UserSystemActivity, "
                                      "UserSystemActivityCode, ComputerName, OrgID) "
                                      "values ($1, dbo.CVTGetDate(), 'Logoff', $2, $3, $4)"),
                       {gUserID, kLogoffActivityCode, BreakGlassComputerName(), gOrgID});
}

bool RunAtLogoff(const QString& step, const std::function<void()>& work) {
    QString failure;
    try {
        work();
        return true;
    } catch (const RuntimeError& e) {
        failure = QStringLiteral("%1 %2").arg(e.number()).arg(e.description());
        if (!IsToldError(e))
            LogCriticalError(QString::number(e.number()), e.description(), QStringLiteral("modLogin"), step);
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
        LogCriticalError(QStringLiteral("51"), failure, QStringLiteral("modLogin"), step);
    }
    qWarning("Logout of %s: %s was not done: %s", qPrintable(gUserID), qPrintable(step), qPrintable(failure));
    return false;
}

void RollBackAtLogoff() {
    // What a screen holds unsaved is not written, nor does the logoff row wait on it.
    RunAtLogoff(QStringLiteral("the rollback of unsaved work"), [] {
        Connection& cn = DE1().CNN1;
        if (cn.isOpen() && cn.inTransaction()) cn.RollbackTrans();
    });
}

void LogOffAndEndProgram() {
    RollBackAtLogoff();
    RunAtLogoff(QStringLiteral("the logoff row"), [] { WriteLogoffRow(); });
    RunAtLogoff(QStringLiteral("the one-login marker"), [] { DeleteActiveLogin(); });
    EndProgram();
}

void DoNothing() {}

} // namespace tavrel
