// Times what a user waits for in reports and template files: the sign-out
// sheet of a generated unit of 3,000 infants from OK to its previewed pages,
// the report engine with long chains of formula fields, the refusal of
// hostile report definitions and template files, and a template of 4,000
// lines imported. Prints each time in milliseconds (median of the runs).
// Needs the PG* environment of a server where it may create a database
// (tavrel_bench_reports); TAVREL_BENCH_REUSE=1 keeps it.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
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
#include "reports/rptSignout.h"
#include "startup/modSettings.h"

using namespace tavrel;

namespace {

constexpr int kRuns = 5;

// Shows nothing; a report preview is laid out, as the user would see it, and closed.
class PreviewUi : public bench::YesUi {
public:
    int ShowModal(QDialog& dialog) override {
        if (auto* preview = dialog.findChild<QPrintPreviewWidget*>()) {
            preview->updatePreview();
            pages = preview->pageCount();
            if (onPreview) onPreview();
        }
        return QDialog::Accepted;
    }
    int pages = 0;
    std::function<void()> onPreview;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `work` kRuns times and prints the median in milliseconds; `work` gives
// false when it did not do what it measures.
bool timed(const char* what, const std::function<bool(QElapsedTimer&)>& work) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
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
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
}

// A report whose header shows {@F1}; its formula fields are given as name and formula.
QByteArray reportWithFormulas(const std::vector<std::pair<QString, QString>>& formulas) {
    QString xml = QStringLiteral("<report><title>Chain</title><formulas>");
    for (const auto& [name, formula] : formulas)
        xml += QStringLiteral("<formula name=\"%1\">%2</formula>").arg(name, formula.toHtmlEscaped());
    xml += QStringLiteral("</formulas><query>select LastName from Infants order by PatientID limit 200</query>"
                          "<pageHeader>Head {@F1} end</pageHeader><columns><column field=\"LastName\"/></columns></report>");
    return xml.toUtf8();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    static PreviewUi ui;
    setUi(&ui);
    const QString org = QStringLiteral("ORG1");
    gOrgID = org;
    bench::installBenchInterop();
    gUserID = QStringLiteral("bench");

    UnitGeneratorOptions o;
    o.seed = 7;
    o.infants = 3000;
    o.years = 2;
    o.orgId = org;
    o.until = QDate(2026, 3, 1);
    bench::openGeneratedDatabase(QStringLiteral("tavrel_bench_reports"), o);
    Connection& cn = DE1().CNN1;
    // Reports read as the database's reader role, as in an installed program.
    SetUpDatabaseRoles(cn, QStringLiteral("tavrel_bench_owner"), QStringLiteral("tavrel_bench_reader"));
    setReportReaderLogin(QStringLiteral("tavrel_bench_reader"), qEnvironmentVariable("PGPASSWORD"));

    QTemporaryDir dir;
    const QString sheet = dir.filePath(QStringLiteral("Signout Sheet.rpt"));
    QFile::copy(QStringLiteral(TAVREL_REPORTS_DIR "/Signout Sheet.rpt"), sheet);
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
    failed += !timed("sign-out sheet, OK to previewed pages", [&](QElapsedTimer& timer) {
        gSignoutMode = QStringLiteral("signout");
        gOpenedByDispatcher = QStringLiteral("form");
        rptSignout screen;
        screen.Form_Load();
        screen.dtStartDate->setDate(QDate(2026, 2, 28));
        screen.dtStartTime->setTime(QTime(7, 0));
        screen.dtEndDate->setDate(QDate(2026, 3, 1));
        screen.dtEndTime->setTime(QTime(6, 59));
        qint64 previewed = -1;
        ui.pages = 0;
        ui.onPreview = [&] { previewed = timer.elapsed(); };
        timer.restart();
        screen.cmdOK_Click();
        ui.onPreview = nullptr;
        return previewed >= 0 && ui.pages > 0;
    });
    std::printf("  (%d pages)\n", ui.pages);

    // Formula fields: each naming the next four times (4^20 evaluations if
    // each mention were worked out anew), and a chain of 5,000.
    const auto f = [](int i) { return QStringLiteral("F%1").arg(i); };
    std::vector<std::pair<QString, QString>> wide, chain;
    for (int i = 1; i < 20; ++i) wide.push_back({f(i), QStringLiteral("{@%1} = {@%1} and {@%1} = {@%1}").arg(f(i + 1))});
    wide.push_back({f(20), QStringLiteral("'x'")});
    for (int i = 1; i < 5000; ++i) chain.push_back({f(i), QStringLiteral("{@%1}").arg(f(i + 1))});
    chain.push_back({f(5000), QStringLiteral("'last'")});
    for (const auto& [what, formulas] : {std::pair{"report with 20 formula fields, each named 4 times", &wide},
                                         std::pair{"report with a chain of 5,000 formula fields", &chain}}) {
        writeFile(dir.filePath(QStringLiteral("chain.rpt")), reportWithFormulas(*formulas));
        failed += !timed(what, [&](QElapsedTimer&) {
            ReportEngine engine;
            if (!engine.OpenReport(dir.filePath(QStringLiteral("chain.rpt")))) return false;
            engine.SetSelectionFormula(QStringLiteral("{@F1} = {@F1}"));
            engine.SetExportFile(dir.filePath(QStringLiteral("chain.pdf")), reportExportPdf);
            const bool ok = engine.Export(false);
            if (!ok) std::printf("  %s\n", qPrintable(engine.GetLastError()));
            return ok;
        });
    }

    // Hostile definitions and templates are refused before they are parsed.
    QByteArray deep = "<report>" + QByteArray("<a>").repeated(40000) + QByteArray("</a>").repeated(40000) + "</report>";
    QByteArray crowded = "<report>\n<title";
    for (int i = 0; i < 80000; ++i) crowded += " a" + QByteArray::number(i) + "=''";
    crowded += "/></report>";
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE report [\n<!ENTITY e0 \"ha\">\n";
    for (int i = 1; i <= 10; ++i)
        laughs += "<!ENTITY e" + QByteArray::number(i) + " \"" + ("&e" + QByteArray::number(i - 1) + ";").repeated(10) + "\">\n";
    laughs += "]>\n<report><title>&e10;</title><query>select 1</query><columns><column field=\"a\"/></columns></report>";
    for (const auto& [what, content] : {std::pair{"report definition nested 40,000 deep, refused", &deep},
                                        std::pair{"report definition of 80,000 attributes, refused", &crowded},
                                        std::pair{"report definition of nested entities, refused", &laughs}}) {
        writeFile(dir.filePath(QStringLiteral("hostile.rpt")), *content);
        failed += !timed(what, [&](QElapsedTimer&) {
            ReportEngine engine;
            return !engine.OpenReport(dir.filePath(QStringLiteral("hostile.rpt")));
        });
    }

    const QString head = QStringLiteral("<Root><Template templatedescription=\"T\"><UserID/><AllUsers>0</AllUsers>\n");
    QString crowdedText = head + QStringLiteral("<TemplateLine");
    for (int i = 0; i < 80000; ++i) crowdedText += QStringLiteral(" a%1=''").arg(i);
    crowdedText += QStringLiteral("/></Template></Root>");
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
    return failed;
}
