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
#include "host/OneLogin.h"
#include "platform/UiSeam.h"
#include "startup/frmBreakGlass.h"

#include <limits>
#include <utility>

namespace tavrel {

namespace {

// The user whose one-login marker and lock this run holds until its logout
// frees them; empty when none.
QString gHeldLoginUser;

// Told that its user was taken over while its session was lost, the program
// logs out as its automatic logout does, never running on as that user.
void endTakenOverSession(const QString& message) {
    MsgBox(message, vbOKOnly | vbExclamation, QStringLiteral("Login"));
    LogOffAndEndProgram();
}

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

    SetOneLoginLost(&endTakenOverSession);
    const bool accepted = gCalledFromPelidra ? gInterop().LoginUserWithoutPassword(userId)
                                             : gInterop().LoginUser(userId, password);
    if (!accepted) return;
    // Both roads claim the user while the setting is on.
    const bool claimed = ConfigItemBool(QStringLiteral("AllowOneLogin"));

    Recordset& security = DE1().Execute(QStringLiteral("SecurityInfo"),
                                        QStringLiteral("select * from SecurityInfo where MedStaffID = $1"), {userId});
    Recordset& staff = DE1().Execute(QStringLiteral("MedicalStaff"),
                                     QStringLiteral("select Active, FirstName, MiddleName, LastName, StaffCategory "
                                                    "from MedicalStaff where MedicalStaffID = $1"),
                                     {userId});
    // The host knows the user, but without both rows there is nobody to load.
    if (security.eof() || staff.eof()) {
        if (claimed) ReleaseOneLogin(DE1().CNN1, gOrgID, userId);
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
    // The end of the program frees the user, however it ends.
    if (claimed) {
        gHeldLoginUser = gUserID;
        setProgramEnding([] {
            if (gHeldLoginUser.isEmpty() || gHeldLoginUser != gUserID || !DE1().CNN1.isOpen()) return;
            RunAtLogoff(QStringLiteral("the one-login marker"), [] { DeleteActiveLogin(); });
        });
    }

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
    // A user this run claimed is freed whatever the setting says now.
    const bool claimedHere = !gUserID.isEmpty() && std::exchange(gHeldLoginUser, QString()) == gUserID;
    if (!claimedHere && !ConfigItemBool(QStringLiteral("AllowOneLogin"))) return;
    ReleaseOneLogin(DE1().CNN1, gOrgID, gUserID);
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
