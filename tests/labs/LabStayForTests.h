#pragma once
#include <QDateTime>
#include <optional>

namespace tavrel {
extern std::optional<QDateTime> gInterimAdmission;
extern QDateTime gInterimBirth;

// Loads the stay and birth moment the lab checks read, as the lab interface does.
inline void loadLabStayForTests(const QDateTime& admitted, const QDateTime& born) {
    gInterimAdmission = admitted;
    gInterimBirth = born;
}
inline void releaseLabStayForTests() {
    gInterimAdmission.reset();
    gInterimBirth = QDateTime();
}
} // namespace tavrel
