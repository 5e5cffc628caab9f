#pragma once

// Windows only: counts the bytes of pixels that GDI's bitmap calls carry to a printer's device
// context, whoever makes them (Qt's print engine, the print job), by patching the calls into the
// import tables of the modules that make them.
#include <cstdint>

namespace quillet::bench {

// Routes StretchDIBits, SetDIBitsToDevice, StretchBlt and BitBlt of this program and of Qt's print
// support DLL through counters. False when a module's imports cannot be patched.
bool count_device_bytes();

// The source bitmap bytes those calls have sent to printer device contexts so far, as stored in a
// device-independent bitmap (rows padded to 4 bytes) at the bitmap's own depth.
std::int64_t device_bytes_sent();

// The same, of bitmaps of bits_per_pixel (1, 8, 24 or 32) only.
std::int64_t device_bytes_sent_at(int bits_per_pixel);

} // namespace quillet::bench
