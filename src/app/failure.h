#pragma once

#include <QString>

#include <stdexcept>

namespace quillet {

// A failure that carries the complete text to show the user. The command the user started
// catches it and shows exactly one box.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

} // namespace quillet
