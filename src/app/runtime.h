#pragma once

#include <QString>

namespace quillet {

// True in the installed build, false when running from the source tree.
bool is_packaged_mode();

// Absolute, links resolved: the executable's folder when packaged, the folder of main.cpp otherwise.
QString get_runtime_base_dir();
// Absolute, links resolved: the running executable when packaged, main.cpp otherwise.
QString get_main_executable_path();
// Absolute, with links resolved where the path exists.
QString resolved(const QString& path);
// Joins the resource base folder and relative_path; does not check that the result exists.
QString resource_path(const QString& relative_path);

} // namespace quillet
