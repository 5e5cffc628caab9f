#pragma once

#include <QtGlobal>

namespace quillet {

// Limits on a transfer as a whole, beside the time-out of each wait, which a server that sends a
// byte now and then never reaches.
struct TransferDeadlines {
    double overall = 0;      // seconds from the request until the body has ended; 0: none
    double stall_window = 0; // seconds; 0: no stall rule
    // Fewer body bytes than this within the last stall_window (a window sliding with the clock,
    // opened by the answer's head) is a stall.
    qint64 stall_bytes = 0;
    // Seconds from the request until the final answer's head, across all redirects; 0: none. Each
    // hop's waits are limited by the time-out on their own, so a chain of slow hops would add up.
    double head = 0;
};

} // namespace quillet
