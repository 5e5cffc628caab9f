#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace quillet::test {

// Points QSettings (user scope, native format) at a fresh folder so that no test reads or
// writes a user's settings. Call before the first QSettings is made; returns that folder. On
// Windows, where the native store is the registry, it empties Quillet's store instead, and only
// under Wine.
QString use_temporary_settings();

// A folder of its own for each call, removed when the test program ends.
QString make_temp_dir();

// Makes folder the system temporary folder of this process (QDir::tempPath()) and of the programs
// it starts: TMPDIR on Linux, TMP and TEMP on Windows.
void use_temporary_folder(const QString& folder);
void use_temporary_folder(QProcessEnvironment& environment, const QString& folder);

} // namespace quillet::test
