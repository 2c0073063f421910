#pragma once
#include <QByteArray>
#include <QFile>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREL_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TAVREL_TEST_ADDRESS_SANITIZER)
#define TAVREL_TEST_ADDRESS_SANITIZER 1
#endif
#ifdef TAVREL_TEST_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace tavrel::test {

// The process's resident memory (/proc/self/statm), in bytes; -1 where unknown.
inline qint64 residentMemory() {
#ifdef TAVREL_TEST_ADDRESS_SANITIZER
    // AddressSanitizer keeps freed blocks in quarantine instead of handing
    // them back; drained, what the program let go is the system's again, as
    // in a plain build.
    __sanitizer_purge_allocator();
#endif
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * qint64(sysconf(_SC_PAGESIZE));
}

// The process's peak memory (VmHWM of /proc/self/status), in bytes; -1 where unknown.
// Under AddressSanitizer it also holds the freed blocks the quarantine keeps
// from reuse, so it bounds the program's own memory only in a plain build.
#ifdef TAVREL_TEST_ADDRESS_SANITIZER
inline constexpr bool kPeakMemoryIsTheProgramsOwn = false;
#else
inline constexpr bool kPeakMemoryIsTheProgramsOwn = true;
#endif
inline qint64 peakMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// Starts the peak again from what the process holds now (Linux 4.0 on);
// false where the system does not let it.
inline bool restartPeakMemory() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace tavrel::test
