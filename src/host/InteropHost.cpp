/*
 * Backs the interop object with one process-wide state that hostState() hands out, so what one
 * InteropHost instance stores, another one reads. Some methods only record or count what they are
 * told, and others forward to the registered callbacks or the installed security object. The
 * database work runs on the shared connection DE1().CNN1 for the organisation gOrgID, while the
 * login check and the schema upgrade open a connection of their own. Opening documents, showing
 * help and reading time zones make up the rest. Callbacks must be registered before a method that
 * uses them is called, or that method raises.
 */
#include "host/InteropHost.h"
#include "core/SiteSettingKinds.h"
#include "data/UnitClock.h"
#include "platform/UiSeam.h"
#include "platform/WindowPlacement.h"

#include "Version.h"
#include "data/DE1.h"
#include "core/Globals.h"
#include "data/SchemaUpgrade.h"
#include "data/RuntimeError.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>
#include <array>

namespace tavrel {

namespace {

const QString kInteropSource = QStringLiteral("QXLICLInterop");
// The number for a path that does not exist; a path that exists but may not be opened raises
// err::InvalidProcedureCall instead.
constexpr long kFileNotFound = 53;

// Logins and access levels arrive with the login subsystem; until a real
// security object is installed, every login, level and password is refused.
class InteropHostRefusingSecurity : public InteropSecurity {
public:
    bool LoginUser(const QString&, const QString&) override { return false; }
    bool LoginUserWithoutPassword(const QString&) override { return false; }
    std::int32_t QueryAccessLevel(const QString&, bool, bool, bool) override { return 0; }
    void NotifyAccessDenied(const QString&) override {}
    bool CheckScreenPassword(const QString&) override { return false; }
};

// The default member values are the state before the program has started. resetState assigns a
// fresh object, so a new field needs a default that means "nothing has happened yet".
struct InteropHostState {
    InteropCallbacks callbacks;
    bool initialized = false;
    // Set by SetDatabaseConnection and handed out by readOnlyConnection. UpdateDatabase does not
    // use it; it takes the parameters of DE1().CNN1.
    ConnectionParams readOnly;
    bool settingsLoaded = false;
    bool sessionStarted = false;
    bool breakGlass = false;
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    // Written by UpdateDatabase alone, which empties it at the start of each run. The other
    // methods raise or fill a message argument.
    QString lastError;
    QStringList updateFindings;
    // Never null: it starts with the refusing object, and setSecurity puts that back when it is
    // given null. The forwarding methods rely on this and call through it unchecked.
    std::unique_ptr<InteropSecurity> security = std::make_unique<InteropHostRefusingSecurity>();
    InteropHost::DocumentOpener opener;
    InteropHost::Notifications notifications;
};

// The static is built on the first call, so it does not depend on the order in which other globals
// are built. References to it stay valid across resetState, which assigns to the same object.
InteropHostState& hostState() {
    static InteropHostState s;
    return s;
}

// Escape closes the help window, as it closes every screen.
class HelpEscape : public QObject {
public:
    using QObject::QObject;
    // The filter is installed on the help window itself, which makes the cast to QWidget valid.
    // Returning true ends the key's handling here; every other event takes its normal way.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            static_cast<QWidget*>(watched)->close();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The one help window; it is deleted when the program leaves its event loop.
QPointer<QWidget>& helpWindow() {
    // A QPointer turns null by itself when its window is deleted, which is how helpBrowser knows
    // that it must build a new one.
    static QPointer<QWidget> window;
    return window;
}

// Returns the text view of the help window and builds the window first when there is none, so
// after this call helpWindow() is not null.
QTextBrowser* helpBrowser() {
    QPointer<QWidget>& window = helpWindow();
    if (!window) {
        window = new QWidget(nullptr, Qt::Window);
        window->setObjectName(QStringLiteral("HelpViewer"));
        window->setWindowTitle(QStringLiteral("Help"));
        // Closing deletes the window instead of hiding it, so the next help request starts with a
        // new one.
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(window);
        auto* browser = new QTextBrowser(window);
        browser->setObjectName(QStringLiteral("HelpText"));
        layout->addWidget(browser);
        // Closed from the window itself: without a window manager there is no title bar to do it.
        auto* close = new QPushButton(QStringLiteral("Close"), window);
        close->setObjectName(QStringLiteral("cmdClose"));
        close->setAutoDefault(false);
        QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
        // The filter is a child of the window and is deleted with it.
        window->installEventFilter(new HelpEscape(window));
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(close);
        layout->addLayout(row);
        window->resize(640, 480);
        // The window is also the context of the connection: if it is closed earlier, the
        // connection goes with it and the raw pointer held by the lambda is never used.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [w = window.data()] { delete w; });
    }
    // Looked up by object name, so the name here and in helpViewerText must stay the one given to
    // the browser when it was built.
    return window->findChild<QTextBrowser*>(QStringLiteral("HelpText"));
}

// major.minor.revision; missing parts count as 0, anything else is no version.
std::optional<std::array<int, 3>> parseVersion(const QString& text) {
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.isEmpty() || parts.size() > 3) return std::nullopt;
    std::array<int, 3> version{0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        version[i] = parts[i].toInt(&ok);
        // toInt reads "-1" without complaint, so the sign needs a test of its own.
        if (!ok || version[i] < 0) return std::nullopt;
    }
    return version;
}

// Only web pages and documents: never anything the desktop would run.
const QStringList kDocumentSuffixes = {
    QStringLiteral("pdf"),  QStringLiteral("htm"),  QStringLiteral("html"), QStringLiteral("txt"),
    QStringLiteral("rtf"),  QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
    QStringLiteral("xlsx"), QStringLiteral("csv"),  QStringLiteral("xml"),  QStringLiteral("png"),
    QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),  QStringLiteral("bmp"),
    QStringLiteral("tif"),  QStringLiteral("tiff")};

// Only the part after the last dot counts: "report.pdf.exe" is judged as exe, and a name without a
// dot has an empty suffix, which the list does not hold.
bool isDocumentSuffix(const QFileInfo& file) {
    return kDocumentSuffixes.contains(file.suffix(), Qt::CaseInsensitive);
}

[[noreturn]] void refuseDocument(const QString& pathOrAddress) {
    throw RuntimeError(err::InvalidProcedureCall,
                       QStringLiteral("\"%1\" cannot be opened: only web addresses (http, https) and "
                                      "document files can be opened.")
                           .arg(pathOrAddress),
                       kInteropSource);
}

// The address to hand to the desktop, or a refusal.
QUrl documentUrl(const QString& pathOrAddress) {
    const QString text = pathOrAddress.trimmed();
    // Any other scheme falls through and is read as a file path, so "mailto:someone" ends as "File
    // not found" unless a file of that name exists.
    if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        // Strict parsing refuses a malformed address where the tolerant mode would try to repair
        // it. The host test catches an address that has a scheme but names no server.
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) refuseDocument(pathOrAddress);
        return url;
    }
    const QFileInfo file(text);
    // exists() follows links, so a link whose target is gone is reported as not found. A folder
    // passes here and is refused by the isFile test below.
    if (text.isEmpty() || !file.exists())
        throw RuntimeError(kFileNotFound, QStringLiteral("File not found: \"%1\"").arg(pathOrAddress), kInteropSource);
    // A link is judged by what it points at as well as by its own name.
    const QFileInfo target(file.canonicalFilePath());
    // A link "notes.pdf" that points at a program without a listed suffix is refused because of
    // its target; a link "notes" that points at a PDF is refused because of its own name.
    if (!target.isFile() || !isDocumentSuffix(file) || !isDocumentSuffix(target)) refuseDocument(pathOrAddress);
    // The resolved target is handed over, not the link, so the path that is opened is the one that
    // was tested.
    return QUrl::fromLocalFile(target.filePath());
}

