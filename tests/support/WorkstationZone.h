#pragma once
#include <QByteArray>
#include <QtGlobal>

#include "data/UnitClock.h"
#include <ctime>

namespace tavrel::test {

// Runs the program's clock in a time zone, as a workstation set to it does,
// until the end of the scope: the program as started again on that
// workstation. Connections opened meanwhile take the zone.
class WorkstationZone {
public:
    explicit WorkstationZone(const char* zone) {
        startUnitClockAgain();
        mHad = qEnvironmentVariableIsSet("TZ");
        mBefore = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
    }
    ~WorkstationZone() {
        startUnitClockAgain();
        if (mHad) qputenv("TZ", mBefore);
        else qunsetenv("TZ");
        tzset();
    }
    WorkstationZone(const WorkstationZone&) = delete;
    WorkstationZone& operator=(const WorkstationZone&) = delete;

private:
    bool mHad = false;
    QByteArray mBefore;
};

} // namespace tavrel::test
