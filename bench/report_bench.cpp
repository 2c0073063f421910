// Times what a user waits for in reports and template files: the sign-out
// sheet of a generated unit of 3,000 infants over five years from OK to its
// previewed pages; on that unit with 73 activity rules on procedures, 50,000
// diagnoses more and a login every 7 minutes, the RT workload report of a
// month and of the whole history, problems by patient of a month and the
// access log of one user over a year, each from OK to its first page or its
// refusal; the report engine with long chains of formula fields, the refusal
// of hostile report definitions and template files, and a template of 4,000
// lines imported. Prints each time in milliseconds (median of the runs).
// Needs the PG* environment of a server where it may create a database
// (tavrel_bench_reports); TAVREL_BENCH_REUSE=1 keeps it.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRadioButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchDatabase.h"
#include "core/DispatchedScreen.h"
#include "core/Globals.h"
#include "core/NullableDateBox.h"
#include "core/ReportRunner.h"
#include "core/SiteSettings.h"
#include "data/DE1.h"
#include "host/DatabaseRoles.h"
#include "host/reports/ReportEngine.h"
#include "host/reports/ReportQueryFence.h"
#include "notes/modTemplateExtracts.h"
#include "reports/rptInfantCodes.h"
#include "reports/rptReportScreens.h"
#include "reports/rptSignout.h"
#include "startup/modSettings.h"

using namespace tavrel;

