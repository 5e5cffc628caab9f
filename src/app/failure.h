#pragma once

#include <QString>

#include <stdexcept>

namespace quillet {

// A failure that carries the complete text to show the user. The command the user started
// catches it and shows exactly one box. Its kind is for code that must tell failures apart.
class Failure : public std::runtime_error {
public:
    enum class Kind {
        other,
        out_of_memory,
        missing_page, // a page the document counts is not in its page tree
    };

    explicit Failure(const QString& message, Kind kind = Kind::other)
        : std::runtime_error(message.toStdString()), message_(message), kind_(kind)
    {
    }
    const QString& message() const { return message_; }
    Kind kind() const { return kind_; }

private:
    QString message_;
    Kind kind_;
};

} // namespace quillet
