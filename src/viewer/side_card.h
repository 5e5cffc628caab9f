#pragma once

#include <QFrame>
#include <QString>

namespace quillet {

// A placeholder card for the right panel; it does nothing yet.
class SideCard : public QFrame {
    Q_OBJECT

public:
    SideCard(const QString& title, const QString& subtitle,
             const QString& badge = QStringLiteral("Reservado"), QWidget* parent = nullptr);
};

} // namespace quillet
