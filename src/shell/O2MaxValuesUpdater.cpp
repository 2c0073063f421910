/*
 * Recalculates the O2 therapy runs of the current site and keeps the replaceable factory through
 * which callers obtain an updater. The installed test, the setter and NewO2MaxValuesUpdater share
 * one function-local factory, which is empty until an install or set call fills it, so
 * installation must come before the first request for an updater.
 */
#include "shell/O2MaxValuesUpdater.h"

#include "core/Globals.h"
#include "core/QXLICLInterop.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"
#include "data/TransactionScope.h"

#include <vector>

namespace tavrel {

namespace {
O2MaxValuesUpdaterFactory& o2MaxValuesUpdaterFactory() {
    static O2MaxValuesUpdaterFactory factory;
    return factory;
}
class SiteO2MaxValuesUpdater : public O2MaxValuesUpdater {
public:
    void Run() override {
        Connection& cn = DE1().CNN1;
        TransactionScope transaction(cn, QStringLiteral("o2_max_values"));
        // The keys are read out in full before the first recalculation, so the loop does not
        // depend on an open result while runs are being changed.
        std::vector<double> runs;
        const PgResult found = cn.exec(
            QStringLiteral("select InfantO2TherapyRunID from InfantO2TherapyRuns where OrgID = $1 "
                           "order by InfantO2TherapyRunID"),
            {gOrgID});
        for (int i = 0; i < found.rows(); ++i) runs.push_back(found.value(i, 0).toDouble());
        for (double run : runs) gInterop().RecalculateO2TherapyRun(run);
        cn.exec(QStringLiteral("insert into FeatureImplementations (OrgID, FeatureName, FeatureImplmentationDateTime, "
                               "UpdatedBy, UpdatedOn) values ($1, 'O2MaxValuesUpdate', dbo.CVTGetDate(), $2, "
                               "dbo.CVTGetDate())"),
                {gOrgID, gUserID});
        // If a recalculation or the insert throws, this line is not reached, and no committed row
        // claims an update that did not finish.
        transaction.commit();
    }
};

} // namespace

void installO2MaxValuesUpdater() {
    setO2MaxValuesUpdaterFactory([] { return std::make_unique<SiteO2MaxValuesUpdater>(); });
}

void setO2MaxValuesUpdaterFactory(O2MaxValuesUpdaterFactory factory) {
    o2MaxValuesUpdaterFactory() = std::move(factory);
}

bool O2MaxValuesUpdaterInstalled() { return bool(o2MaxValuesUpdaterFactory()); }

std::unique_ptr<O2MaxValuesUpdater> NewO2MaxValuesUpdater() {
    std::unique_ptr<O2MaxValuesUpdater> updater;
    if (const auto& factory = o2MaxValuesUpdaterFactory()) updater = factory();
    // 429: the component cannot be created.
    if (!updater)
        throw RuntimeError(429, QStringLiteral("The O2 run maximum-values updater is not installed."),
                           QStringLiteral("O2MaxValuesUpdater"));
    return updater;
}

} // namespace tavrel