namespace {

// An odd number of runs gives the median a true middle value.
constexpr int kRuns = 5;

// Shows nothing; a report preview is laid out, as the user would see it, and
// closed. A message is taken as read (and noted).
class PreviewUi : public bench::YesUi {
public:
    // No event loop runs here. updatePreview lays the pages out before it returns, so the page
    // count is ready on the next line and the callback fires after the layout. A dialog without a
    // preview widget is accepted and leaves `pages` as it was.
    int ShowModal(QDialog& dialog) override {
        if (auto* preview = dialog.findChild<QPrintPreviewWidget*>()) {
            preview->updatePreview();
            pages = preview->pageCount();
            if (onPreview) onPreview();
        }
        return QDialog::Accepted;
    }
    // The text is stored before the callback runs, and the answer itself still comes from YesUi. A
    // later message replaces an earlier one.
    MsgBoxResult MsgBox(const QString& text, int buttons, const QString& title) override {
        told = text;
        if (onTold) onTold();
        return YesUi::MsgBox(text, buttons, title);
    }
    // These two keep their values between dialogs, so a measurement has to reset them before it
    // starts.
    int pages = 0;
    QString told;
    std::function<void()> onPreview;
    std::function<void()> onTold;
};

// The vector is taken by value because sorting reorders it. Five values give index 2 and three
// give index 1; an even count would give the upper of the two middle values. The vector must not
// be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `work` kRuns times and prints the median in milliseconds; `work` gives
// false when it did not do what it measures.
bool timed(const char* what, const std::function<bool(QElapsedTimer&)>& work, int runs = kRuns) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // `work` receives the timer so that it can restart it after its own preparation. The time
        // is read when `work` returns, so whatever it does after the restart counts. The first
        // failed run ends the series without a median.
        if (!work(timer)) {
            std::printf("%-52s failed\n", what);
            return false;
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%-52s %9.1f ms\n", what, median(ms));
    return true;
}

void writeFile(const QString& path, const QByteArray& content) {
    // Truncating lets the callers reuse one file name for several contents. The file is closed
    // when `f` goes out of scope, so a reader started after the return finds it complete.
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
}

// A report whose header shows {@F1}; its formula fields are given as name and formula.
QByteArray reportWithFormulas(const std::vector<std::pair<QString, QString>>& formulas) {
    QString xml = QStringLiteral("<report><title>Chain</title><formulas>");
    // Formulas may hold characters that mean something in XML, so they are escaped; names go in as
    // they are. Passing both to one arg call keeps a percent sign in a formula from being taken
    // for a placeholder.
    for (const auto& [name, formula] : formulas)
        xml += QStringLiteral("<formula name=\"%1\">%2</formula>").arg(name, formula.toHtmlEscaped());
    xml += QStringLiteral("</formulas><query>select LastName from Infants order by PatientID limit 200</query>"
                          "<pageHeader>Head {@F1} end</pageHeader><columns><column field=\"LastName\"/></columns></report>");
    return xml.toUtf8();
}

// The volumes of a unit of some years: 73 activity rules on procedures (a few
// of them naming the procedure's code), 50,000 diagnoses more (copies of the
// unit's own) and a login every 7 minutes over five years, by five users.
void addUnitVolumes(Connection& cn, const QString& org, const QDate& until) {
    // In a kept database the 73 rules show that an earlier run has added the volumes. Without this
    // return every reuse would add another 50,000 diagnoses and five more years of logins.
    if (cn.exec(QStringLiteral("select count(*) from DepartmentRecordsReference where OrgID = $1 and StaffType = 'rt'"), {org})
            .value(0, 0)
            .toLongLong() >= 73)
        return;
    // IDs continue above the highest one present, or from 1 in an empty table. Arrays start at 1
    // in PostgreSQL, hence 1 + g % cardinality: with 5 codes, rule 7 gets codes[3]. Of the 73
    // rules, 7 are named ETCO2 and 8 Chest physical therapy. The join drops codes that
    // ProcedureCodes does not hold.
    cn.exec(QStringLiteral(
                "insert into DepartmentRecordsReference (ID, OrgID, StaffType, ActivityCode, TableName, FieldName, Comparison, "
                "ComparisonValue, WorkloadValue, BillingReport, Active) "
                "select coalesce((select max(ID) from DepartmentRecordsReference), 0) + g, $1, 'rt', "
                "case g % 10 when 0 then 'ETCO2' when 1 then 'Chest physical therapy' else 'Activity ' || g end, "
                "'InfantProcedures', 'ProcedureCodeID', '=', c.codes[1 + g % cardinality(c.codes)], 1 + g % 4, g % 2, 1 "
                "from generate_series(1, 73) g, "
                "(select array_agg(distinct p.ProcedureCodeID::text) as codes from InfantProcedures p "
                "join ProcedureCodes pc on pc.ProcedureCodeID = p.ProcedureCodeID where p.OrgID = $1) c"),
            {org});
    // The diagnoses' own columns, the key drawn anew.
    QStringList columns;
    // The column list comes from the catalog, so the copy follows the table when the schema gains
    // a column. The table name is in lower case because the server stores unquoted names that way.
    const PgResult cols = cn.exec(QStringLiteral("select column_name::text from information_schema.columns where table_name = "
                                                 "'infantproblems' and table_schema = any(current_schemas(false)) "
                                                 "order by ordinal_position"));
    for (int r = 0; r < cols.rows(); ++r) columns << cols.text(r, 0);
    QStringList values;
    // The columns are copied under their own names, except for the key, which is numbered upward
    // from the table's present maximum so that no copy collides with an existing row.
    for (const QString& c : columns)
        values << (c == u"infantproblemid" ? QStringLiteral("m.top + row_number() over ()") : QStringLiteral("p.") + c);
    // The series holds enough copies to pass 50,000 before the limit cuts them. With 12,000
    // diagnoses, 50000 / 12000 + 1 gives 5 copies, or 60,000 rows. greatest() prevents a division
    // by zero. The highest key is taken over the whole table, not just this OrgID, since the new
    // keys must be unique across it.
    cn.exec(QStringLiteral("insert into InfantProblems (%1) select %2 from (select * from InfantProblems where OrgID = $1) p "
                           "cross join generate_series(1, 50000 / greatest((select count(*) from InfantProblems where OrgID = $1), 1) + 1) k "
                           "cross join (select max(InfantProblemID) as top from InfantProblems) m limit 50000")
                .arg(columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", "))),
            {org});
    // Five years of 365 days are 2,628,000 minutes; divided by 7 that makes 375,429 rows counting
    // g = 0. The user changes with every row, so one user logs in every 35 minutes.
    cn.exec(QStringLiteral("insert into SystemUserActivityLog (UserID, ActivityDateTime, UserSystemActivity, UserSystemActivityCode, "
                           "ComputerName, OrgID) select 'user' || (g % 5), $2::timestamp + g * interval '7 minutes', "
                           "'Login', 1, 'WS' || (g % 12), $1 from generate_series(0, (5 * 365 * 24 * 60) / 7) g"),
            {org, until.addYears(-5).toString(Qt::ISODate)});
    // The planner's statistics still describe the smaller tables, so they are renewed before the
    // reports are timed.
    cn.exec(QStringLiteral("analyze"));
}

