/*
 * Takes the COMPUTERNAME variable, or the machine's host name when that is unset or empty.
 */
#include "platform/Workstation.h"

#include <QSysInfo>
#include <QtGlobal>

namespace tavrel {

QString WorkstationName() {
    const QString name = qEnvironmentVariable("COMPUTERNAME");
    return name.isEmpty() ? QSysInfo::machineHostName() : name;
}

} // namespace tavrel
