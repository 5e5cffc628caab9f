#include "scripted_http_server.h"

#include <QTcpSocket>

namespace quillet::test {

ServerScript& ServerScript::send(const QByteArray& bytes)
{
    steps.append(Step{Step::Send, bytes});
    return *this;
}

ServerScript& ServerScript::hold()
{
    steps.append(Step{Step::Hold, {}});
    return *this;
}

ServerScript& ServerScript::silence()
{
    steps.append(Step{Step::Silence, {}});
    return *this;
}

ServerScript& ServerScript::stream(const QByteArray& piece, qint64 count)
{
    steps.append(Step{Step::Stream, piece, count});
    return *this;
}

ServerScript& ServerScript::wait(int ms)
{
    steps.append(Step{Step::Wait, {}, ms});
    return *this;
}

static QByteArray reason_for(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

QByteArray installer_bytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

QByteArray gzip_bytes(const QByteArray& data)
{
    // qCompress gives a zlib stream behind a 4-byte length: its deflate data lies between the
    // 2-byte zlib header and the 4-byte Adler-32 at the end.
    const QByteArray zlib = qCompress(data, 9).mid(4);
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xffffffffu;
    QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    gzip += zlib.mid(2, zlib.size() - 6);
    const quint32 size = quint32(data.size());
    for (const quint32 word : {crc, size})
        for (int shift = 0; shift < 32; shift += 8)
            gzip += char((word >> shift) & 0xff);
    return gzip;
}

QByteArray http_head(int status, const HeaderList& headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason_for(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

QByteArray http_answer(int status, const QByteArray& body, const QByteArray& content_type)
{
    return http_head(status, {{"Content-Type", content_type},
                              {"Content-Length", QByteArray::number(body.size())},
                              {"Connection", "close"}}) +
           body;
}

ServerScript answer(int status, const QByteArray& body, const QByteArray& content_type)
{
    return ServerScript().send(http_answer(status, body, content_type));
}

ServerScript redirect(const QString& location)
{
    return ServerScript().send(
        http_head(302, {{"Location", location.toUtf8()}, {"Content-Length", "0"}, {"Connection", "close"}}));
}

ServerScript dripped(const QByteArray& head, const QByteArray& body, qsizetype piece)
{
    ServerScript script;
    script.send(head);
    for (qsizetype at = 0; at < body.size(); at += piece)
        script.hold().send(body.mid(at, piece));
    return script;
}

ScriptedHttpServer::ScriptedHttpServer()
{
    connect(&release_clock_, &QTimer::timeout, this, &ScriptedHttpServer::release);
    if (!listen(QHostAddress::LocalHost, 0))
        qFatal("test server cannot listen: %s", qPrintable(errorString()));
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    for (auto& connection : connections_)
        connection.socket->disconnect(this);
}

QString ScriptedHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
}

void ScriptedHttpServer::on(const QString& path, const ServerScript& script)
{
    scripts_[path].append(script);
}

void ScriptedHttpServer::release()
{
    for (QTcpSocket* socket : connections_.keys()) {
        Connection& connection = connections_[socket];
        if (connection.holding) {
            connection.holding = false;
            ++connection.next;
            run(connection);
        }
    }
}

void ScriptedHttpServer::release_every(int interval_ms)
{
    release_clock_.start(interval_ms);
}

int ScriptedHttpServer::holding() const
{
    int count = 0;
    for (const auto& connection : connections_)
        count += connection.holding ? 1 : 0;
    return count;
}

QStringList ScriptedHttpServer::requested_paths() const
{
    QStringList paths;
    for (const auto& request : requests_)
        paths << QString::fromUtf8(request.path);
    return paths;
}

quint16 ScriptedHttpServer::refused_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void ScriptedHttpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    connections_.insert(socket, Connection{socket});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_request(connections_[socket]); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        auto found = connections_.find(socket);
        if (found == connections_.end() || found->next >= found->script.steps.size())
            return;
        if (found->script.steps[found->next].kind == ServerScript::Step::Stream)
            run(*found);
    });
    // Forgotten later: disconnected can come from inside run(), which still holds the entry.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        QMetaObject::invokeMethod(
            this, [this, socket] { connections_.remove(socket); }, Qt::QueuedConnection);
        socket->deleteLater();
    });
}

void ScriptedHttpServer::read_request(Connection& connection)
{
    connection.buffer += connection.socket->readAll();
    const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
    if (connection.started || end < 0)
        return;
    connection.started = true;

    const QList<QByteArray> lines = connection.buffer.left(end).split('\n');
    ReceivedRequest request;
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    request.method = request_line.value(0);
    request.path = request_line.value(1).split('?').value(0);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    requests_.append(request);

    QList<ServerScript>& queued = scripts_[QString::fromUtf8(request.path)];
    if (queued.isEmpty()) {
        qWarning("test server: no script for %s", request.path.constData());
        connection.script = answer(500, "no script", "text/plain");
    } else {
        connection.script = queued.takeFirst();
    }
    run(connection);
}

void ScriptedHttpServer::run(Connection& connection)
{
    const auto& steps = connection.script.steps;
    for (; connection.next < steps.size(); ++connection.next) {
        const auto& step = steps[connection.next];
        switch (step.kind) {
        case ServerScript::Step::Send:
            connection.socket->write(step.bytes);
            break;
        case ServerScript::Step::Hold:
            connection.holding = true;
            return;
        case ServerScript::Step::Silence:
            return;
        case ServerScript::Step::Wait: {
            QTcpSocket* const socket = connection.socket;
            QTimer::singleShot(int(step.count), Qt::PreciseTimer, this, [this, socket] {
                const auto found = connections_.find(socket);
                if (found == connections_.end())
                    return;
                ++found->next;
                run(*found);
            });
            return;
        }
        case ServerScript::Step::Stream:
            // Up to 1 MiB waits in the socket; bytesWritten brings us back for more.
            while (connection.streamed < step.count && connection.socket->bytesToWrite() < (1 << 20)) {
                connection.socket->write(step.bytes);
                ++connection.streamed;
            }
            if (connection.streamed < step.count)
                return;
            connection.streamed = 0;
            break;
        }
    }
    connection.socket->disconnectFromHost();
}

} // namespace quillet::test
