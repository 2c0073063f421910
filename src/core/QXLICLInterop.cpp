/*
 * Holds the installed factory and flowsheet builder in function-local statics and makes the shared
 * interop instance from the factory on first use. The virtual methods defined here are defaults
 * that a host class may override. MakeFlowsheet hands its arguments on to the builder, so that has
 * to be installed before a flowsheet can be built.
 */
#include "core/QXLICLInterop.h"
#include "data/DE1.h"
#include "data/RuntimeError.h"

namespace tavrel {

namespace {
InteropFactory& factory() {
    static InteropFactory f;
    return f;
}
std::unique_ptr<QXLICLInterop>& shared() {
    static std::unique_ptr<QXLICLInterop> instance;
    return instance;
}
FlowsheetBuilder& flowsheetBuilder() {
    static FlowsheetBuilder b;
    return b;
}
} // namespace

void setFlowsheetBuilder(FlowsheetBuilder builder) { flowsheetBuilder() = std::move(builder); }

void QXLICLInterop::MakeFlowsheet(const QString& orgId, std::int32_t outputType, const QDateTime& day,
                                  std::int32_t patientId, double admitId, bool preview, QString& message,
                                  QString& previewText, bool& result) {
    // An empty std::function throws when called, so the refusal goes out through message and
    // result; previewText keeps what the caller put in it.
    if (!flowsheetBuilder()) {
        message = QStringLiteral("The flowsheet document is not available in this version.");
        result = false;
        return;
    }
    flowsheetBuilder()(orgId, outputType, day, patientId, admitId, preview, message, previewText, result);
}

void setInteropFactory(InteropFactory f) {
    factory() = std::move(f);
    // The next gInterop() call then asks the new factory; references taken from gInterop() earlier
    // dangle from here on.
    shared().reset();
}

std::unique_ptr<QXLICLInterop> NewInterop() {
    if (!factory())
        throw RuntimeError(429, QStringLiteral("ActiveX component can't create object"), QStringLiteral("QXLICLInterop"));
    return factory()();
}

QXLICLInterop& gInterop() {
    // If creation throws, the pointer stays empty and the next call tries again.
    if (!shared()) shared() = NewInterop();
    return *shared();
}

void resetInterop() { shared().reset(); }

void QXLICLInterop::RecalculateO2TherapyRun(double) {
    throw RuntimeError(438, QStringLiteral("Object doesn't support this property or method"),
                       QStringLiteral("QXLICLInterop"));
}

void QXLICLInterop::GetServerVersion(std::int32_t& version) {
    // server_version_num is major * 10000 + minor.
    const PgResult r = DE1().CNN1.exec(QStringLiteral("SELECT current_setting('server_version_num')::integer / 10000"));
    // The integer division drops the minor part: 160004 / 10000 gives 16.
    version = r.value(0, 0).toInt();
}

} // namespace tavrel
