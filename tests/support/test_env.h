#pragma once

#include <QString>

namespace quillet::test {

// Points QSettings (user scope, native format) at a fresh folder so that no test reads or
// writes a user's settings. Call before the first QSettings is made; returns that folder.
QString use_temporary_settings();

// A folder of its own for each call, removed when the test program ends.
QString make_temp_dir();

} // namespace quillet::test
