#include "core/ReportRunner.h"
#include "data/RuntimeError.h"

namespace tavrel {

namespace {
ReportRunnerFactory& reportRunnerFactory() {
    static ReportRunnerFactory f;
    return f;
}
} // namespace

void setReportRunnerFactory(ReportRunnerFactory factory) { reportRunnerFactory() = std::move(factory); }

std::unique_ptr<ReportRunner> NewReportRunner() {
    if (!reportRunnerFactory())
        throw RuntimeError(429, QStringLiteral("ActiveX component can't create object"), QStringLiteral("ReportRunner"));
    return reportRunnerFactory()();
}

} // namespace tavrel