// Used by the callback methods in place of calling an empty callback. It never returns, so the
// code after the test can count on the callback being set.
[[noreturn]] void raiseUnregistered(const char* callback) {
    throw RuntimeError(err::ObjectVariableNotSet,
                       QStringLiteral("The interop callback %1 is not registered.").arg(QLatin1String(callback)),
                       kInteropSource);
}

// Half of a lock holder's identity: the same user at a second machine counts as another holder.
QString hostWorkstation() { return QSysInfo::machineHostName(); }

// Both names are lowered because PostgreSQL folds unquoted identifiers to lower case. Only the
// schemas of the search path are looked at, without the implicit system ones. count(*) always
// gives one row, so reading row 0 needs no test.
bool relationHasColumn(Connection& cn, const QString& table, const QString& column) {
    PgResult r = cn.exec(QStringLiteral("select count(*) from information_schema.columns "
                                        "where table_schema = any(current_schemas(false)) "
                                        "and table_name = lower($1) and column_name = lower($2)"),
                         {table, column});
    return r.value(0, 0).toLongLong() > 0;
}

// The organisation's current O2 detail entries that name no run, or a run of
// another infant, are linked to the run of their own infant that covers their
// moment (the latest such run). Returns one report line per corrected
// flowsheet: the infant and the day. Entries without a covering run stay as
// they are. Without runs in the database there is nothing to link.
QString relinkO2Details(Connection& cn, const QString& orgId) {
    if (!relationHasColumn(cn, QStringLiteral("InfantO2TherapyRuns"), QStringLiteral("InfantO2TherapyRunID")) ||
        !relationHasColumn(cn, QStringLiteral("InfantO2TherapyRunDetails"), QStringLiteral("InfantO2TherapyRunID")))
        return {};
    // "broken" collects the entries whose run is missing or belongs to another infant or
    // organisation, "target" picks a run for each, and "relinked" writes only where one was found.
    // If one run starts on day 1 and another on day 5, both still open, an entry of day 6 goes to
    // the second; with equal starts the higher run id wins. A run without an end date covers
    // everything after its start, and an end date without a time is combined with the zero time of
    // day. Entries already linked correctly are not touched, so repeating the repair is harmless.
    PgResult r = cn.exec(QStringLiteral(
        "with broken as ("
        " select d.InfantO2TherapyRunDetailsID as DetailID, d.PatientID,"
        "        dbo.CombineDateTime(d.DataDate, d.DataTime) as Moment"
        "   from InfantO2TherapyRunDetails d"
        "   left join InfantO2TherapyRuns r on r.InfantO2TherapyRunID = d.InfantO2TherapyRunID"
        "  where d.OrgID = $1 and d.Revised = 0"
        "    and (r.InfantO2TherapyRunID is null or r.OrgID <> d.OrgID or r.PatientID <> d.PatientID)"
        "), target as ("
        " select b.DetailID,"
        "        (select r.InfantO2TherapyRunID from InfantO2TherapyRuns r"
        "          where r.OrgID = $1 and r.PatientID = b.PatientID"
        "            and dbo.CombineDateTime(r.StartDate, r.StartTime) <= b.Moment"
        "            and (r.EndDate is null"
        "                 or dbo.CombineDateTime(r.EndDate, coalesce(r.EndTime, timestamp '1899-12-30')) >= b.Moment)"
        "          order by dbo.CombineDateTime(r.StartDate, r.StartTime) desc, r.InfantO2TherapyRunID desc"
        "          limit 1) as RunID"
        "   from broken b"
        "), relinked as ("
        " update InfantO2TherapyRunDetails d set InfantO2TherapyRunID = t.RunID"
        "   from target t"
        "  where d.InfantO2TherapyRunDetailsID = t.DetailID and t.RunID is not null"
        " returning d.PatientID, d.DataDate::date as DataDay"
        ")"
        "select distinct l.PatientID, l.DataDay, i.MedicalRecordNumber"
        "  from relinked l left join Infants i on i.OrgID = $1 and i.PatientID = l.PatientID"
        " order by l.PatientID, l.DataDay"),
                         {orgId});
    // "select distinct" has already folded several corrected entries of one infant and day into
    // one row. With no corrections the report is empty, and the caller records it all the same.
    QStringList lines;
    for (int row = 0; row < r.rows(); ++row)
        lines << QStringLiteral("PatientID %1, MRN %2, %3")
                     .arg(r.text(row, 0), r.text(row, 2), r.value(row, 1).toDate().toString(QStringLiteral("yyyy-MM-dd")));
    return lines.join(QStringLiteral("\r\n"));
}

