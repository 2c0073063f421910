#pragma once
#include <QString>
#include <QStringList>

#include "data/Connection.h"

namespace tavrel::test {

// The errors the server logs for one connection's session from the moment
// this is made. The throw-away server of scripts/test writes its log to a
// file beside its data folder, each line led by the server process's id; the
// log is read through the connection (a superuser's).
class ServerErrorLog {
public:
    explicit ServerErrorLog(Connection& cn);
    // The session's "ERROR:" lines logged since.
    QStringList errors();

private:
    qint64 size();
    Connection& mCn;
    QString mPath;
    QString mProcess;
    qint64 mStart = 0;
};

} // namespace tavrel::test
