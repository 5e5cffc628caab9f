#include "update/http_get.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet {

namespace {

bool is_redirect(int status)
{
    return status >= 300 && status < 400;
}

} // namespace

HttpGet::HttpGet(const QUrl& url, double timeout_seconds)
    : timeout_ms_(
          int(std::clamp(std::lround(timeout_seconds * 1000), 1L, long(std::numeric_limits<int>::max()))))
{
    QNetworkRequest request(url);
    // Qt copies raw headers onto each redirected request, so the agent goes with every hop.
    request.setRawHeader("User-Agent", UPDATE_USER_AGENT);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    reply_ = manager_.get(request);
    // Whether the request went out tells "no answer could come" from "the answer went wrong";
    // a redirect or a new connection starts that count again.
    QObject::connect(reply_, &QNetworkReply::socketStartedConnecting, reply_,
                     [this] { request_sent_ = false; });
    QObject::connect(reply_, &QNetworkReply::requestSent, reply_, [this] { request_sent_ = true; });
    // The redirect's own status stays on the reply until the next head replaces it.
    QObject::connect(reply_, &QNetworkReply::redirected, reply_, [this] {
        request_sent_ = false;
        head_pending_ = true;
    });
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, reply_, [this] { head_pending_ = false; });
}

HttpGet::~HttpGet()
{
    if (reply_) {
        reply_->disconnect();
        reply_->abort();
        delete reply_;
    }
}

void HttpGet::wait_once()
{
    // Nothing moves between the caller's check and exec(): the reply's state changes only while
    // this thread processes events. A finished reply emits nothing more, so never wait on one.
    if (reply_->isFinished())
        return;
    QEventLoop loop;
    // Our own clock: Qt's transfer time-out does not cover a redirected request (Qt 6.4).
    QTimer clock;
    clock.setSingleShot(true);
    QObject::connect(&clock, &QTimer::timeout, reply_, [this] {
        timed_out_ = true;
        reply_->abort();
    });
    clock.start(timeout_ms_);
    QObject::connect(reply_, &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
    QObject::connect(reply_, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void HttpGet::wait_for_head()
{
    // A redirect's head also arrives here; only a status that is not followed is final.
    while (!reply_->isFinished() && reply_->bytesAvailable() == 0 && (status() == 0 || is_redirect(status())))
        wait_once();
}

void HttpGet::wait_until_finished()
{
    while (!reply_->isFinished())
        wait_once();
}

QByteArray HttpGet::read_chunk(qint64 max_bytes)
{
    QByteArray chunk;
    while (chunk.size() < max_bytes) {
        if (reply_->bytesAvailable() > 0) {
            chunk += reply_->read(max_bytes - chunk.size());
            continue;
        }
        if (reply_->isFinished())
            break;
        wait_once();
    }
    return chunk;
}

int HttpGet::status() const
{
    return head_pending_ ? 0 : reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString HttpGet::error_description() const
{
    if (timed_out_)
        return QStringLiteral("Tempo esgotado sem resposta / Timed out after %1 s without an answer")
            .arg(timeout_ms_ / 1000.0);
    if (reply_->error() != QNetworkReply::NoError)
        return reply_->errorString();
    return status_description();
}

QString HttpGet::status_description() const
{
    const QString reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return QStringLiteral("HTTP %1 %2").arg(status()).arg(reason).trimmed();
}

qint64 HttpGet::announced_length() const
{
    const QByteArray text = reply_->rawHeader("Content-Length");
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    bool ok = false;
    const qint64 length = text.toLongLong(&ok);
    return ok ? length : std::numeric_limits<qint64>::max();
}

bool HttpGet::discard_body(qint64 max_bytes)
{
    qint64 seen = 0;
    while (seen <= max_bytes) {
        const QByteArray chunk = read_chunk(std::min<qint64>(max_bytes - seen + 1, 65536));
        if (chunk.isEmpty())
            return true;
        seen += chunk.size();
    }
    return reply_->isFinished() && reply_->bytesAvailable() == 0;
}

} // namespace quillet
