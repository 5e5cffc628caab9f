#pragma once

#include "update/transfer_deadlines.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <deque>

class QNetworkReply;

namespace quillet {

// The agent named on every request of the update client, redirected ones included.
inline constexpr char UPDATE_USER_AGENT[] = "Quillet-Updater/1.0";

// One GET that blocks its caller on the GUI thread without starting threads of ours: each wait
// runs a local event loop, limited by the time-out, so that it bounds each connection attempt and
// each wait for data rather than the request as a whole. Redirects are followed, by a new reply
// for each hop, unless they lower the security; the system proxy settings apply (Qt's default).
// Every clock whose limit a message names is precise: Qt's default coarse timers fire up to 5 %
// early. No content coding is asked for, so a body counts against its caps as it is sent: a small
// compressed answer cannot unpack into gigabytes behind them.
class HttpGet {
public:
    HttpGet(const QUrl& url, double timeout_seconds, const TransferDeadlines& deadlines = {});
    ~HttpGet();
    HttpGet(const HttpGet&) = delete;
    HttpGet& operator=(const HttpGet&) = delete;

    // Waits until the final answer's head has come, or the request has ended.
    void wait_for_head();
    // Reads up to max_bytes of body, waiting as often as needed; shorter only at the end.
    QByteArray read_chunk(qint64 max_bytes);

    // The current hop's reply: another one after each redirect.
    QNetworkReply& reply() const { return *reply_; }
    // Ends the transfer from inside any wait (a dialog's button); the waits return at once.
    void cancel();
    bool cancelled() const { return cancel_requested_; }
    // Body bytes of the current hop that have come so far, read or not.
    qint64 received() const { return reply_progress_; }
    // Bounds what Qt holds in memory for every hop; the transfer waits while the caller catches up.
    void set_read_buffer_size(qint64 bytes);
    // HTTP status of the current hop's head, 0 while none has come.
    int status() const;
    // True once the current request (after the last redirect) has been written to its server, or
    // its head has come, or that same server has answered an earlier request of the chain (with a
    // redirect): a server that answered was reached, whenever Qt reports the write of a request.
    bool server_reached() const;
    // The library's description of the failure (or ours, for a time-out or a passed deadline), or of
    // an unsuccessful status without one.
    QString error_description() const;
    // "HTTP <status> <reason>" of the latest head.
    QString status_description() const;
    // The latest head's Content-Length when it is all digits (saturated at the largest qint64),
    // else -1.
    qint64 announced_length() const;
    // Reads and drops the body until the request ends or more than max_bytes have come; true
    // when it ended.
    bool discard_body(qint64 max_bytes);

private:
    enum class Ending {
        none,
        timed_out,
        head_deadline,
        overall_deadline,
        stalled,
        redirect_refused,
        cancelled
    };

    void start_hop(const QUrl& url);
    void on_head();
    void wait_once();
    void give_up(Ending why);
    void count_body_bytes(qint64 received);
    void open_stall_window();

    QNetworkAccessManager manager_;
    QPointer<QNetworkReply> reply_;
    int timeout_ms_;
    TransferDeadlines deadlines_;
    QTimer overall_clock_;
    QTimer stall_clock_;
    QTimer head_clock_;
    QElapsedTimer since_start_;
    qint64 body_bytes_ = 0;     // of every request so far, redirects included
    qint64 reply_progress_ = 0; // the current hop's own count
    qint64 read_buffer_size_ = 0;
    int redirects_left_ = 50; // Qt's own limit
    QString refusal_;         // why a redirect was not followed
    QPointer<QEventLoop> waiting_;
    // Arrivals of the final answer's body that may still count for the stall window: time since
    // the start in ms, and body_bytes_ after the arrival. The head is the first, with no bytes.
    struct Arrival {
        qint64 at_ms;
        qint64 bytes;
    };
    std::deque<Arrival> arrivals_;
    bool body_started_ = false; // the final answer's head has come
    bool cancel_requested_ = false;
    bool request_sent_ = false;
    QUrl current_url_;             // of the current request, after the last redirect
    QStringList answered_servers_; // scheme://host:port of every server that sent a redirect
    Ending ending_ = Ending::none;
};

} // namespace quillet
