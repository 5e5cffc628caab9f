#include "update/updater_result.h"

#include "updater/command_line.h"
#include "updater/process_control.h"
#include "updater/result_file.h"
#include "updater/run_sequence.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace quillet {

namespace {

// Two short lines; anything much longer is not the updater's.
constexpr qint64 RESULT_MAX_BYTES = 65536;

std::optional<qint64> decimal(QStringView text)
{
    const qsizetype sign = text.startsWith(u'-') ? 1 : 0;
    if (text.size() == sign || text.size() > 20)
        return std::nullopt;
    for (qsizetype i = sign; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// What the updater's own statuses mean. The installer's status is passed on unchanged and may be
// any of these numbers too; only the log tells them apart.
QString status_meaning(qint64 status)
{
    if (status == updater::FATAL_ERROR_STATUS)
        return QStringLiteral("erro inesperado do atualizador / unexpected updater error");
    if (status == updater::INSTALLER_MISSING_STATUS || status == updater::USAGE_ERROR_STATUS)
        return QStringLiteral(
            "o instalador não foi encontrado ou o atualizador recebeu argumentos inválidos / "
            "the installer was not found or the updater was given invalid arguments");
    if (status == updater::STILL_RUNNING_STATUS)
        return QStringLiteral(
            "o Quillet continuou aberto mesmo depois de fechado à força / Quillet was still "
            "running after it was closed by force");
    if (status == updater::INSTALLER_TIMED_OUT)
        return QStringLiteral("o instalador excedeu o tempo limite / the installer exceeded its time limit");
    if (status == updater::INSTALLER_REJECTED)
        return QStringLiteral("a assinatura do instalador não foi confirmada antes de executá-lo / the "
                              "installer's signature did not verify before it was run");
    if (status == updater::ALREADY_RUNNING_STATUS)
        return QStringLiteral(
            "outra atualização já estava em andamento / another update was already running");
    if (status == updater::INSTALLER_NOT_STARTED)
        return QStringLiteral("o instalador não pôde ser executado / the installer could not be run");
    return QStringLiteral("código de saída do instalador / the installer's exit status");
}

} // namespace

std::optional<UpdaterResult> parse_updater_result(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    text.remove(u'\r');
    if (text.endsWith(u'\n'))
        text.chop(1);
    const QStringList lines = text.split(u'\n');
    if (lines.size() != 2 || !lines[0].startsWith(u"status=") || !lines[1].startsWith(u"log="))
        return std::nullopt;
    const std::optional<qint64> status = decimal(QStringView(lines[0]).mid(7));
    if (!status)
        return std::nullopt;
    const QString log = lines[1].mid(4);
    // A path holds no control characters nor line breaks; one that does would forge box lines.
    for (const QChar c : log) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return std::nullopt;
    }
    return UpdaterResult{*status, log};
}

std::optional<UpdaterResult> take_updater_result(const QString& folder)
{
    const std::string_view name = updater::RESULT_FILE_NAME;
    QFile file(QDir(folder).filePath(QString::fromLatin1(name.data(), qsizetype(name.size()))));
    if (!file.exists())
        return std::nullopt;
    std::optional<UpdaterResult> result;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.read(RESULT_MAX_BYTES + 1);
        if (bytes.size() <= RESULT_MAX_BYTES)
            result = parse_updater_result(bytes);
        file.close();
    }
    // Read once: the next start must not tell of the same update again.
    file.remove();
    return result;
}

QString updater_result_text(const UpdaterResult& result)
{
    if (result.status == 0)
        return {};
    const QString log = result.log_path.isEmpty() ? QStringLiteral("(nenhum / none)")
                                                  : QDir::toNativeSeparators(result.log_path);
    return QStringLiteral("A atualização anterior não foi concluída / The previous update did not "
                          "complete.\n\nCódigo / Status: %1 (%2)\n\nRegistro / Log:\n%3")
        .arg(result.status)
        .arg(status_meaning(result.status), log);
}

} // namespace quillet