// The organisation's row "o2therapyfix" carries the report; a row another
// workstation wrote meanwhile keeps its report and gets ours appended.
void recordO2Fix(Connection& cn, const QString& orgId, const QString& report) {
    const QString feature = QStringLiteral("o2therapyfix");
    // concat_ws leaves out nulls and nullif turns empty texts into null, so no stray line break
    // appears: "A" with the report "B" becomes "A", a line break and "B", while "A" with an empty
    // report stays "A". The number of updated rows tells whether the feature's row was there.
    const long updated = cn.Execute(
        QStringLiteral("update FeatureImplementations"
                       "   set ExtraData = concat_ws(E'\\r\\n', nullif(ExtraData, ''), nullif($3, '')),"
                       "       UpdatedBy = $4, UpdatedOn = dbo.CVTGetDate()"
                       " where OrgID = $1 and FeatureName = $2"),
        {orgId, feature, report, gUserID});
    if (updated > 0) return;
    // The clock is read once in the subquery, so both time columns of the new row hold the same
    // moment. The row is written for an empty report too.
    cn.Execute(QStringLiteral("insert into FeatureImplementations"
                              " (OrgID, FeatureName, FeatureImplmentationDateTime, UpdatedBy, UpdatedOn, ExtraData)"
                              " select $1, $2, Moment, $3, Moment, $4 from (select dbo.CVTGetDate() as Moment) as clock"),
               {orgId, feature, gUserID, report});
}

} // namespace

