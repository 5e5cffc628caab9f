#include "viewer/style_sheet.h"

namespace quillet {

QString app_style_sheet()
{
    // Later rules win over earlier ones of equal specificity, so the order matters.
    return QStringLiteral(R"(
QMainWindow { background: #eef2f7; }
QToolBar { spacing: 8px; padding: 10px; background: rgba(255,255,255,0.94); border: 0; border-bottom: 1px solid #d9e0ea; }
QLabel { color: #1f2937; }
QLabel#appTitle { font-size: 25px; font-weight: 800; color: #0f172a; }
QLabel#sectionTitle { font-size: 15px; font-weight: 700; color: #0f172a; }
QLabel#panelHint, QLabel#cardSubtitle { color: #667085; font-size: 12px; }
QLabel#fieldError { color: #b42318; font-size: 12px; }
QListWidget, QTabWidget::pane, QFrame#sideCard { background: white; border: 1px solid #d9e0ea; border-radius: 16px; }
QListWidget { padding: 6px; }
QListWidget::item { padding: 10px 12px; border-radius: 10px; margin: 2px 0; }
QListWidget::item:selected { background: #e8f0fe; color: #0f172a; }
QTabBar::tab { background: #f8fafc; border: 1px solid #d9e0ea; padding: 9px 12px; margin-right: 4px; border-top-left-radius: 10px; border-top-right-radius: 10px; }
QTabBar::tab:selected { background: white; }
QLabel#cardTitle { font-size: 14px; font-weight: 700; color: #0f172a; }
QLabel#cardBadge { font-size: 11px; font-weight: 700; color: #1d4ed8; background: #dbeafe; padding: 4px 8px; border-radius: 999px; }
QPushButton { min-height: 42px; border-radius: 12px; border: 1px solid #cfd8e3; background: white; padding: 8px 12px; font-weight: 700; }
QPushButton:hover { background: #f8fafc; }
QPushButton#primaryButton { background: #2563eb; color: white; border: 1px solid #2563eb; }
QPushButton#primaryButton:hover { background: #1d4ed8; }
QPushButton#accentButton { background: #00A859; color: white; border: 1px solid #00A859; }
QPushButton#accentButton:hover { background: #00964F; }
QPushButton#primaryButton:disabled { background: #a9c1f5; color: #eef3fd; border: 1px solid #a9c1f5; }
QPushButton#accentButton:disabled { background: #9fd9bd; color: #effaf4; border: 1px solid #9fd9bd; }
QPushButton#ghostButton { color: #94a3b8; }
QPushButton#gearButton { background: #C7EAFB; color: #0f172a; border: 1px solid #cfd8e3; }
QPushButton#gearButton:hover { background: #eef2f7; }
QComboBox, QSpinBox, QLineEdit { min-height: 30px; border-radius: 8px; border: 1px solid #cfd8e3; background: white; padding: 4px 8px; }
QSpinBox::up-button, QSpinBox::down-button { width: 16px; }
QComboBox QAbstractItemView { selection-background-color: #e8f0fe; selection-color: #0f172a; }
)");
}

} // namespace quillet
