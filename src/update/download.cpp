#include "update/download.h"

#include "app/failure.h"
#include "build_config.h"
#include "update/http_get.h"
#include "update/server_text.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

namespace quillet {

namespace {

QString last_component(const QString& path, bool windows)
{
    qsizetype cut = path.lastIndexOf(u'/');
    if (windows)
        cut = std::max(cut, path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

QString too_large_message(qint64 max_bytes)
{
    return QStringLiteral("O instalador passa do tamanho máximo de %1 bytes / The installer is larger than "
                          "the maximum of %1 bytes.")
        .arg(max_bytes);
}

} // namespace

const qint64 MAX_INSTALLER_BYTES = QUILLET_MAX_INSTALLER_BYTES;

DownloadCancelled::DownloadCancelled() : Failure(QStringLiteral("Download cancelado / Download cancelled."))
{
}

void DownloadControl::cancel()
{
    cancel_requested_ = true;
    if (abort_)
        abort_();
}

void DownloadControl::attach(std::function<void()> abort, std::function<qint64()> received)
{
    abort_ = std::move(abort);
    received_ = std::move(received);
}

void DownloadControl::detach()
{
    abort_ = {};
    received_ = {};
}

bool is_plain_file_name(const QString& name)
{
    if (name.isEmpty() || name.size() > UPDATE_FILE_NAME_MAX_CHARS || name.endsWith(u'.') ||
        name.endsWith(u' '))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c))
            return false; // half a character
        if (c < 0x80 && std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos)
            return false;
        if (is_hidden_control(c))
            return false;
    }
    // Windows reads a device name in place of the file whatever follows its first dot, and
    // spaces before that dot do not count.
    QString stem = name.section(u'.', 0, 0);
    while (stem.endsWith(u' '))
        stem.chop(1);
    stem = stem.toUpper();
    static const QStringList devices = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                        QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                        QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(stem))
        return false;
    if (stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT"))) {
        const QChar last = stem[3];
        // COM¹, COM² and COM³ are devices too.
        if ((last >= u'0' && last <= u'9') || last == u'\u00b9' || last == u'\u00b2' || last == u'\u00b3')
            return false;
    }
    return true;
}

QString update_file_name(const QString& download_url, bool windows)
{
    const QString name = last_component(download_url.section(u'?', 0, 0), windows);
    return is_plain_file_name(name) ? name : QStringLiteral("quillet_setup.exe");
}

int download_percent(qint64 bytes_so_far, qint64 total)
{
    if (bytes_so_far <= 0)
        return 0;
    if (bytes_so_far >= total)
        return 100;
    // Below total the quotient is under 100; divide first when the product would overflow.
    if (bytes_so_far <= std::numeric_limits<qint64>::max() / 100)
        return int(bytes_so_far * 100 / total);
    return int(bytes_so_far / (total / 100 + (total % 100 != 0)));
}

QString random_folder_suffix()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(8);
}

QString create_fresh_folder(const QString& prefix, const FolderSuffix& suffix)
{
    // Eight random hex digits rarely collide; a name taken again and again means someone is
    // planting them, and then giving up is right.
    constexpr int tries = 16;
    QString path;
    std::error_code error;
    // The temporary folder itself may be missing; only the new folder must not exist.
    QDir().mkpath(QDir::tempPath());
    for (int attempt = 0; attempt < tries; ++attempt) {
        path = QDir(QDir::tempPath()).filePath(prefix + (suffix ? suffix() : random_folder_suffix()));
        // mkdir / CreateDirectoryW: true only when this call made the folder; a name that exists
        // in any form gives false (with EEXIST for a file or a dangling link).
        error.clear();
        if (std::filesystem::create_directory(std::filesystem::path(path.toStdU16String()), error))
            return path;
        if (error && error != std::errc::file_exists)
            break;
    }
    throw Failure(
        QStringLiteral("Não foi possível criar a pasta / Could not create the folder: ") +
        QDir::toNativeSeparators(path) +
        (error ? QStringLiteral(" (") + QString::fromLocal8Bit(error.message()) + u')' : QString()));
}

void download_file(const QString& url, const QString& destination, const DownloadProgress& progress_cb,
                   double timeout, qint64 max_bytes, const TransferDeadlines& deadlines,
                   DownloadControl* control)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    // Qt would also read file: and qrc: addresses; an installer comes over HTTP only.
    if (scheme != u"http" && scheme != u"https")
        throw Failure(
            QStringLiteral("Endereço não suportado, apenas http e https / Unsupported address, only http "
                           "and https: %1")
                .arg(shown_server_text(url, SERVER_TEXT_MAX_CHARS)));

    if (control && control->cancel_requested())
        throw DownloadCancelled();
    HttpGet get(address, timeout, deadlines);
    if (control)
        control->attach([&get] { get.cancel(); }, [&get] { return get.status() != 0 ? get.received() : 0; });
    const auto detach = qScopeGuard([control] {
        if (control)
            control->detach();
    });
    const auto stop_if_cancelled = [&get] {
        if (get.cancelled())
            throw DownloadCancelled();
    };
    // Bound what Qt holds in memory; the transfer waits while the file catches up.
    get.set_read_buffer_size(4 * DOWNLOAD_CHUNK_BYTES);
    get.wait_for_head();
    stop_if_cancelled();
    const int status = get.status();
    if (status == 0 || status < 200 || status > 299) {
        // A refusal's body is read only so far (Qt holds back the rest once its buffer is full);
        // the library words the refusal once it has ended.
        const bool ended = get.discard_body(64 * 1024);
        stop_if_cancelled();
        if (!ended)
            throw Failure(get.status_description());
        throw Failure(get.error_description());
    }

    const qint64 total = std::max<qint64>(get.announced_length(), 0);
    if (total > max_bytes)
        throw Failure(too_large_message(max_bytes));
    if (control)
        control->set_total(total);

    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Failure(file.errorString());
    qint64 bytes_so_far = 0;
    while (true) {
        const QByteArray chunk = get.read_chunk(DOWNLOAD_CHUNK_BYTES);
        // The progress callback runs the caller's events, where the cancel comes from too.
        if (get.cancelled()) {
            file.close();
            file.remove();
            throw DownloadCancelled();
        }
        if (chunk.isEmpty())
            break;
        // Announced or not, a body never grows past the limit on disk; what came is dropped.
        if (chunk.size() > max_bytes - bytes_so_far) {
            file.close();
            file.remove();
            throw Failure(too_large_message(max_bytes));
        }
        if (file.write(chunk) != chunk.size())
            throw Failure(file.errorString());
        bytes_so_far += chunk.size();
        if (progress_cb)
            progress_cb(bytes_so_far, total);
    }
    // A connection closed by the server ends a body of unknown length; silence past the time-out
    // or a broken transfer fails.
    const QNetworkReply::NetworkError error = get.reply().error();
    if (error != QNetworkReply::NoError && error != QNetworkReply::RemoteHostClosedError)
        throw Failure(get.error_description());
    // An announced length that did not come is a dropped connection, not a smaller installer: kept,
    // the cut-off file would only fail later as a forged one.
    if (bytes_so_far < total) {
        file.close();
        file.remove();
        throw Failure(
            QStringLiteral("A conexão caiu antes do fim do download (%1 de %2 bytes) / The connection "
                           "dropped before the download was complete (%1 of %2 bytes).")
                .arg(bytes_so_far)
                .arg(total));
    }
    if (!file.flush())
        throw Failure(file.errorString());
}

} // namespace quillet