// Replaces the whole set: a callback left empty in the new set is unregistered, even if an earlier
// call had supplied it.
void InteropHost::RegisterCallbacks(const InteropCallbacks& callbacks) { hostState().callbacks = callbacks; }

void InteropHost::Initialize() { hostState().initialized = true; }

// Only stores the parameters; nothing is opened or checked here.
void InteropHost::SetDatabaseConnection(const QString& server, const QString& database, const QString& user,
                                        const QString& password) {
    hostState().readOnly = ServerLineParams(server, database, user, password);
}

// Tries the login on a connection of its own, so the shared one is left as it is. A RuntimeError
// is the answer "no"; any other exception passes on to the caller.
bool InteropHost::CheckDatabaseLogin(const QString& server, const QString& database, const QString& user,
                                     const QString& password) {
    try {
        Connection cn;
        cn.Open(ServerLineParams(server, database, user, password));
        cn.Close();
        return true;
    } catch (const RuntimeError&) {
        return false;
    }
}

// The check has to be asked for: with the variable unset or holding anything but exactly "1", it
// is skipped.
bool InteropHost::IsUpgradeCheckSkipped() { return qEnvironmentVariable("TAVREL_UPGRADE_CHECK") != QLatin1String("1"); }

// Reads only the first line of version.txt. A blank folder, an unreadable file or a malformed
// version all count as no upgrade.
bool InteropHost::IsUpgradeAvailable(const QString& updateFolder) {
    if (updateFolder.trimmed().isEmpty()) return false;
    QFile file(QDir(updateFolder).filePath(QStringLiteral("version.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    const auto offered = parseVersion(QString::fromUtf8(file.readLine()));
    if (!offered) return false;
    const std::array<int, 3> ours{kVersionMajor, kVersionMinor, kVersionRevision};
    // Arrays compare part by part as numbers, so 2.10.0 is newer than 2.9.5, where a comparison of
    // texts would say the opposite. An equal version is no upgrade.
    return *offered > ours;
}

// The argument is unused. Failures are not raised: the method returns false and leaves the reason
// in lastError.
bool InteropHost::UpdateDatabase(std::int16_t) {
    InteropHostState& s = hostState();
    // Both results are emptied first, so that a run that fails or applies no step does not show
    // those of an earlier run.
    s.lastError.clear();
    s.updateFindings.clear();
    const ConnectionParams params = DE1().CNN1.params();
    // Without a database name the server would pick one of its own; never upgrade that.
    if (params.database.isEmpty()) {
        s.lastError = QStringLiteral("The database connection has not been set up.");
        return false;
    }
    try {
        Connection cn;
        cn.Open(params);
        // Must be read before the steps run, because upgradeFindings is given the version the
        // database started from.
        const int before = appliedSchemaVersion(cn);
        const int applied = upgradeSchema(cn, [] {
            return MsgBox(QStringLiteral("Another workstation is upgrading the database.  Wait until it has finished?  "
                                         "(No ends this start; start the program again later.)"),
                          vbYesNo | vbQuestion, QStringLiteral("Database Upgrade")) == vbYes;
        });
        // Read only when a step ran: a start with nothing to tell reads nothing.
        if (applied > 0) {
            s.updateFindings = upgradeFindings(cn, before);
            if (const QString unchecked = uncheckedStepsNote(cn); !unchecked.isEmpty()) s.updateFindings << unchecked;
        }
        cn.Close();
        // The run's clock was chosen from the settings as they stood before the
        // steps: chosen again, so that a zone a step took back is never used.
        if (applied > 0) {
            startUnitClockAgain();
            if (DE1().CNN1.isOpen()) keepUnitClock(DE1().CNN1);
        }
        return true;
    } catch (const std::exception& e) {
        // A RuntimeError carries its description as a QString. Other exceptions have only the
        // bytes of what(), which are read in the local encoding.
        const auto* runtime = dynamic_cast<const RuntimeError*>(&e);
        s.lastError = runtime ? runtime->description() : QString::fromLocal8Bit(e.what());
        return false;
    }
}

void InteropHost::SettingsLoaded() { hostState().settingsLoaded = true; }

void InteropHost::StartSession() { hostState().sessionStarted = true; }

// The answer is that of the installed security object; until setSecurity has installed one, it is
// false.
bool InteropHost::LoginUser(const QString& userId, const QString& password) {
    return hostState().security->LoginUser(userId, password);
}

bool InteropHost::LoginUserWithoutPassword(const QString& userId) {
    return hostState().security->LoginUserWithoutPassword(userId);
}

std::int32_t InteropHost::QueryAccessLevel(const QString& feature, bool flag1, bool flag2, bool flag3) {
    return hostState().security->QueryAccessLevel(feature, flag1, flag2, flag3);
}

void InteropHost::NotifyAccessDenied(const QString& feature) { hostState().security->NotifyAccessDenied(feature); }

bool InteropHost::CheckScreenPassword(const QString& typedText) {
    return hostState().security->CheckScreenPassword(typedText);
}

// Sets the flag that breakGlassActive returns. IsBreakGlassActive does not read it but asks the
// registered callback, so the two answers can differ.
void InteropHost::SetBreakGlass(bool active) { hostState().breakGlass = active; }

// This and the next three only count their calls. A reader compares the counts from
// notifications() to learn that something happened; resetState sets them back.
void InteropHost::PatientListOpening() { ++hostState().notifications.patientListOpenings; }
void InteropHost::DataRangesChanged() { ++hostState().notifications.dataRangesChanged; }
void InteropHost::FeedingCodesChanged() { ++hostState().notifications.feedingCodesChanged; }
void InteropHost::ReminderRulesChanged() { ++hostState().notifications.reminderRulesChanged; }

// Removes the lock whoever holds it, unlike UnlockScreen. It also succeeds when there was no lock,
// since deleting no rows is no error. A database refusal comes back in the message and is not
// raised.
void InteropHost::ResetScreenLock(const QString& screenName, QString& message, bool& succeeded) {
    message.clear();
    succeeded = false;
    const QString name = screenName.trimmed();
    if (name.isEmpty()) {
        message = QStringLiteral("No screen was named whose lock is to be reset.");
        return;
    }
    try {
        DE1().CNN1.Execute(QStringLiteral("delete from HostScreenLocks where OrgID = $1 and ScreenName = $2"),
                           {gOrgID, name});
        succeeded = true;
    } catch (const RuntimeError& e) {
        message = QStringLiteral("The lock of %1 could not be reset.\r\n%2").arg(name, e.description());
    }
}

// Numbers the topics 1, 2, 3 and so on in their present order. Topics with 5, 5 and no number
// become 1, 2 and 3: the two equal ones are ordered by description and then by id, and missing
// numbers come last. Rows that already hold their place are not written.
void InteropHost::ResetTopicSortOrders(QString& message, bool& succeeded) {
    message.clear();
    succeeded = false;
    try {
        Connection& cn = DE1().CNN1;
        // Asked first, so that a database without the table or column gives a plain message
        // instead of an SQL error.
        if (!relationHasColumn(cn, QStringLiteral("NoteLineCodes"), QStringLiteral("SortSeq"))) {
            message = QStringLiteral("The note outline topics could not be found in the database.");
            return;
        }
        cn.Execute(QStringLiteral(
            "update NoteLineCodes n set SortSeq = ordered.Place"
            "  from (select NoteLineCodeID,"
            "               row_number() over (order by SortSeq nulls last, NoteLineDescription, NoteLineCodeID) as Place"
            "          from NoteLineCodes) as ordered"
            " where n.NoteLineCodeID = ordered.NoteLineCodeID and n.SortSeq is distinct from ordered.Place"));
        succeeded = true;
    } catch (const RuntimeError& e) {
        message = QStringLiteral("The sort orders of the note outline topics could not be reset.\r\n%1")
                      .arg(e.description());
    }
}

void InteropHost::FixO2TherapyFlowsheets() {
    Connection& cn = DE1().CNN1;
    // The repair and its record stand or fall together.
    const bool ownTransaction = !cn.inTransaction();
    if (ownTransaction) cn.BeginTrans();
    try {
        // The relinking runs first because its report is an argument of the record. Both use the
        // same connection and so the same transaction.
        recordO2Fix(cn, gOrgID, relinkO2Details(cn, gOrgID));
        if (ownTransaction) cn.CommitTrans();
    } catch (...) {
        // The transaction is rolled back only if it was begun here and is still open, as a failed
        // commit may already have ended it. A caller's own transaction is left to the caller, who
        // learns of the failure from the rethrown exception.
        if (ownTransaction && cn.inTransaction()) cn.RollbackTrans();
        throw;
    }
}

// Stores the highest O2 percentage that the run kept for more than two hours without a change.
// Only unrevised entries count, and the value becomes null when no stretch is long enough.
void InteropHost::RecalculateO2TherapyRun(double runID) {
    // Entries of 30 at 08:00, 30 at 09:00, 40 at 11:00 and 21 at 12:00 in a run that ends at 15:00
    // give the stretches 30 for three hours, 40 for one and 21 for three, so 30 is stored. A
    // stretch of exactly two hours does not count. The last stretch ends with the run or, when the
    // run has no end yet, with its latest entry.
    DE1().CNN1.Execute(QStringLiteral(
        "with entries as ("
        " select d.O2Percent, dbo.CombineDateTime(d.DataDate, d.DataTime) as Moment,"
        "        d.InfantO2TherapyRunDetailsID as DetailID"
        "   from InfantO2TherapyRunDetails d"
        "  where d.OrgID = $1 and d.InfantO2TherapyRunID = $2 and d.Revised = 0"
        "), changes as ("
        // An entry that changes the percentage starts a new stretch.
        " select O2Percent, Moment,"
        "        coalesce(O2Percent is distinct from lag(O2Percent) over w, true) as Starts"
        "   from entries window w as (order by Moment, DetailID)"
        "), stretches as ("
        " select O2Percent, Moment as StartsAt, lead(Moment) over (order by Moment) as EndsAt"
        "   from changes where Starts"
        "), run as ("
        " select coalesce(dbo.CombineDateTime(r.EndDate, r.EndTime), (select max(Moment) from entries)) as RunEnd"
        "   from InfantO2TherapyRuns r where r.OrgID = $1 and r.InfantO2TherapyRunID = $2"
        ")"
        "update InfantO2TherapyRuns set MaxPercentGT2hrs ="
        " (select max(s.O2Percent) from stretches s, run"
        "   where coalesce(s.EndsAt, run.RunEnd) - s.StartsAt > interval '2 hours')"
        " where OrgID = $1 and InfantO2TherapyRunID = $2"),
                       {gOrgID, runID});
}

// True means that this user at this workstation holds the lock. On false, heldBy names the user
// who holds it, or is empty when no round found a holder.
bool InteropHost::LockScreen(const QString& screenName, QString& heldBy) {
    heldBy.clear();
    Connection& cn = DE1().CNN1;
    // A lock freed between the two statements is simply taken on the next round.
    for (int round = 0; round < 3; ++round) {
        // The holder may take its own lock again, as after reopening the screen.
        PgResult taken = cn.exec(
            QStringLiteral("insert into HostScreenLocks (OrgID, ScreenName, UserID, Workstation) values ($1, $2, $3, $4)"
                           " on conflict (OrgID, ScreenName) do update set LockedAt = dbo.CVTGetDate()"
                           " where HostScreenLocks.UserID = excluded.UserID"
                           "   and HostScreenLocks.Workstation = excluded.Workstation"
                           " returning 1"),
            {gOrgID, screenName, gUserID, hostWorkstation()});
        // The statement returns a row when it inserted the lock or renewed our own. A lock of
        // someone else fails the "where" of the conflict clause, which changes nothing and returns
        // no row.
        if (taken.rows() > 0) return true;
        PgResult holder = cn.exec(
            QStringLiteral("select UserID from HostScreenLocks where OrgID = $1 and ScreenName = $2"),
            {gOrgID, screenName});
        if (holder.rows() > 0) {
            // This can be the present user's own id, when the lock was taken at another
            // workstation.
            heldBy = holder.text(0, 0);
            return false;
        }
    }
    // Reached when in all three rounds the insert met a lock that was gone again by the time its
    // holder was looked up.
    return false;
}

// Removes only a lock of this user at this workstation. Another holder's lock stays, and finding
// nothing to remove is no error.
void InteropHost::UnlockScreen(const QString& screenName) {
    DE1().CNN1.Execute(QStringLiteral("delete from HostScreenLocks where OrgID = $1 and ScreenName = $2"
                                      " and UserID = $3 and Workstation = $4"),
                       {gOrgID, screenName, gUserID, hostWorkstation()});
}

// A reference to the live counts, not a snapshot: copy the values to compare them later.
const InteropHost::Notifications& InteropHost::notifications() { return hostState().notifications; }

// The address is tested before any opener sees it, so an opener set by setDocumentOpener receives
// only what documentUrl accepts.
void InteropHost::OpenDocument(const QString& pathOrAddress) {
    const QUrl url = documentUrl(pathOrAddress);
    const DocumentOpener& opener = hostState().opener;
    const bool opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    if (!opened)
        throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("\"%1\" could not be opened.").arg(pathOrAddress),
                           kInteropSource);
}

void InteropHost::DisplayHelp(const QString& topic) {
    // A topic names one page of the help folder and nothing outside it.
    if (topic.contains(u'/') || topic.contains(u'\\') || topic.contains(QLatin1String("..")))
        throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("\"%1\" is not a help topic.").arg(topic),
                           kInteropSource);
    QString page;
    if (!topic.isEmpty()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        // The first folder that has the page wins, so a page beside the program hides one of the
        // same name in share/help.
        for (const QString& folder : {programFolder + QStringLiteral("/help"),
                                      programFolder + QStringLiteral("/../share/help")}) {
            const QFileInfo candidate(QDir(folder).filePath(topic));
            if (candidate.isFile()) {
                page = QDir::cleanPath(candidate.absoluteFilePath());
                break;
            }
        }
    }
    QTextBrowser* browser = helpBrowser();
    browser->clearHistory();
    if (page.isEmpty()) {
        // Drops the address of the page shown before, so that the view does not keep it as the
        // source of the text set next.
        browser->setSource(QUrl());
        // The words of the help folder's own page for a screen without one (NoHelp.htm).
        browser->setPlainText(QStringLiteral("No help page has been written for this screen yet."));
    } else {
        browser->setSource(QUrl::fromLocalFile(page));
    }
    QWidget* window = helpWindow();
    // A modal screen blocks every window but its own: the help window joins
    // the screen that is up, so that it can be read, scrolled and closed.
    QWidget* modal = QApplication::activeModalWidget();
    // A help window that is already visible on the right screen is not placed again, so it stays
    // where the user moved it.
    const bool place = modal != window->parentWidget() || !window->isVisible();
    // Changing the parent hides the window, hence the show() below, and the window flag must be
    // given again or it would be embedded in the screen. As a child of the modal screen it is
    // deleted along with it, and the next request builds a new one.
    if (modal != window->parentWidget()) window->setParent(modal, Qt::Window);
    if (place) PlaceOnScreen(*window, modal);
    window->show();
    // Placed a second time because the size of the window's frame is known only once it has been
    // shown.
    if (place) PlaceOnScreen(*window, modal);
    window->raise();
    window->activateWindow();
}

// A blank name returns to the system's zone. An unknown one raises before anything is stored, so
// the former zone stays in force.
void InteropHost::SetTimeZone(const QString& zoneName) {
    const QString name = zoneName.trimmed();
    if (name.isEmpty()) {
        hostState().timeZone = QTimeZone::systemTimeZone();
        return;
    }
    // Settings written on Windows workstations name zones the Windows way; the
    // settings' writers check a zone by the same reading.
    const std::optional<QByteArray> id = ReadClockZone(name);
    if (!id)
        throw RuntimeError(err::InvalidProcedureCall, QStringLiteral("The time zone \"%1\" is not known.").arg(zoneName),
                           kInteropSource);
    hostState().timeZone = QTimeZone(*id);
}

// Zones are offered by their Windows names, as the settings of Windows workstations hold them.
bool InteropHost::GetTimeZoneNames(QString& names) {
    QStringList zones;
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
        const QString windowsId = QString::fromUtf8(QTimeZone::ianaIdToWindowsId(id));
        // Many zone ids share one Windows name, as Europe/Berlin and Europe/Rome do, so each name
        // is taken once. Ids without a Windows name are left out.
        if (!windowsId.isEmpty() && !zones.contains(windowsId)) zones << windowsId;
    }
    zones.sort();
    // The names come back sorted in one text, separated by "|". The result is false when there are
    // none.
    names = zones.join(u'|');
    return !zones.isEmpty();
}

