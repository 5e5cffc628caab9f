#include "viewer/side_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet {

SideCard::SideCard(const QString& title, const QString& subtitle, const QString& badge, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("sideCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout();
    auto* title_label = new QLabel(title);
    title_label->setObjectName(QStringLiteral("cardTitle"));
    auto* badge_label = new QLabel(badge);
    badge_label->setObjectName(QStringLiteral("cardBadge"));
    top->addWidget(title_label);
    top->addStretch();
    top->addWidget(badge_label);
    layout->addLayout(top);

    auto* subtitle_label = new QLabel(subtitle);
    subtitle_label->setObjectName(QStringLiteral("cardSubtitle"));
    subtitle_label->setWordWrap(true);
    layout->addWidget(subtitle_label);
    layout->addStretch();

    auto* button = new QPushButton(QStringLiteral("Em breve"));
    button->setObjectName(QStringLiteral("ghostButton"));
    button->setEnabled(false);
    layout->addWidget(button);
}

} // namespace quillet
