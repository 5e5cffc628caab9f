#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace quillet::test {

// What one connection of the test server does after it has read a request, step by step.
class ServerScript {
public:
    ServerScript& send(const QByteArray& bytes);
    // Waits until the test calls ScriptedHttpServer::release(), so the client is caught mid-way.
    ServerScript& hold();
    // Says nothing more and keeps the connection open (the client's time-out ends it).
    ServerScript& silence();
    // Sends piece count times, each as the client takes the last, so that a large body never
    // sits whole in the server's memory.
    ServerScript& stream(const QByteArray& piece, qint64 count);
    // Pauses for ms on a precise clock, then goes on by itself.
    ServerScript& wait(int ms);
    // Without silence() the connection is closed once the last step is done.

    struct Step {
        enum Kind { Send, Hold, Silence, Stream, Wait } kind;
        QByteArray bytes;
        qint64 count = 0;
    };
    QList<Step> steps;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// "HTTP/1.1 <status> <reason>" with the headers, ready for a body.
QByteArray http_head(int status, const HeaderList& headers);
// A whole answer with Content-Type, Content-Length and Connection: close.
QByteArray http_answer(int status, const QByteArray& body,
                       const QByteArray& content_type = "application/json");
ServerScript answer(int status, const QByteArray& body, const QByteArray& content_type = "application/json");
ServerScript redirect(const QString& location);
// The head, then the body piece by piece, each piece held until the next release(): with
// release_every() a server that drips its answer.
ServerScript dripped(const QByteArray& head, const QByteArray& body, qsizetype piece);
// An installer-like body of size bytes whose pattern does not repeat at any short period, so that
// a lost, doubled or shifted piece shows in a byte-for-byte comparison.
QByteArray installer_bytes(qsizetype size);
// data as a gzip member (RFC 1952), for answers sent with Content-Encoding: gzip.
QByteArray gzip_bytes(const QByteArray& data);

struct ReceivedRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
};

// A real HTTP/1.1 server on 127.0.0.1 with an ephemeral port, answering each request with the next
// script queued for its path (query left out). Runs on the test's thread: it answers whenever that
// thread processes events, which the client's waits do.
class ScriptedHttpServer : public QTcpServer {
    Q_OBJECT

public:
    ScriptedHttpServer();
    ~ScriptedHttpServer() override;

    QString url(const QString& path) const;
    void on(const QString& path, const ServerScript& script);
    // Lets every connection that is holding go on.
    void release();
    // Calls release() every interval_ms from now on, while the test's thread processes events.
    void release_every(int interval_ms);
    int holding() const;

    const QList<ReceivedRequest>& requests() const { return requests_; }
    QStringList requested_paths() const;

    // A port on 127.0.0.1 that refuses connections (bound once, then closed).
    static quint16 refused_port();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection {
        QTcpSocket* socket = nullptr;
        QByteArray buffer = {};
        ServerScript script = {};
        bool started = false;
        bool holding = false;
        int next = 0;
        qint64 streamed = 0; // pieces of the current Stream step sent so far
    };
    void read_request(Connection& connection);
    void run(Connection& connection);

    QTimer release_clock_;
    QMap<QTcpSocket*, Connection> connections_;
    QHash<QString, QList<ServerScript>> scripts_;
    QList<ReceivedRequest> requests_;
};

} // namespace quillet::test

Q_DECLARE_METATYPE(quillet::test::ServerScript)