QString InteropHost::SettingAsString(const QString& key) {
    const auto& callback = hostState().callbacks.SettingAsString;
    if (!callback) raiseUnregistered("SettingAsString");
    return callback(key);
}

bool InteropHost::IsBreakGlassActive() {
    const auto& callback = hostState().callbacks.IsBreakGlassActive;
    if (!callback) raiseUnregistered("IsBreakGlassActive");
    return callback();
}

QString InteropHost::SendFlowsheetCallback(std::int32_t patientId, double admitId, const QDateTime& day) {
    const auto& callback = hostState().callbacks.SendFlowsheetCallback;
    if (!callback) raiseUnregistered("SendFlowsheetCallback");
    return callback(patientId, admitId, day);
}

QString InteropHost::ResendDocumentCallback(std::int32_t documentId, std::int32_t revision) {
    const auto& callback = hostState().callbacks.ResendDocumentCallback;
    if (!callback) raiseUnregistered("ResendDocumentCallback");
    return callback(documentId, revision);
}

QString InteropHost::SendNoteCallback(std::int32_t noteId) {
    const auto& callback = hostState().callbacks.SendNoteCallback;
    if (!callback) raiseUnregistered("SendNoteCallback");
    return callback(noteId);
}

void InteropHost::setSecurity(std::unique_ptr<InteropSecurity> security) {
    hostState().security = security ? std::move(security) : std::make_unique<InteropHostRefusingSecurity>();
}

