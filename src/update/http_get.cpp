#include "update/http_get.h"

#include "update/server_text.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillet {

namespace {

int milliseconds(double seconds)
{
    return int(std::clamp(std::lround(seconds * 1000), 1L, long(std::numeric_limits<int>::max())));
}

// "45 s", or in whole minutes from two minutes on.
QString duration_text(double seconds)
{
    if (seconds < 120)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min").arg(std::lround(seconds / 60));
}

// The server a URL names: a redirect to another port or host is another server.
QString server_of(const QUrl& url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString();
}

} // namespace

HttpGet::HttpGet(const QUrl& url, double timeout_seconds, const TransferDeadlines& deadlines)
    : timeout_ms_(milliseconds(timeout_seconds)), deadlines_(deadlines)
{
    // The deadlines run on clocks of their own: each wait's time-out starts again with every byte,
    // so a server that drips the answer would otherwise hold the caller's modal dialog for ever.
    since_start_.start();
    for (QTimer* clock : {&overall_clock_, &stall_clock_, &head_clock_}) {
        clock->setSingleShot(true);
        clock->setTimerType(Qt::PreciseTimer);
    }
    QObject::connect(&overall_clock_, &QTimer::timeout, &overall_clock_,
                     [this] { give_up(Ending::overall_deadline); });
    QObject::connect(&stall_clock_, &QTimer::timeout, &stall_clock_, [this] { give_up(Ending::stalled); });
    QObject::connect(&head_clock_, &QTimer::timeout, &head_clock_,
                     [this] { give_up(Ending::head_deadline); });
    if (deadlines_.overall > 0)
        overall_clock_.start(milliseconds(deadlines_.overall));
    if (deadlines_.head > 0)
        head_clock_.start(milliseconds(deadlines_.head));
    start_hop(url);
}

// Each hop is a reply of its own, never Qt's redirect inside one reply: when a server closes the
// connection right after a redirect, Qt can send the first request again and feed that answer into
// the redirected reply as well (seen under Wine on a loaded machine), mixing two bodies.
void HttpGet::start_hop(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", UPDATE_USER_AGENT);
    // Qt unpacks only what it asked for itself; an installer or a manifest gains nothing from it.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    current_url_ = url;
    request_sent_ = false;
    reply_progress_ = 0;
    reply_ = manager_.get(request);
    if (read_buffer_size_ > 0)
        reply_->setReadBufferSize(read_buffer_size_);
    // Whether the request went out tells "no answer could come" from "the answer went wrong";
    // a new connection starts that count again.
    QObject::connect(reply_, &QNetworkReply::socketStartedConnecting, reply_,
                     [this] { request_sent_ = false; });
    QObject::connect(reply_, &QNetworkReply::requestSent, reply_, [this] { request_sent_ = true; });
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, reply_, [this] { on_head(); });
    QObject::connect(reply_, &QNetworkReply::finished, reply_, [this] {
        overall_clock_.stop();
        stall_clock_.stop();
        head_clock_.stop();
    });
    QObject::connect(reply_, &QNetworkReply::downloadProgress, reply_,
                     [this](qint64 received, qint64) { count_body_bytes(received); });
}

void HttpGet::on_head()
{
    const int code = status();
    // The statuses Qt itself follows; any other is the answer.
    if (code != 301 && code != 302 && code != 303 && code != 305 && code != 307 && code != 308) {
        head_clock_.stop();
        // Qt may tell of the same head again; the window opens once.
        if (deadlines_.stall_window > 0 && !body_started_)
            open_stall_window();
        return;
    }
    // The refusals in Qt's words, as when Qt followed redirects itself, but for an address that is
    // not one (a port past 65535, a bad host), where Qt's words would blame the scheme.
    const QByteArray location_text = reply_->rawHeader("Location");
    const QUrl location = QUrl::fromEncoded(location_text);
    const QUrl target = current_url_.resolved(location);
    const QString scheme = target.scheme().toLower();
    const bool web_scheme = scheme == u"http" || scheme == u"https";
    if (!location_text.trimmed().isEmpty() && (!location.isValid() || !target.isValid()) &&
        (web_scheme || location.scheme().isEmpty()))
        refusal_ =
            QStringLiteral("O endereço de redirecionamento é inválido / The redirect address is invalid");
    else if (!location.isValid() || location.isEmpty() || !web_scheme)
        refusal_ = QStringLiteral("Unknown protocol specified");
    else if (redirects_left_ <= 0)
        refusal_ = QStringLiteral("Too many redirects");
    else if (current_url_.scheme().toLower() == u"https" && scheme == u"http")
        refusal_ = QStringLiteral("Insecure redirect");
    if (!refusal_.isEmpty()) {
        give_up(Ending::redirect_refused);
        return;
    }
    --redirects_left_;
    answered_servers_ << server_of(current_url_);
    QNetworkReply* const done = reply_;
    done->disconnect();
    done->abort();
    done->deleteLater();
    start_hop(target);
    // The wait in progress listened to the reply that has just gone.
    if (waiting_)
        waiting_->quit();
}

