#pragma once

// The process's peak resident memory, from Linux's accounting: restart the peak, run the code,
// read how far above the start it went. A check of how much the code holds, never of its speed.
#include <QFile>
#include <QRegularExpression>

namespace quillet::test {

// VmHWM of /proc/self/status in bytes, -1 when it cannot be read.
inline qint64 peak_resident_bytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto match = QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(status.readAll());
    return match.hasMatch() ? match.captured(1).toLongLong() * 1024 : -1;
}

// Resets the peak to what is resident now (Linux 4.0 and later); false when that is refused.
inline bool restart_peak_resident()
{
    QFile clear_refs(QStringLiteral("/proc/self/clear_refs"));
    return clear_refs.open(QIODevice::WriteOnly) && clear_refs.write("5") == 1;
}

} // namespace quillet::test
