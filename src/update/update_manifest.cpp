#include "update/update_manifest.h"

#include "update/http_get.h"
#include "update/json_members.h"
#include "update/server_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QStringDecoder>

namespace quillet {

const QString INVALID_MANIFEST_MESSAGE = QStringLiteral(
    "O arquivo de atualização retornou um formato inválido / The update file returned an invalid format.");

namespace {

constexpr qint64 MANIFEST_READ_BYTES = 16384;

QString manifest_too_large_message()
{
    return QStringLiteral("O arquivo de atualização é grande demais (mais de %1 bytes) / The update file is "
                          "too large (over %1 bytes).")
        .arg(MANIFEST_MAX_BYTES);
}

// The charset parameter of a Content-Type value, unquoted; empty when there is none.
QByteArray charset_of(const QByteArray& content_type)
{
    const QList<QByteArray> parts = content_type.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// Qt's reader only takes an array or an object at the top, but a lone number, string or literal
// is JSON too, and for a manifest it is the wrong format rather than unreadable text.
bool is_lone_json_scalar(const QByteArray& utf8)
{
    QJsonParseError error;
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + utf8 + ']', &error);
    return error.error == QJsonParseError::NoError && wrapped.array().size() == 1;
}

} // namespace

UpdateManifest parse_update_manifest(const QString& text)
{
    // Qt's reader skips a leading byte-order mark that a strict JSON reader refuses.
    if (text.startsWith(QChar(0xFEFF))) {
        QJsonParseError error;
        error.error = QJsonParseError::IllegalValue;
        error.offset = 0;
        throw UpdateManifestFailure(error.errorString());
    }
    const QByteArray utf8 = text.toUtf8();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError) {
        if (is_lone_json_scalar(utf8))
            throw UpdateManifestFailure(INVALID_MANIFEST_MESSAGE);
        throw UpdateManifestFailure(error.errorString());
    }
    if (!document.isObject())
        throw UpdateManifestFailure(INVALID_MANIFEST_MESSAGE);
    return {document.object(), top_level_member_sources(text)};
}

UpdateManifest read_update_manifest(const QByteArray& body, const QByteArray& content_type)
{
    const QByteArray charset = charset_of(content_type);
    // Keep an initial byte-order mark in the text, so that the JSON check sees it.
    const auto flags = QStringDecoder::Flag::ConvertInitialBom;
    QStringDecoder decoder = charset.isEmpty() ? QStringDecoder(QStringDecoder::Utf8, flags)
                                               : QStringDecoder(charset.constData(), flags);
    if (!decoder.isValid())
        throw UpdateManifestFailure(
            QStringLiteral("Codificação de texto desconhecida / Unknown text encoding: %1")
                .arg(shown_server_text(QString::fromLatin1(charset), SERVER_WORD_MAX_CHARS)));
    const QString text = decoder.decode(body);
    return parse_update_manifest(text);
}

UpdateManifest fetch_update_info(double timeout, const QString& url, double deadline)
{
    HttpGet get(QUrl(url), timeout, TransferDeadlines{deadline, 0, 0});
    // Qt would otherwise keep reading whatever the server sends, however much, into memory.
    get.set_read_buffer_size(MANIFEST_READ_BYTES);
    get.wait_for_head();

    const int status = get.status();
    if (status != 0 && (status < 200 || status > 299)) {
        // A refusal's body is read only so far; the library words the refusal once it has ended.
        if (!get.discard_body(MANIFEST_MAX_BYTES))
            throw UpdateReachFailure(get.status_description());
        throw UpdateReachFailure(get.error_description());
    }
    if (status != 0 && get.announced_length() > MANIFEST_MAX_BYTES)
        throw UpdateManifestFailure(manifest_too_large_message());
    QByteArray body;
    while (true) {
        const QByteArray chunk = get.read_chunk(MANIFEST_READ_BYTES);
        if (chunk.isEmpty())
            break;
        body += chunk;
        if (body.size() > MANIFEST_MAX_BYTES)
            throw UpdateManifestFailure(manifest_too_large_message());
    }
    if (get.reply().error() != QNetworkReply::NoError) {
        if (get.server_reached())
            throw UpdateManifestFailure(get.error_description());
        throw UpdateReachFailure(get.error_description());
    }
    return read_update_manifest(body, get.reply().rawHeader("Content-Type"));
}

QString manifest_text(const UpdateManifest& manifest, const QString& member)
{
    const auto found = manifest.object.constFind(member);
    if (found == manifest.object.constEnd())
        return {};
    const QJsonValue value = *found;
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().trimmed();
    case QJsonValue::Double:
        return json_number_text(manifest.member_sources.value(member).trimmed());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

bool manifest_flag(const UpdateManifest& manifest, const QString& member)
{
    const QJsonValue value = manifest.object.value(member);
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
        return !value.toArray().isEmpty();
    case QJsonValue::Object:
        return !value.toObject().isEmpty();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return false;
}

} // namespace quillet
