#pragma once

#include <QtGlobal>

namespace quillet {

// Limits on a transfer as a whole, beside the time-out of each wait, which a server that sends a
// byte now and then never reaches.
struct TransferDeadlines {
    double overall = 0;      // seconds from the request until the body has ended; 0: none
    double stall_window = 0; // seconds; 0: no stall rule
    qint64 stall_bytes = 0;  // fewer body bytes than this within stall_window, from the head on, is a stall
};

} // namespace quillet
