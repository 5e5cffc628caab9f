#pragma once

#include <QString>
#include <QStringList>

namespace quillet::bench {

// This process's resident set now and its peak, in bytes (Linux /proc/self/status).
qint64 resident_bytes();
qint64 peak_resident_bytes();
// Lowers the recorded peak to the current resident set, so a peak read later belongs to what ran since.
bool reset_peak_resident();

struct ChildRun {
    bool ok = false;
    double wall_ms = 0;
    qint64 peak_bytes = 0; // the child's own peak resident set
    QString output;        // its standard output
};

// Runs program with arguments to its end, timing it and reading its peak resident set (wait4).
ChildRun run_child(const QString& program, const QStringList& arguments, bool keep_output);

} // namespace quillet::bench
