// Runs a data extract of 1,000 infants of a generated unit with every data
// point the extract knows, and prints the time per infant and the statements
// per infant. Goal: under 5 s for the 1,000 infants, statements per infant
// bounded by the data-point sections, not by days. Needs the PG* environment
// of a server where it may create a database. TAVREL_BENCH_REUSE=1 keeps an
// existing tavrel_bench_extract; TAVREL_BENCH_EXTRACT_FILE=path keeps the
// extract file there, to compare two runs; TAVREL_BENCH_FLOWSHEET=1 runs it
// with the nursing flowsheet in use.
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <algorithm>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchDatabase.h"
#include "core/ConfigItem.h"
#include "core/Globals.h"
#include "core/SiteSettings.h"
#include "data/ConnectionWatch.h"
#include "data/DE1.h"
#include "extract/ExtractDataPoints.h"
#include "extract/ExtractRun.h"

using namespace tavrel;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    static bench::YesUi yes;
    setUi(&yes);
    setConfigItemReader([](const QString& key) {
        if (key.compare(QStringLiteral("GrowthChartRef"), Qt::CaseInsensitive) == 0)
            return QVariant(QStringLiteral("Fenton2013"));
        if (key.compare(QStringLiteral("GrowthChartUnkSex"), Qt::CaseInsensitive) == 0)
            return QVariant(QStringLiteral("NoShow"));
        return QVariant();
    });
    const QString org = QStringLiteral("NICU1");
    gOrgID = org;
    bench::installBenchInterop();
    gUserID = QStringLiteral("bench");
    gNursingFlowsheetEnabled = qEnvironmentVariableIntValue("TAVREL_BENCH_FLOWSHEET") == 1;
    constexpr int kInfants = 1000;
    bench::openGeneratedDatabase(QStringLiteral("tavrel_bench_extract"), bench::largeUnit(7, kInfants, org));
    Connection& cn = DE1().CNN1;

    // One extract holding every data point code once.
    constexpr int kExtract = 900001;
    cn.exec(QStringLiteral("delete from DataExtractDataPoints where DataExtractID = $1"), {kExtract});
    cn.exec(QStringLiteral("delete from DataExtracts where DataExtractID = $1"), {kExtract});
    cn.exec(QStringLiteral("insert into DataExtracts (DataExtractID, OrgID, ExtractDescription) values ($1, $2, "
                           "'Bench')"),
            {kExtract, org});
    int sort = 0;
    for (const QString& code : ExtractDataPointCodes()) {
        ++sort;
        cn.exec(QStringLiteral("insert into DataExtractDataPoints (DataExtractDataPointID, DataExtractID, "
                               "DataPointCodeID, AltAbbreviation, SortSeq) values ($1, $2, $3, $4, $5)"),
                {900000 + sort, kExtract, code, code, sort});
    }

    long statements = 0;
    QHash<QString, long> byText;
    setStatementObserver(cn, [&statements, &byText](const QString& sql, const QVariantList&) {
        ++statements;
        ++byText[sql.simplified().left(70)];
    });
    QTemporaryDir folder;
    const QString kept = qEnvironmentVariable("TAVREL_BENCH_EXTRACT_FILE");
    const QString file = kept.isEmpty() ? folder.filePath(QStringLiteral("extract.xml")) : kept;
    QElapsedTimer timer;
    timer.start();
    const ExtractRunResult result = RunDataExtract({kExtract, QStringLiteral("Bench"), file});
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    setStatementObserver(cn, nullptr);

    const int infants = std::max(result.infants, 1);
    std::printf("infants written: %d\nprogram: %.3f s (%.2f ms per infant)\nstatements: %ld (%.1f per infant)\n",
                result.infants, seconds, seconds * 1000 / infants, statements, double(statements) / infants);
    // The statements sent most often, so that a slow section shows.
    QList<std::pair<long, QString>> often;
    for (auto it = byText.begin(); it != byText.end(); ++it) often.push_back({it.value(), it.key()});
    std::sort(often.begin(), often.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (qsizetype i = 0; i < std::min<qsizetype>(often.size(), 12); ++i)
        std::printf("%8ld  %s\n", often[i].first, qPrintable(often[i].second));
    return result.outcome == ExtractRunOutcome::Written ? 0 : 1;
}
