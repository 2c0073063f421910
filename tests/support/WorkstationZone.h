#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace tavrel::test {

// Runs the program's clock in a time zone, as a workstation set to it does,
// until the end of the scope. Connections opened meanwhile take the zone.
class WorkstationZone {
public:
    explicit WorkstationZone(const char* zone) : mHad(qEnvironmentVariableIsSet("TZ")), mBefore(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~WorkstationZone() {
        if (mHad) qputenv("TZ", mBefore);
        else qunsetenv("TZ");
        tzset();
    }
    WorkstationZone(const WorkstationZone&) = delete;
    WorkstationZone& operator=(const WorkstationZone&) = delete;

private:
    bool mHad;
    QByteArray mBefore;
};

} // namespace tavrel::test
