/*
 * Collects the errors one database session causes in the server's log, read by SQL through that
 * same session. The constructor notes the session's process id, the log's path and its size;
 * errors() reads from that size to the present end, so a later call returns the earlier lines
 * again.
 */
#include "support/ServerErrorLog.h"

namespace tavrel::test {

ServerErrorLog::ServerErrorLog(Connection& cn) : mCn(cn) {
    // In the server's own words, whatever language it would log in.
    mCn.exec(QStringLiteral("set lc_messages to 'C'"));
    mProcess = mCn.exec(QStringLiteral("select pg_backend_pid()")).text(0, 0);
    mPath = mCn.exec(QStringLiteral("select coalesce(pg_current_logfile(), "
                                    "current_setting('data_directory') || '/../postgresql.log')"))
                .text(0, 0);
    mStart = size();
}

qint64 ServerErrorLog::size() {
    return mCn.exec(QStringLiteral("select (pg_stat_file($1)).size"), {mPath}).value(0, 0).toLongLong();
}

QStringList ServerErrorLog::errors() {
    const qint64 end = size();
    const QByteArray log = QByteArray::fromBase64(
        mCn.exec(QStringLiteral("select encode(pg_read_binary_file($1, $2, $3), 'base64')"), {mPath, mStart, end - mStart})
            .text(0, 0)
            .toLatin1());
    // For process id 4711 the mark is "[4711] ERROR:", which leaves out other sessions' lines.
    const QString mark = QStringLiteral("[%1] ERROR:").arg(mProcess);
    QStringList lines;
    for (const QString& line : QString::fromUtf8(log).split(u'\n'))
        if (line.contains(mark)) lines << line;
    return lines;
}

} // namespace tavrel::test
