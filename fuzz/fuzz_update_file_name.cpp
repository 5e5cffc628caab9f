// The installer's file name from a download address, as given by the manifest. The first byte
// chooses the Windows rules. Whatever the address, the name is one that Windows reads as a plain
// file inside the update folder, on every system: checked here rule by rule, apart from the code.
#include "update/download.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

using namespace quillet;

namespace {

bool windows_would_take_it_for_a_file_in_the_folder(const QString& name)
{
    if (name.isEmpty() || name.size() > UPDATE_FILE_NAME_MAX_CHARS || name.endsWith(u'.') ||
        name.endsWith(u' '))
        return false;
    for (const QChar c : QStringLiteral("<>:\"/\\|?*"))
        if (name.contains(c))
            return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isLowSurrogate() && (i == 0 || !name[i - 1].isHighSurrogate()))
            return false;
        if (c.isHighSurrogate() && (i + 1 == name.size() || !name[i + 1].isLowSurrogate()))
            return false;
    }
    for (const char32_t c : name.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            return false;
    }
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' '))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList devices = [] {
        QStringList list = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
        for (const QString& port : {QStringLiteral("COM"), QStringLiteral("LPT")}) {
            for (const QChar digit : QStringLiteral("0123456789\u00b9\u00b2\u00b3"))
                list << port + digit;
        }
        return list;
    }();
    return !devices.contains(stem);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool windows = data[0] & 1;
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString name = update_file_name(url, windows);
    if (!windows_would_take_it_for_a_file_in_the_folder(name) || !is_plain_file_name(name))
        std::abort();
    // A refused name always falls back to the default (the query never reaches the name: '?' is
    // one of the characters Windows refuses, checked above).
    const QString last = url.section(u'?', 0, 0).section(u'/', -1);
    if (!windows && name != last && name != u"quillet_setup.exe")
        std::abort();
    return 0;
}
