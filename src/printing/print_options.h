#pragma once

#include <QString>

namespace quillet {

// What the print options dialog hands to the print command.
struct PrintOptions {
    QString printer;
    int copies = 1;
};

} // namespace quillet
