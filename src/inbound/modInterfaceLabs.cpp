#include "inbound/modInterfaceLabs.h"

#include "core/modErrorHandling.h"
#include "data/DE1.h"
#include "data/modDBFunctions.h"

namespace tavrel {

namespace {
const QString kModule = QStringLiteral("modInterfaceLabs");
} // namespace

void SetLastORUTransTableUpdate() {
    try {
        // The engine reads month and day without leading zeros and a two-digit year.
        const QString stamp = GetServerDateTime().toString(QStringLiteral("M/d/yy HH:mm:ss"));
        Connection& cn = DE1().CNN1;
        const long changed = cn.Execute(
            QStringLiteral("UPDATE InterfaceSettings SET optionValue = $1 WHERE OptionField = 'LastORUTansTableUpdate'"),
            {stamp});
        if (changed == 0)
            cn.Execute(QStringLiteral("INSERT INTO InterfaceSettings (optionField, optionValue) "
                                      "VALUES ('LastORUTansTableUpdate', $1)"),
                       {stamp});
    } catch (const RuntimeError& e) {
        ShowCriticalError(e, kModule, QStringLiteral("SetLastORUTransTableUpdate"));
    }
}

} // namespace tavrel
