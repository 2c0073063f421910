/*
 * Creates report runners through an installed factory and turns a runner's refusal, recognised by
 * its error number alone, into a message box and a false return.
 */
#include "core/ReportRunner.h"
#include "data/RuntimeError.h"
#include "platform/UiSeam.h"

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

bool IsReportRefusal(const RuntimeError& error) { return error.number() == ReportRunnerError; }

bool ShowReportOrTell(const std::function<void()>& show, const QString& title) {
    try {
        show();
        return true;
    } catch (const RuntimeError& e) {
        // The bare throw passes on the same exception object, so an error 429 from NewReportRunner
        // inside show reaches the caller unchanged.
        if (!IsReportRefusal(e)) throw;
        MsgBox(e.description(), vbOKOnly | vbExclamation, title);
        return false;
    }
}

} // namespace tavrel