// An empty opener brings back the desktop's own way of opening.
void InteropHost::setDocumentOpener(DocumentOpener opener) { hostState().opener = std::move(opener); }

bool InteropHost::isInitialized() { return hostState().initialized; }
bool InteropHost::settingsWereLoaded() { return hostState().settingsLoaded; }
bool InteropHost::sessionStarted() { return hostState().sessionStarted; }
bool InteropHost::breakGlassActive() { return hostState().breakGlass; }
ConnectionParams InteropHost::readOnlyConnection() { return hostState().readOnly; }
QTimeZone InteropHost::timeZone() { return hostState().timeZone; }
QString InteropHost::lastError() { return hostState().lastError; }

QStringList InteropHost::lastUpdateFindings() { return hostState().updateFindings; }

QWidget* InteropHost::helpViewer() { return helpWindow().data(); }

// Gives the text without its markup, and an empty text while no help window exists.
QString InteropHost::helpViewerText() {
    if (!helpWindow()) return {};
    return helpWindow()->findChild<QTextBrowser*>(QStringLiteral("HelpText"))->toPlainText();
}

void InteropHost::resetState() {
    // Also drops the callbacks, the document opener and the installed security object, so logins
    // are refused again. Screen locks in the database and the shared connection are not affected.
    hostState() = InteropHostState{};
    // Deletes at once, without waiting for the event loop; with no window open this deletes a null
    // pointer, which does nothing.
    delete helpWindow().data();
}

void installInteropHost() {
    setInteropFactory([] { return std::make_unique<InteropHost>(); });
}

} // namespace tavrel