// Times `press` (the OK of a report screen) to the first page shown or the
// refusal told, whichever comes; prints which with the median.
bool timedToFirstPage(PreviewUi& ui, const char* what, int runs, const std::function<void()>& press) {
    // The outcome is overwritten by every run, so the line printed below the median describes the
    // last one.
    QString outcome;
    const bool ok = timed(
        what,
        [&](QElapsedTimer& timer) {
            qint64 answered = -1;
            ui.pages = 0;
            ui.told.clear();
            // A preview and a message share one callback, and the first of them sets `answered`;
            // later ones leave it alone. It refers to a local variable, which is why both
            // callbacks are cleared as soon as `press` returns.
            ui.onPreview = ui.onTold = [&] {
                if (answered < 0) answered = timer.elapsed();
            };
            timer.restart();
            press();
            ui.onPreview = ui.onTold = nullptr;
            // A message takes precedence over the page count, so a run that showed pages and also
            // told something is printed as refused. Either answer counts as success; a run with
            // neither fails.
            outcome = !ui.told.isEmpty() ? QStringLiteral("refused: ") + ui.told.left(70)
                                         : QStringLiteral("%1 pages").arg(ui.pages);
            return answered >= 0;
        },
        runs);
    std::printf("  (%s)\n", qPrintable(outcome));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Qt chooses its platform plugin when the application object is constructed, so the default
    // must be set before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    static PreviewUi ui;
    setUi(&ui);
    const QString org = QStringLiteral("ORG1");
    gOrgID = org;
    bench::installBenchInterop();
    gUserID = QStringLiteral("bench");

    // The fixed seed and end date keep the unit comparable from run to run. The report periods
    // below are chosen to fall at or before this end date, so moving it means moving them as well.
    UnitGeneratorOptions o;
    o.seed = 7;
    o.infants = 3000;
    o.years = 5;
    o.orgId = org;
    o.until = QDate(2026, 3, 1);
    bench::openGeneratedDatabase(QStringLiteral("tavrel_bench_reports"), o);
    Connection& cn = DE1().CNN1;
    // Reports read as the database's reader role, as in an installed program.
    SetUpDatabaseRoles(cn, QStringLiteral("tavrel_bench_owner"), QStringLiteral("tavrel_bench_reader"));
    setReportReaderLogin(QStringLiteral("tavrel_bench_reader"), qEnvironmentVariable("PGPASSWORD"));

    // The report files are worked on as copies in this directory, which is deleted with its
    // contents when main returns.
    QTemporaryDir dir;
    const QString sheet = dir.filePath(QStringLiteral("Signout Sheet.rpt"));
    QFile::copy(QStringLiteral(TAVREL_REPORTS_DIR "/Signout Sheet.rpt"), sheet);
    // A kept database still holds the settings of the previous run, including the path of a
    // temporary directory that has since been removed. The values are therefore overwritten, not
    // just inserted.
    const auto setting = [&cn](const char* name, const QString& value) {
        cn.exec(QStringLiteral("insert into Settings (Setting, CurrentValue) values ($1, $2) on conflict (Setting) do "
                               "update set CurrentValue = excluded.CurrentValue"),
                {QString::fromLatin1(name), value});
    };
    setting("SignoutSheetFileName", sheet);
    setting("FlowsheetStartTime", QStringLiteral("07:00"));
    setting("SQLServerReportsFolder", dir.path());
    setting("AllowPersonalTemplates", QStringLiteral("True"));
    setting("AllowGlobalTemplates", QStringLiteral("True"));
    // The settings are written before the store is installed, so it finds the new values whenever
    // it first reads them.
    installSettingsStore();
    installReportRunner();
    gNursingFlowsheetEnabled = false;
    int failed = 0;

    const long census = cn.exec(QStringLiteral("select count(distinct PatientID) from ListInfantDepartmentStays where "
                                               "OrgID = $1 and DateEnded is null"),
                                {org})
                            .value(0, 0)
                            .toLongLong();
    std::printf("sign-out sheet of %ld infants on service\n", census);
    // The screen is built and filled in for each run, and the timer restarts just before OK, so
    // that preparation is not counted.
    failed += !timed("sign-out sheet, OK to previewed pages", [&](QElapsedTimer& timer) {
        gSignoutMode = QStringLiteral("signout");
        gOpenedByDispatcher = QStringLiteral("form");
        rptSignout screen;
        screen.Form_Load();
        // The period is one day of 24 hours from 07:00 to 06:59, in step with the
        // FlowsheetStartTime set above.
        screen.dtStartDate->setDate(QDate(2026, 2, 28));
        screen.dtStartTime->setTime(QTime(7, 0));
        screen.dtEndDate->setDate(QDate(2026, 3, 1));
        screen.dtEndTime->setTime(QTime(6, 59));
        qint64 previewed = -1;
        ui.pages = 0;
        // The callback refers to locals of this run, so it is cleared after the click. Without a
        // preview the value stays at -1 and the run fails, as does a preview of no pages.
        ui.onPreview = [&] { previewed = timer.elapsed(); };
        timer.restart();
        screen.cmdOK_Click();
        ui.onPreview = nullptr;
        return previewed >= 0 && ui.pages > 0;
    });
    std::printf("  (%d pages)\n", ui.pages);

    // In a newly generated database the sign-out sheet has been timed by now without these extra
    // rows. In a kept one they were there already.
    addUnitVolumes(cn, org, o.until);
    std::printf("unit: %lld procedures, %lld diagnoses, %lld access log rows, %lld activity rules\n",
                cn.exec(QStringLiteral("select count(*) from InfantProcedures where OrgID = $1"), {org}).value(0, 0).toLongLong(),
                cn.exec(QStringLiteral("select count(*) from InfantProblems where OrgID = $1"), {org}).value(0, 0).toLongLong(),
                cn.exec(QStringLiteral("select count(*) from SystemUserActivityLog")).value(0, 0).toLongLong(),
                cn.exec(QStringLiteral("select count(*) from DepartmentRecordsReference where OrgID = $1"), {org}).value(0, 0).toLongLong());
    for (const char* file : {"Workload Report.rpt", "problems by infant.rpt", "Login Report.rpt"})
        QFile::copy(QStringLiteral(TAVREL_REPORTS_DIR "/") + QLatin1String(file), dir.filePath(QLatin1String(file)));
    gReportDepartment = QStringLiteral("Respiratory Therapy");
    const QDate monthStart(2026, 2, 1), monthEnd(2026, 2, 28);
    const auto workload = [&](const QDate& from, const QDate& to) {
        // The dates are captured by value because the parameters are gone once the outer lambda
        // has returned. The rest is captured by reference and lives until main ends.
        return [&, from, to] {
            rptWorkload screen;
            screen.Form_Load();
            screen.dtStartDate->setDate(from);
            screen.dtStartTime->setTime(QTime(0, 0));
            screen.dtEndDate->setDate(to);
            screen.dtEndTime->setTime(QTime(23, 59));
            screen.cmdOK_Click();
        };
    };
    failed += !timedToFirstPage(ui, "RT workload of a month, OK to first page", kRuns, workload(monthStart, monthEnd));
    // This covers the whole generated history, 1 March 2021 to 1 March 2026, and takes three runs
    // where the others take five.
    failed += !timedToFirstPage(ui, "RT workload of five years, OK to first page", 3, workload(o.until.addYears(-5), o.until));
    failed += !timedToFirstPage(ui, "problems by patient of a month, OK to first page", kRuns, [&] {
        rptInfantCodes screen(SelectionKind::Problems);
        screen.Form_Load();
        screen.optSelect[1]->setChecked(true);
        screen.optDateRange[0]->setChecked(true);
        screen.dtFromActivity->setDate(monthStart);
        screen.dtToActivity->setDate(monthEnd);
        screen.txtReportTitle->setText(QStringLiteral("Diagnoses"));
        screen.cmdReport_Click();
    });
    // The log has 375,429 rows, of which the year and the one user select about 15,000.
    failed += !timedToFirstPage(ui, "access log of one user over a year, OK to first page", kRuns, [&] {
        rptLogins screen;
        screen.Form_Load();
        screen.dtStartDate->setDate(o.until.addYears(-1));
        screen.dtEndDate->setDate(o.until.addDays(-1));
        screen.txtUserID->setText(QStringLiteral("user1"));
        screen.cmdOK_Click();
    });

    // Formula fields: each naming the next four times (4^20 evaluations if
    // each mention were worked out anew), and a chain of 5,000.
    const auto f = [](int i) { return QStringLiteral("F%1").arg(i); };
    std::vector<std::pair<QString, QString>> wide, chain;
    // arg replaces every %1 in the text, so F1 names F2 four times, F2 names F3 four times, and so
    // on to F20, which is a plain literal and ends the series.
    for (int i = 1; i < 20; ++i) wide.push_back({f(i), QStringLiteral("{@%1} = {@%1} and {@%1} = {@%1}").arg(f(i + 1))});
    wide.push_back({f(20), QStringLiteral("'x'")});
    for (int i = 1; i < 5000; ++i) chain.push_back({f(i), QStringLiteral("{@%1}").arg(f(i + 1))});
    chain.push_back({f(5000), QStringLiteral("'last'")});
    // The pairs hold pointers, so the formula lists are not copied, and the vectors must outlive
    // the loop.
    for (const auto& [what, formulas] : {std::pair{"report with 20 formula fields, each named 4 times", &wide},
                                         std::pair{"report with a chain of 5,000 formula fields", &chain}}) {
        writeFile(dir.filePath(QStringLiteral("chain.rpt")), reportWithFormulas(*formulas));
        failed += !timed(what, [&](QElapsedTimer&) {
            ReportEngine engine;
            if (!engine.OpenReport(dir.filePath(QStringLiteral("chain.rpt")))) return false;
            // The page header already needs F1. Naming it in the selection formula as well makes
            // record selection depend on the same series of fields.
            engine.SetSelectionFormula(QStringLiteral("{@F1} = {@F1}"));
            engine.SetExportFile(dir.filePath(QStringLiteral("chain.pdf")), reportExportPdf);
            const bool ok = engine.Export(false);
            if (!ok) std::printf("  %s\n", qPrintable(engine.GetLastError()));
            return ok;
        });
    }

    // Hostile definitions and templates are refused before they are parsed.
    QByteArray deep = "<report>" + QByteArray("<a>").repeated(40000) + QByteArray("</a>").repeated(40000) + "</report>";
    // The attribute names are numbered because a repeated name would already make the XML
    // malformed, and the file would then be refused for that instead of for its size.
    QByteArray crowded = "<report>\n<title";
    for (int i = 0; i < 80000; ++i) crowded += " a" + QByteArray::number(i) + "=''";
    crowded += "/></report>";
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE report [\n<!ENTITY e0 \"ha\">\n";
    // Each entity holds ten references to the one before it. Fully expanded, e10 would be 10 to
    // the power of 10 copies of "ha", 20,000,000,000 characters from a file of a few hundred
    // bytes.
    for (int i = 1; i <= 10; ++i)
        laughs += "<!ENTITY e" + QByteArray::number(i) + " \"" + ("&e" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    laughs += "]>\n<report><title>&e10;</title><query>select 1</query><columns><column field=\"a\"/></columns></report>";
    for (const auto& [what, content] : {std::pair{"report definition nested 40,000 deep, refused", &deep},
                                        std::pair{"report definition of 80,000 attributes, refused", &crowded},
                                        std::pair{"report definition of nested entities, refused", &laughs}}) {
        writeFile(dir.filePath(QStringLiteral("hostile.rpt")), *content);
        // The result is inverted: a refusal is what is being timed, so a definition that opens
        // counts as a failure.
        failed += !timed(what, [&](QElapsedTimer&) {
            ReportEngine engine;
            return !engine.OpenReport(dir.filePath(QStringLiteral("hostile.rpt")));
        });
    }

    // Root and Template are left open here, so whatever is appended has to close them.
    const QString head = QStringLiteral("<Root><Template templatedescription=\"T\"><UserID/><AllUsers>0</AllUsers>\n");
    QString crowdedText = head + QStringLiteral("<TemplateLine");
    for (int i = 0; i < 80000; ++i) crowdedText += QStringLiteral(" a%1=''").arg(i);
    crowdedText += QStringLiteral("/></Template></Root>");
    // The const copy gives the two pointers in the list below the same type, which the range-for
    // needs to deduce its element type.
    const QString crowdedTemplate = crowdedText;
    const QString deepTemplate = head + QStringLiteral("<a>").repeated(20000) + QStringLiteral("</a>").repeated(20000) +
                                 QStringLiteral("</Template></Root>");
    for (const auto& [what, content] : {std::pair{"template of 80,000 attributes, refused", &crowdedTemplate},
                                        std::pair{"template nested 20,000 deep, refused", &deepTemplate}}) {
        writeFile(dir.filePath(QStringLiteral("hostile.xml")), content->toUtf8());
        failed += !timed(what, [&](QElapsedTimer&) {
            QString name;
            bool allUsers = false;
            return !ImportTemplateXML(dir.filePath(QStringLiteral("hostile.xml")), name, allUsers);
        });
    }

    // The first import also adds its 4,000 topics; the median is of the imports that find them.
    int run = 0;
    // The description carries the clock time plus a counter, so it differs from those of earlier
    // runs and of a kept database. The timer restarts after the file is written, which leaves
    // building the text out of the time.
    failed += !timed("template of 4,000 lines imported", [&](QElapsedTimer& timer) {
        QString many = QStringLiteral("<Root><Template templatedescription=\"Bench %1\"><UserID/><AllUsers>0</AllUsers>\n")
                           .arg(QDateTime::currentMSecsSinceEpoch() + run++);
        for (int i = 0; i < 4000; ++i)
            many += QStringLiteral("<TemplateLine NoteLineCodeID=\"T%1\" PrintNumber=\"True\"><ProblemNumber>%1</ProblemNumber>"
                                   "<TemplateLineComment CommentNumber=\"1\"><PatientNoteComment>text</PatientNoteComment>"
                                   "</TemplateLineComment></TemplateLine>")
                        .arg(i);
        writeFile(dir.filePath(QStringLiteral("many.xml")), (many + QStringLiteral("</Template></Root>")).toUtf8());
        QString name;
        bool allUsers = true;
        timer.restart();
        return ImportTemplateXML(dir.filePath(QStringLiteral("many.xml")), name, allUsers);
    });
    // The exit code is the number of measurements that failed, so 0 means that they all did what
    // they time.
    return failed;
}
