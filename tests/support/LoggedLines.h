#pragma once
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tavrel::test {

// Keeps what the program writes to its log while it lives (one at a time).
class LoggedLines {
public:
    LoggedLines() : mPrevious(qInstallMessageHandler(&keep)) { lines().clear(); }
    ~LoggedLines() { qInstallMessageHandler(mPrevious); }
    LoggedLines(const LoggedLines&) = delete;
    LoggedLines& operator=(const LoggedLines&) = delete;

    // How many lines hold `fragment`.
    int count(const QString& fragment) const {
        int n = 0;
        for (const QString& line : lines()) n += int(line.contains(fragment));
        return n;
    }
    const QStringList& all() const { return lines(); }

private:
    static QStringList& lines() {
        static QStringList kept;
        return kept;
    }
    static void keep(QtMsgType, const QMessageLogContext&, const QString& message) { lines() << message; }
    QtMessageHandler mPrevious;
};

} // namespace tavrel::test
