#include "core/QXLICLInterop.h"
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
} // namespace

void setInteropFactory(InteropFactory f) {
    factory() = std::move(f);
    shared().reset();
}

std::unique_ptr<QXLICLInterop> NewInterop() {
    if (!factory())
        throw RuntimeError(429, QStringLiteral("ActiveX component can't create object"), QStringLiteral("QXLICLInterop"));
    return factory()();
}

QXLICLInterop& gInterop() {
    if (!shared()) shared() = NewInterop();
    return *shared();
}

void resetInterop() { shared().reset(); }

void QXLICLInterop::RecalculateO2TherapyRun(double) {
    throw RuntimeError(438, QStringLiteral("Object doesn't support this property or method"),
                       QStringLiteral("QXLICLInterop"));
}

} // namespace tavrel
