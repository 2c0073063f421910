#include "scale-workload/ProcessCpu.h"

#include <QFile>
#include <QList>
#include <ctime>
#include <unistd.h>

namespace tavrel::workload {

std::optional<double> cpuSecondsFromStat(const QByteArray& stat, long ticksPerSecond) {
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || ticksPerSecond <= 0) return std::nullopt;
    // After the name: state (field 3) ... utime (14), stime (15).
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    constexpr int kUtime = 14 - 3, kStime = 15 - 3;
    if (fields.size() <= kStime) return std::nullopt;
    bool userOk = false, systemOk = false;
    const qulonglong user = fields[kUtime].toULongLong(&userOk);
    const qulonglong system = fields[kStime].toULongLong(&systemOk);
    if (!userOk || !systemOk) return std::nullopt;
    return double(user + system) / double(ticksPerSecond);
}

std::optional<double> cpuSecondsFromSchedstat(const QByteArray& schedstat) {
    const QList<QByteArray> fields = schedstat.simplified().split(' ');
    bool ok = false;
    const qulonglong ns = fields.front().toULongLong(&ok);
    // A kernel that keeps no scheduler statistics writes zeros for every
    // process; one that keeps them has a running process at more than none.
    if (!ok || ns == 0) return std::nullopt;
    return double(ns) / 1e9;
}

namespace {
std::optional<QByteArray> readProc(long long pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // Procfs files report no size: read what is there.
    return f.readAll();
}
} // namespace

std::optional<double> processCpuSeconds(long long pid) {
    if (pid <= 0) return std::nullopt;
    if (const auto text = readProc(pid, "schedstat"))
        if (const auto seconds = cpuSecondsFromSchedstat(*text)) return seconds;
    if (const auto text = readProc(pid, "stat")) return cpuSecondsFromStat(*text, ::sysconf(_SC_CLK_TCK));
    return std::nullopt;
}

double ownCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace tavrel::workload
