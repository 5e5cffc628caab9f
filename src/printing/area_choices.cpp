#include "printing/area_choices.h"

#include "app/settings_store.h"

#include <QSettings>
#include <QStringList>
#include <QVariantMap>

namespace quillet {

namespace {

// One value each, holding the printers' names inside it, for the reason rotate_to_fit gives: a
// printer's name may hold the store's separators, and the registry folds case. print_area maps a
// printer to "region", "halves" or "quarters" (absent: the whole page); trim_margins lists the
// printers that trim.
const QString AREA_KEY = QStringLiteral("print_area");
const QString TRIM_KEY = QStringLiteral("trim_margins");

QString area_name(AreaChoice choice)
{
    switch (choice) {
    case AreaChoice::region:
        return QStringLiteral("region");
    case AreaChoice::halves:
        return QStringLiteral("halves");
    case AreaChoice::quarters:
        return QStringLiteral("quarters");
    case AreaChoice::whole:
        break;
    }
    return QString();
}

} // namespace

AreaChoice remembered_area(const QString& printer_name)
{
    const QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    const QString name = settings.value(AREA_KEY).toMap().value(printer_name).toString();
    for (AreaChoice choice : {AreaChoice::region, AreaChoice::halves, AreaChoice::quarters}) {
        if (name == area_name(choice))
            return choice;
    }
    return AreaChoice::whole;
}

bool remembered_trim(const QString& printer_name)
{
    const QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    return settings.value(TRIM_KEY).toStringList().contains(printer_name, Qt::CaseSensitive);
}

void remember_area(const QString& printer_name, AreaChoice choice, bool trim)
{
    QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    QVariantMap areas = settings.value(AREA_KEY).toMap();
    if (choice == AreaChoice::whole)
        areas.remove(printer_name);
    else
        areas.insert(printer_name, area_name(choice));
    if (areas.isEmpty())
        settings.remove(AREA_KEY);
    else
        settings.setValue(AREA_KEY, areas);

    QStringList trimming = settings.value(TRIM_KEY).toStringList();
    if (trimming.contains(printer_name, Qt::CaseSensitive) != trim) {
        if (trim)
            trimming << printer_name;
        else
            trimming.removeAll(printer_name);
    }
    if (trimming.isEmpty())
        settings.remove(TRIM_KEY);
    else
        settings.setValue(TRIM_KEY, trimming);
}

} // namespace quillet