void HttpGet::set_read_buffer_size(qint64 bytes)
{
    read_buffer_size_ = bytes;
    reply_->setReadBufferSize(bytes);
}

void HttpGet::cancel()
{
    cancel_requested_ = true;
    give_up(Ending::cancelled);
}

void HttpGet::give_up(Ending why)
{
    if (reply_->isFinished())
        return;
    ending_ = why;
    reply_->abort();
}

void HttpGet::open_stall_window()
{
    // The window opens with the answer's head: before it, the time-out of the wait applies.
    body_started_ = true;
    arrivals_.assign(1, Arrival{since_start_.elapsed(), body_bytes_});
    stall_clock_.start(milliseconds(deadlines_.stall_window) + 1);
}

void HttpGet::count_body_bytes(qint64 received)
{
    const qint64 added = std::max<qint64>(received - reply_progress_, 0);
    body_bytes_ += added;
    reply_progress_ = received;
    if (!body_started_ || added == 0)
        return;
    // The stall comes once every arrival that leaves fewer than stall_bytes after it has fallen out
    // of the window (the head counts as an arrival of nothing). Arrivals with at least that much
    // after them never matter again.
    arrivals_.push_back(Arrival{since_start_.elapsed(), body_bytes_});
    while (arrivals_.front().bytes <= body_bytes_ - deadlines_.stall_bytes)
        arrivals_.pop_front();
    const qint64 due = arrivals_.front().at_ms + milliseconds(deadlines_.stall_window) + 1;
    stall_clock_.start(
        int(std::clamp<qint64>(due - since_start_.elapsed(), 0, std::numeric_limits<int>::max())));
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
    waiting_ = &loop;
    // Our own clock, for every hop alike.
    QTimer clock;
    clock.setSingleShot(true);
    clock.setTimerType(Qt::PreciseTimer);
    QObject::connect(&clock, &QTimer::timeout, &clock, [this] { give_up(Ending::timed_out); });
    clock.start(timeout_ms_);
    QObject::connect(reply_, &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
    QObject::connect(reply_, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void HttpGet::wait_for_head()
{
    // A redirect's head starts the next hop, whose status is 0 again until its head comes.
    while (!reply_->isFinished() && reply_->bytesAvailable() == 0 && status() == 0)
        wait_once();
}

QByteArray HttpGet::read_chunk(qint64 max_bytes)
{
    QByteArray chunk;
    while (chunk.size() < max_bytes) {
        // An aborted reply is closed but may still count bytes it holds (seen under Wine when a
        // deadline ends a dripping body): reading them fails, so only an open one is read.
        if (reply_->isOpen() && reply_->bytesAvailable() > 0) {
            const QByteArray piece = reply_->read(max_bytes - chunk.size());
            if (!piece.isEmpty()) {
                chunk += piece;
                continue;
            }
        }
        if (reply_->isFinished() || !reply_->isOpen())
            break;
        wait_once();
    }
    return chunk;
}

bool HttpGet::server_reached() const
{
    // An answer's head shows it even where Qt tells of the request only after the answer (seen on
    // Windows, when the answer and the close come at once).
    return request_sent_ || status() != 0 || answered_servers_.contains(server_of(current_url_));
}

int HttpGet::status() const
{
    return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString HttpGet::error_description() const
{
    switch (ending_) {
    case Ending::timed_out:
        return QStringLiteral("Tempo esgotado sem resposta / Timed out after %1 s without an answer")
            .arg(timeout_ms_ / 1000.0);
    case Ending::head_deadline:
        return QStringLiteral("Tempo esgotado sem resposta / Timed out after %1 s without an answer")
            .arg(deadlines_.head);
    case Ending::cancelled:
        return QStringLiteral("Download cancelado / Download cancelled.");
    case Ending::overall_deadline:
        return QStringLiteral(
                   "A resposta não chegou inteira no tempo máximo de %1 / The answer did not arrive "
                   "whole within the time limit of %1")
            .arg(duration_text(deadlines_.overall));
    case Ending::stalled:
        return QStringLiteral(
                   "A transferência parou: menos de %1 bytes chegaram em %2 / The transfer stalled: "
                   "fewer than %1 bytes arrived in %2")
            .arg(deadlines_.stall_bytes)
            .arg(duration_text(deadlines_.stall_window));
    case Ending::redirect_refused:
        return refusal_;
    case Ending::none:
        break;
    }
    // The library's words quote the server's: its reason phrase, a redirect's address.
    if (reply_->error() != QNetworkReply::NoError)
        return shown_server_text(reply_->errorString(), SERVER_TEXT_MAX_CHARS);
    return status_description();
}

QString HttpGet::status_description() const
{
    const QString reason = shown_server_text(
        reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), SERVER_WORD_MAX_CHARS);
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
