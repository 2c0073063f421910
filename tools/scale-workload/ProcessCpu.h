#pragma once
// The processor time of a process on this machine: what a benchmark reports
// per operation, for the workstation's process and for its server session.
// Times follow whatever else the machine runs; processor time much less so.
#include <QByteArray>
#include <optional>

namespace tavrel::workload {

// User plus system time (fields 14 and 15) from the text of /proc/<pid>/stat,
// in seconds. The command name (field 2) stands in parentheses and may hold
// blanks and parentheses of its own: the fields are counted from the last ')'.
std::optional<double> cpuSecondsFromStat(const QByteArray& stat, long ticksPerSecond);
// The first field of /proc/<pid>/schedstat: nanoseconds run on a processor;
// nothing where the kernel keeps no such statistics (it writes zeros).
std::optional<double> cpuSecondsFromSchedstat(const QByteArray& schedstat);

// A process of this machine (a server session's backend, say): from schedstat
// where the kernel keeps it, to the nanosecond, else from stat, to the clock
// tick; nothing for a process that is gone or on another machine.
std::optional<double> processCpuSeconds(long long pid);

// This process, all its threads.
double ownCpuSeconds();

} // namespace tavrel::workload
