#include "update/updater_result.h"

#include "app/settings_store.h"
#include "platform/small_file.h"
#include "updater/contract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringDecoder>

namespace quillet {

namespace {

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
    if (status == updater::INSTALLER_NOT_NEWER)
        return QStringLiteral(
            "o instalador não era mais recente que o programa instalado / the installer was "
            "not newer than the installed program");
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
    const QString status_key = QString::fromLatin1(updater::RESULT_STATUS_KEY);
    const QString log_key = QString::fromLatin1(updater::RESULT_LOG_KEY);
    if (lines.size() != 2 || !lines[0].startsWith(status_key) || !lines[1].startsWith(log_key))
        return std::nullopt;
    const std::optional<qint64> status = decimal(QStringView(lines[0]).mid(status_key.size()));
    if (!status)
        return std::nullopt;
    // The path itself is never shown: only whether there is one.
    return UpdaterResult{*status, lines[1].size() > log_key.size()};
}

std::optional<UpdaterResult> take_updater_result(const QString& folder)
{
    const std::string_view name = updater::RESULT_FILE_NAME;
    const QString path = QDir(folder).filePath(QString::fromLatin1(name.data(), qsizetype(name.size())));
    const std::optional<std::string> bytes = platform::read_small_regular_file(
        QDir::toNativeSeparators(path).toStdString(), UPDATER_RESULT_MAX_BYTES);
    // Read once: the next start must not tell of the same update again. What cannot be removed
    // (another user's file in a shared temporary folder, a read-only one) would be told of at
    // every start, and it is nobody's result of ours.
    const QFileInfo info(path);
    if (info.isFile() && !info.isSymLink() && !QFile::remove(path))
        return std::nullopt;
    if (!bytes)
        return std::nullopt;
    return parse_updater_result(QByteArray(bytes->data(), qsizetype(bytes->size())));
}

namespace {

QString log_path(const QString& folder)
{
    const std::string_view name = updater::LOG_FILE_NAME;
    return QDir::toNativeSeparators(
        QDir(folder).filePath(QString::fromLatin1(name.data(), qsizetype(name.size()))));
}

} // namespace

QString updater_result_text(const UpdaterResult& result, const QString& folder)
{
    if (result.status == 0)
        return {};
    const QString log = log_path(folder);
    const QString where =
        result.log_written
            ? QStringLiteral("Registro / Log:\n") + log
            : QStringLiteral(
                  "O atualizador não conseguiu gravar o registro / The updater could not write its "
                  "log:\n") +
                  log;
    return QStringLiteral("A atualização anterior não foi concluída / The previous update did not "
                          "complete.\n\nCódigo / Status: %1 (%2)\n\n%3")
        .arg(result.status)
        .arg(status_meaning(result.status), where);
}

void remember_handoff(const QDateTime& when)
{
    QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    settings.setValue(QLatin1String(HANDOFF_SETTINGS_KEY), when.toUTC().toString(Qt::ISODateWithMs));
}

QString last_update_report(const QString& folder, const QDateTime& now)
{
    const std::optional<UpdaterResult> result = take_updater_result(folder);
    QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    const QString key = QLatin1String(HANDOFF_SETTINGS_KEY);
    if (result) {
        settings.remove(key);
        return updater_result_text(*result, folder);
    }
    if (!settings.contains(key))
        return {};
    const QDateTime handed_off = QDateTime::fromString(settings.value(key).toString(), Qt::ISODateWithMs);
    // An unreadable time is nobody's hand-off; one that is still young may yet bring its result.
    if (handed_off.isValid() && handed_off.msecsTo(now) <= updater::UPDATER_LONGEST_RUN_MS)
        return {};
    settings.remove(key);
    if (!handed_off.isValid())
        return {};
    return QStringLiteral(
               "A atualização iniciada em %1 não terminou: o atualizador não deixou resultado. Pode "
               "haver outro atualizador em execução, ou ele foi interrompido. / The update started "
               "on %1 did not finish: the updater left no result. Another updater may be running, "
               "or it was stopped.\n\nRegistro / Log:\n%2")
        .arg(handed_off.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), log_path(folder));
}

} // namespace quillet
