// download_file and the installer's file name, against a real loopback server (and a TLS one).
#include "peak_memory.h"
#include "scripted_http_server.h"
#include "test_env.h"

#include "app/failure.h"
#include "update/download.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTimer>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(quillet::TransferDeadlines)

using namespace quillet;
using namespace quillet::test;

namespace {

using Calls = QList<QPair<qint64, qint64>>;

} // namespace

class TestDownloadFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { server_ = std::make_unique<ScriptedHttpServer>(); }
    void cleanup() { server_.reset(); }
    void file_name_from_address_data();
    void file_name_from_address();
    void chunks_and_totals_data();
    void chunks_and_totals();
    void refused_downloads_write_nothing_data();
    void refused_downloads_write_nothing();
    void cut_off_body_fails_data();
    void cut_off_body_fails();
    void size_limit_data();
    void size_limit();
    void large_download_is_written_as_it_comes();
    void https_checks_the_certificate();
    void time_out_limits_each_wait_not_the_whole_transfer();
    void deadlines_end_a_dripping_download_data();
    void deadlines_end_a_dripping_download();
    void each_limit_holds_on_both_sides_data();
    void each_limit_holds_on_both_sides();
    void compressed_bodies_are_not_unpacked_data();
    void compressed_bodies_are_not_unpacked();

private:
    std::unique_ptr<ScriptedHttpServer> server_;
};

void TestDownloadFile::file_name_from_address_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("systems"); // "windows", "other" or "both": the rules the row holds for
    QTest::addColumn<QString>("name");

    const QString fallback = QStringLiteral("quillet_setup.exe");
    const QString windows = QStringLiteral("windows");
    const QString other = QStringLiteral("other");
    const QString both = QStringLiteral("both");
    QTest::newRow("plain") << "http://h/dl/quillet-1.6.0.exe" << both << "quillet-1.6.0.exe";
    QTest::newRow("query cut first") << "http://h/download?file=setup.exe" << both << "download";
    QTest::newRow("slash in the query") << "http://h/a/b.exe?mirror=/c/d.exe" << both << "b.exe";
    QTest::newRow("trailing slash") << "http://h/files/" << both << fallback;
    QTest::newRow("percent escapes kept") << "http://h/Quillet%20Setup.exe" << both << "Quillet%20Setup.exe";
    QTest::newRow("fragment kept") << "http://h/setup.exe#latest" << both << "setup.exe#latest";
    QTest::newRow("non-ASCII kept") << "http://h/instalação_安装.exe" << both << "instalação_安装.exe";
    QTest::newRow("backslash on Windows") << "http://h/dir\\setup.exe" << windows << "setup.exe";
    // Elsewhere the backslash stays in the name, and Windows' rule refuses it there too.
    QTest::newRow("backslash elsewhere") << "http://h/dir\\setup.exe" << other << fallback;
    QTest::newRow("dot") << "http://h/files/." << both << fallback;
    QTest::newRow("dot dot") << "http://h/files/..?v=2" << both << fallback;
    QTest::newRow("dot dot after a backslash on Windows") << "http://h/x\\.." << windows << fallback;
    QTest::newRow("dots in a longer name") << "http://h/..setup.exe" << both << "..setup.exe";

    // What Windows would read as another place or another thing than a file in the folder.
    QTest::newRow("drive-relative") << "http://h/C:victim.txt" << both << fallback;
    QTest::newRow("drive-relative after a backslash") << "http://h/x\\C:unins000.exe" << windows << fallback;
    QTest::newRow("drive and dot dot") << "http://h/c:..%5Cquillet.exe" << both << fallback;
    QTest::newRow("alternate data stream") << "http://h/setup.exe:payload" << both << fallback;
    QTest::newRow("trailing colon") << "http://h/setup.exe:" << both << fallback;
    for (const char* device :
         {"CON", "prn", "Aux", "NUL", "COM1", "com9", "LPT1", "LPT9", "COM0", "CONIN$", "conout$"}) {
        QTest::addRow("device %s", device) << QStringLiteral("http://h/%1").arg(device) << both << fallback;
        QTest::addRow("device %s with an extension", device)
            << QStringLiteral("http://h/%1.exe").arg(device) << both << fallback;
    }
    QTest::newRow("device with two extensions") << "http://h/nul.tar.gz" << both << fallback;
    QTest::newRow("device with spaces before the dot") << "http://h/AUX  .exe" << both << fallback;
    QTest::newRow("device COM superscript one") << "http://h/COM\u00b9.exe" << both << fallback;
    QTest::newRow("device LPT superscript three") << "http://h/lpt\u00b3" << both << fallback;
    QTest::newRow("longer than a device name") << "http://h/CONSOLE.exe" << both << "CONSOLE.exe";
    QTest::newRow("port number past nine") << "http://h/COM10.exe" << both << "COM10.exe";
    QTest::newRow("device name later in the name") << "http://h/setup.con" << both << "setup.con";
    QTest::newRow("trailing dot") << "http://h/setup.exe." << both << fallback;
    QTest::newRow("trailing space") << "http://h/setup.exe " << both << fallback;
    QTest::newRow("leading space kept") << "http://h/ setup.exe" << both << " setup.exe";
    for (const char c : QByteArray("<>\"|*")) {
        QTest::addRow("reserved character %c", c)
            << QStringLiteral("http://h/set%1up.exe").arg(QLatin1Char(c)) << both << fallback;
    }
    QTest::newRow("control character") << "http://h/set\x01up.exe" << both << fallback;
    QTest::newRow("delete character") << "http://h/set\x7fup.exe" << both << fallback;
    QTest::newRow("line feed") << "http://h/set\nup.exe" << both << fallback;
    QTest::newRow("C1 control") << "http://h/set\u0085up.exe" << both << fallback;
    QTest::newRow("right-to-left override") << "http://h/setup\u202Etxt.exe" << both << fallback;
    QTest::newRow("left-to-right mark") << "http://h/setup\u200E.exe" << both << fallback;
    QTest::newRow("line separator") << "http://h/setup\u2028.exe" << both << fallback;
    QTest::newRow("paragraph separator") << "http://h/setup\u2029.exe" << both << fallback;
    QTest::newRow("half a character")
        << QStringLiteral("http://h/setup") + QChar(0xD83D) + ".exe" << both << fallback;
    QTest::newRow("whole character outside the BMP")
        << "http://h/setup\U0001F600.exe" << both << "setup\U0001F600.exe";
    const QString longest = QString(124, u'a') + ".exe";
    QTest::newRow("128 characters") << "http://h/" + longest << both << longest;
    QTest::newRow("129 characters") << "http://h/a" + longest << both << fallback;
}

void TestDownloadFile::file_name_from_address()
{
    QFETCH(QString, url);
    QFETCH(QString, systems);
    QFETCH(QString, name);
    if (systems != u"other")
        QCOMPARE(update_file_name(url, true), name);
    if (systems != u"windows")
        QCOMPARE(update_file_name(url, false), name);
    QVERIFY(is_plain_file_name(name));
}

void TestDownloadFile::chunks_and_totals_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body"); // sent as it stands, then the connection closes
    QTest::addColumn<Calls>("calls");
    QTest::addColumn<int>("kept"); // bytes in the file

    const QByteArray body = installer_bytes(600000);
    auto head = [](const HeaderList& extra) {
        HeaderList headers = {{"Content-Type", "application/octet-stream"}, {"Connection", "close"}};
        return http_head(200, headers + extra);
    };
    QByteArray chunked;
    for (qsizetype at = 0; at < body.size(); at += 100000)
        chunked += QByteArray::number(100000, 16) + "\r\n" + body.mid(at, 100000) + "\r\n";
    chunked += "0\r\n\r\n";

    QTest::newRow("announced length")
        << head({{"Content-Length", "600000"}}) << body
        << Calls{{262144, 600000}, {524288, 600000}, {600000, 600000}} << 600000;
    QTest::newRow("no length") << head({}) << body << Calls{{262144, 0}, {524288, 0}, {600000, 0}} << 600000;
    QTest::newRow("length not all digits") << head({{"Content-Length", "abc"}}) << body
                                           << Calls{{262144, 0}, {524288, 0}, {600000, 0}} << 600000;
    QTest::newRow("negative length") << head({{"Content-Length", "-1"}}) << body
                                     << Calls{{262144, 0}, {524288, 0}, {600000, 0}} << 600000;
    QTest::newRow("chunked") << head({{"Transfer-Encoding", "chunked"}}) << chunked
                             << Calls{{262144, 0}, {524288, 0}, {600000, 0}} << 600000;
    QTest::newRow("empty") << head({{"Content-Length", "0"}}) << QByteArray() << Calls{} << 0;
}

void TestDownloadFile::chunks_and_totals()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(Calls, calls);
    QFETCH(int, kept);

    server_->on(QStringLiteral("/setup.exe"), ServerScript().send(head + body));
    const QString destination = QDir(make_temp_dir()).filePath(QStringLiteral("setup.exe.part"));
    Calls seen;
    download_file(server_->url(QStringLiteral("/setup.exe")), destination,
                  [&seen](qint64 so_far, qint64 total) {
                      seen.append({so_far, total});
                  });

    QCOMPARE(seen, calls);
    QFile file(destination);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected = head.contains("chunked") ? installer_bytes(600000) : body;
    QCOMPARE(file.readAll(), expected.left(kept));
    QCOMPARE(server_->requests().first().headers.value("user-agent"), QByteArray("Quillet-Updater/1.0"));
}

void TestDownloadFile::refused_downloads_write_nothing_data()
{
    QTest::addColumn<QString>("url"); // {server} is the test server
    QTest::addColumn<ServerScript>("script");
    QTest::addColumn<QString>("description"); // a part of it
    QTest::addColumn<int>("answers"); // times the script is queued, and, above 1, the requests expected

    QTest::newRow("ftp") << "ftp://127.0.0.1/setup.exe" << ServerScript() << "ftp://127.0.0.1/setup.exe" << 1;
    QTest::newRow("file") << "file:///etc/hostname" << ServerScript() << "http" << 1;
    QTest::newRow("no scheme") << "/tmp/setup.exe" << ServerScript() << "http" << 1;
    QTest::newRow("404") << "{server}/setup.exe" << answer(404, "no", "text/plain") << "Not Found" << 1;
    QTest::newRow("404 with 64 MiB")
        << "{server}/setup.exe"
        << ServerScript().send(http_head(404, {{"Connection", "close"}})).stream(QByteArray(65536, 'x'), 1024)
        << "Not Found" << 1;
    QTest::newRow("redirect to ftp") << "{server}/setup.exe"
                                     << redirect(QStringLiteral("ftp://127.0.0.1/s.exe"))
                                     << "Unknown protocol" << 1;
    // The client follows redirects itself: a local file must stay out of reach like any other
    // address that is not HTTP.
    QTest::newRow("redirect to a local file")
        << "{server}/setup.exe" << redirect(QStringLiteral("file:///etc/hostname")) << "Unknown protocol"
        << 1;
    QTest::newRow("redirect to a port past 65535")
        << "{server}/setup.exe" << redirect(QStringLiteral("http://127.0.0.1:99999/s.exe"))
        << "O endereço de redirecionamento é inválido / The redirect address is invalid" << 1;
    QTest::newRow("redirect to a port that is not a number")
        << "{server}/setup.exe" << redirect(QStringLiteral("http://127.0.0.1:80a/s.exe"))
        << "The redirect address is invalid" << 1;
    QTest::newRow("redirect without location")
        << "{server}/setup.exe"
        << ServerScript().send(http_head(302, {{"Content-Length", "0"}, {"Connection", "close"}}))
        << "Unknown protocol" << 1;
    // Qt's own limit: 50 redirects followed, the 51st refused.
    QTest::newRow("redirect to itself for ever")
        << "{server}/setup.exe" << redirect(QStringLiteral("/setup.exe")) << "Too many redirects" << 51;
    QTest::newRow("refused port")
        << QStringLiteral("http://127.0.0.1:%1/setup.exe").arg(ScriptedHttpServer::refused_port())
        << ServerScript() << "refused" << 1;
    QTest::newRow("silence before the head")
        << "{server}/setup.exe" << ServerScript().silence() << "Timed out" << 1;
}

void TestDownloadFile::refused_downloads_write_nothing()
{
    QFETCH(QString, url);
    QFETCH(ServerScript, script);
    QFETCH(QString, description);
    QFETCH(int, answers);

    for (int queued = 0; queued < answers; ++queued)
        server_->on(QStringLiteral("/setup.exe"), script);
    url.replace(QStringLiteral("{server}"), server_->url(QString()));
    const QString destination = QDir(make_temp_dir()).filePath(QStringLiteral("setup.exe.part"));
    QString failure;
    try {
        download_file(url, destination, {}, description == u"Timed out" ? 0.4 : 5);
    } catch (const Failure& f) {
        failure = f.message();
    }
    QVERIFY2(!failure.isEmpty(), "the download succeeded");
    QVERIFY2(failure.contains(description), qPrintable(failure));
    QVERIFY(!QFileInfo::exists(destination));
    if (answers > 1)
        QCOMPARE(server_->requests().size(), answers);
}

void TestDownloadFile::cut_off_body_fails_data()
{
    QTest::addColumn<QByteArray>("length"); // announced
    QTest::addColumn<int>("sent");          // bytes of body before the server closes
    QTest::addColumn<Calls>("calls");

    QTest::newRow("most of it") << QByteArray("1000000") << 600000
                                << Calls{{262144, 1000000}, {524288, 1000000}, {600000, 1000000}};
    QTest::newRow("one byte short") << QByteArray("5000") << 4999 << Calls{{4999, 5000}};
    QTest::newRow("nothing of it") << QByteArray("5000") << 0 << Calls{};
}

void TestDownloadFile::cut_off_body_fails()
{
    QFETCH(QByteArray, length);
    QFETCH(int, sent);
    QFETCH(Calls, calls);

    server_->on(QStringLiteral("/setup.exe"),
                ServerScript().send(http_head(200, {{"Content-Length", length}, {"Connection", "close"}}) +
                                    installer_bytes(sent)));
    const QString destination = QDir(make_temp_dir()).filePath(QStringLiteral("setup.exe.part"));
    Calls seen;
    QString failure;
    try {
        download_file(server_->url(QStringLiteral("/setup.exe")), destination,
                      [&seen](qint64 so_far, qint64 total) {
                          seen.append({so_far, total});
                      });
    } catch (const Failure& f) {
        failure = f.message();
    }
    QCOMPARE(failure,
             QStringLiteral("A conexão caiu antes do fim do download (%1 de %2 bytes) / The connection "
                            "dropped before the download was complete (%1 of %2 bytes).")
                 .arg(sent)
                 .arg(QString::fromLatin1(length)));
    QCOMPARE(seen, calls);
    QVERIFY(!QFileInfo::exists(destination));
}

void TestDownloadFile::size_limit_data()
{
    QTest::addColumn<ServerScript>("script");
    QTest::addColumn<qint64>("max_bytes"); // 0: the build's limit
    QTest::addColumn<qint64>("kept");      // bytes in the file, -1 for a refusal and no file

    const qint64 mib = 1024 * 1024;
    const QByteArray piece = installer_bytes(65536);
    auto head = [](const QByteArray& length) {
        HeaderList headers = {{"Content-Type", "application/octet-stream"}, {"Connection", "close"}};
        if (!length.isEmpty())
            headers.append({"Content-Length", length});
        return http_head(200, headers);
    };
    // 16 pieces of 64 KiB: exactly 1 MiB.
    QTest::newRow("exactly at the limit")
        << ServerScript().send(head("1048576")).stream(piece, 16) << mib << mib;
    QTest::newRow("announced one byte over")
        << ServerScript().send(head("1048577")).stream(piece, 16) << mib << qint64(-1);
    QTest::newRow("announced over the build's limit")
        << ServerScript().send(head(QByteArray::number(MAX_INSTALLER_BYTES + 1))).silence() << qint64(0)
        << qint64(-1);
    QTest::newRow("not announced, grows past")
        << ServerScript().send(head({})).stream(piece, 64) << mib << qint64(-1);
    QTest::newRow("announced low, grows past")
        << ServerScript().send(head("1000")).stream(piece, 64) << mib << qint64(1000);
    QTest::newRow("chunked, grows past")
        << ServerScript()
               .send(http_head(200, {{"Transfer-Encoding", "chunked"}, {"Connection", "close"}}))
               .stream("10000\r\n" + piece + "\r\n", 64)
        << mib << qint64(-1);
}

void TestDownloadFile::size_limit()
{
    QFETCH(ServerScript, script);
    QFETCH(qint64, max_bytes);
    QFETCH(qint64, kept);

    server_->on(QStringLiteral("/setup.exe"), script);
    const QString destination = QDir(make_temp_dir()).filePath(QStringLiteral("setup.exe.part"));
    qint64 most_seen = 0;
    const DownloadProgress progress = [&](qint64 so_far, qint64) { most_seen = so_far; };
    QString failure;
    try {
        if (max_bytes > 0)
            download_file(server_->url(QStringLiteral("/setup.exe")), destination, progress, 5, max_bytes);
        else
            download_file(server_->url(QStringLiteral("/setup.exe")), destination, progress, 5);
    } catch (const Failure& f) {
        failure = f.message();
    }
    if (kept < 0) {
        const qint64 limit = max_bytes > 0 ? max_bytes : MAX_INSTALLER_BYTES;
        QCOMPARE(failure,
                 QStringLiteral("O instalador passa do tamanho máximo de %1 bytes / The installer is "
                                "larger than the maximum of %1 bytes.")
                     .arg(limit));
        QVERIFY(!QFileInfo::exists(destination));
        QVERIFY2(most_seen <= limit, qPrintable(QString::number(most_seen)));
    } else {
        QCOMPARE(failure, QString());
        QCOMPARE(QFileInfo(destination).size(), kept);
    }
}

void TestDownloadFile::large_download_is_written_as_it_comes()
{
    // 128 MiB within the limit: what the download holds stays a few chunks, whatever the size.
    const qint64 size = 128LL * 1024 * 1024;
    const QByteArray piece = installer_bytes(65536);
    server_->on(
        QStringLiteral("/big.exe"),
        ServerScript()
            .send(http_head(200, {{"Content-Length", QByteArray::number(size)}, {"Connection", "close"}}))
            .stream(piece, size / piece.size()));
    const QString destination = QDir(make_temp_dir()).filePath(QStringLiteral("big.exe.part"));
    if (!restart_peak_resident())
        QSKIP("this kernel cannot restart the peak memory count");
    const qint64 before = peak_resident_bytes();
    download_file(server_->url(QStringLiteral("/big.exe")), destination);
    const qint64 grown = peak_resident_bytes() - before;
    qInfo("peak resident memory grew by %lld KiB", grown / 1024);
    QCOMPARE(QFileInfo(destination).size(), size);
    QFile file(destination);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.seek(size - piece.size()));
    QCOMPARE(file.read(piece.size()), piece);
    QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(QString::number(grown)));
    file.close();
    QFile::remove(destination);
}

void TestDownloadFile::https_checks_the_certificate()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("no TLS backend");
    // A certificate that names this host but that nobody vouches for.
    const QString folder = make_temp_dir();
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", folder + "/key.pem", "-out",
                   folder + "/cert.pem"});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        QSKIP("openssl cannot make a test certificate here");
    QFile cert_file(folder + "/cert.pem");
    QFile key_file(folder + "/key.pem");
    QVERIFY(cert_file.open(QIODevice::ReadOnly) && key_file.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(&cert_file, QSsl::Pem));
    tls.setPrivateKey(QSslKey(&key_file, QSsl::Rsa, QSsl::Pem));
    QSslServer server;
    server.setSslConfiguration(tls);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    bool handshake_started = false;
    connect(&server, &QSslServer::startedEncryptionHandshake, this, [&] { handshake_started = true; });

    const QString destination = QDir(folder).filePath(QStringLiteral("setup.exe.part"));
    QString failure;
    try {
        download_file(QStringLiteral("https://127.0.0.1:%1/setup.exe").arg(server.serverPort()), destination,
                      {}, 5);
    } catch (const Failure& f) {
        failure = f.message();
    }
    QVERIFY(handshake_started);
    QVERIFY2(failure.contains(QStringLiteral("certificate"), Qt::CaseInsensitive), qPrintable(failure));
    QVERIFY(!QFileInfo::exists(destination));
}

QTEST_MAIN(TestDownloadFile)
#include "test_download_file.moc"

void TestDownloadFile::time_out_limits_each_wait_not_the_whole_transfer()
{
    // Six pieces a quarter second apart: the transfer takes longer than the 1 s time-out, yet no
    // single wait does, so the download succeeds. A silent stretch longer than that fails it.
    const QByteArray body = installer_bytes(6000);
    ServerScript script;
    script.send("HTTP/1.1 200 OK\r\nContent-Length: 6000\r\nConnection: close\r\n\r\n");
    for (int piece = 0; piece < 6; ++piece)
        script.hold().send(body.mid(piece * 1000, 1000));
    server_->on(QStringLiteral("/slow.exe"), script);
    QTimer drip;
    connect(&drip, &QTimer::timeout, server_.get(), &ScriptedHttpServer::release);
    drip.start(250);
    QElapsedTimer clock;
    clock.start();
    const QString destination = QDir(make_temp_dir()).filePath(QStringLiteral("slow.exe.part"));
    download_file(server_->url(QStringLiteral("/slow.exe")), destination, {}, 1.0);
    QVERIFY2(clock.elapsed() > 1200, "the pieces did not come slowly; the test proves nothing");
    QFile file(destination);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), body);

    drip.stop();
    ServerScript stalled;
    stalled.send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n")
        .send(body.left(1000))
        .silence();
    server_->on(QStringLiteral("/stalled.exe"), stalled);
    QVERIFY_THROWS_EXCEPTION(
        Failure, download_file(server_->url(QStringLiteral("/stalled.exe")), destination, {}, 1.0));
}

void TestDownloadFile::deadlines_end_a_dripping_download_data()
{
    QTest::addColumn<int>("piece"); // bytes sent at each release, one release every 50 ms
    QTest::addColumn<int>("pieces");
    QTest::addColumn<TransferDeadlines>("deadlines");
    QTest::addColumn<QString>("failure"); // empty: the download succeeds

    // Every wait ends within 50 ms, far inside the 5 s time-out: only the deadlines can end these.
    QTest::newRow("a byte at a time stalls")
        << 1 << 2000 << TransferDeadlines{0, 1, 1024}
        << "A transferência parou: menos de 1024 bytes chegaram em 1 s / The transfer stalled: fewer than "
           "1024 bytes arrived in 1 s";
    QTest::newRow("a slow line keeps going") << 2048 << 40 << TransferDeadlines{0, 1, 1024} << QString();
    QTest::newRow("past the overall limit") << 2048 << 2000 << TransferDeadlines{1, 0, 0}
                                            << "A resposta não chegou inteira no tempo máximo de 1 s / The "
                                               "answer did not arrive whole within the "
                                               "time limit of 1 s";
}

void TestDownloadFile::deadlines_end_a_dripping_download()
{
    QFETCH(int, piece);
    QFETCH(int, pieces);
    QFETCH(TransferDeadlines, deadlines);
    QFETCH(QString, failure);

    const QByteArray body = installer_bytes(qsizetype(piece) * pieces);
    server_->on(QStringLiteral("/drip.exe"),
                dripped(http_head(200, {{"Content-Length", QByteArray::number(body.size())},
                                        {"Connection", "close"}}),
                        body, piece));
    server_->release_every(50);
    const QString destination = QDir(make_temp_dir()).filePath(QStringLiteral("drip.exe.part"));
    QString seen;
    try {
        download_file(server_->url(QStringLiteral("/drip.exe")), destination, {}, 5, MAX_INSTALLER_BYTES,
                      deadlines);
    } catch (const Failure& f) {
        seen = f.message();
    }
    QCOMPARE(seen, failure);
    if (failure.isEmpty()) {
        QFile file(destination);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
    }
}

void TestDownloadFile::each_limit_holds_on_both_sides_data()
{
    QTest::addColumn<ServerScript>("script"); // for /setup.exe; each hop redirects after 600 ms
    QTest::addColumn<int>("hops");            // redirects before /setup.exe
    QTest::addColumn<double>("timeout");
    QTest::addColumn<TransferDeadlines>("deadlines");
    QTest::addColumn<QString>("failure"); // empty: the download succeeds
    QTest::addColumn<int>("earliest_ms"); // a failure may come late under load, never before this

    const QByteArray piece = installer_bytes(1023);
    auto head = [](int length) {
        return http_head(200, {{"Content-Length", QByteArray::number(length)}, {"Connection", "close"}});
    };
    const QString stalled = QStringLiteral(
        "A transferência parou: menos de 1024 bytes chegaram em 1 s / The transfer stalled: fewer than 1024 "
        "bytes arrived in 1 s");
    const TransferDeadlines stall{0, 1, 1024};

    // 1023 bytes every 200 ms: every window of 1 s holds about five pieces, and only a piece held back
    // for most of a second (more than a loaded machine delays one) would leave a window one alone.
    ServerScript steady;
    steady.send(head(1023 * 10) + piece);
    for (int i = 1; i < 10; ++i)
        steady.wait(200).send(piece);
    QTest::newRow("stall: enough in every window") << steady << 0 << 10.0 << stall << QString() << 0;
    // Two pieces, then nothing: the window that no longer holds the first has 1023 bytes, a second
    // after the first piece.
    QTest::newRow("stall: one byte short in the last window")
        << ServerScript().send(head(1023 * 8) + piece).wait(300).send(piece).silence() << 0 << 10.0 << stall
        << stalled << 1000;
    QTest::newRow("stall: exactly the bytes, then nothing")
        << ServerScript().send(head(4096) + installer_bytes(1024)).silence() << 0 << 10.0 << stall << stalled
        << 1000;
    // The wait's time-out, and the head's deadline across redirects.
    QTest::newRow("time-out: answer inside it")
        << ServerScript().wait(500).send(http_answer(200, piece, "application/octet-stream")) << 0 << 3.0
        << TransferDeadlines{} << QString() << 0;
    QTest::newRow("time-out: silence")
        << ServerScript().silence() << 0 << 1.0 << TransferDeadlines{}
        << "Tempo esgotado sem resposta / Timed out after 1 s without an answer" << 1000;
    // Each hop waits 0.6 s: two leave a loaded machine more than a second inside the deadline, five
    // pass it although every one alone is far within it.
    QTest::newRow("head deadline: two slow hops within it")
        << answer(200, piece, "application/octet-stream") << 2 << 5.0 << TransferDeadlines{0, 0, 0, 2.5}
        << QString() << 0;
    QTest::newRow("head deadline: five slow hops past it")
        << answer(200, piece, "application/octet-stream") << 5 << 5.0 << TransferDeadlines{0, 0, 0, 2.5}
        << "Tempo esgotado sem resposta / Timed out after 2.5 s without an answer" << 2500;
    QTest::newRow("overall deadline: past it")
        << ServerScript().send(head(1023 * 8) + piece).wait(400).send(piece).wait(400).send(piece).silence()
        << 0 << 10.0 << TransferDeadlines{1, 0, 0}
        << "A resposta não chegou inteira no tempo máximo de 1 s / The answer did not arrive whole within "
           "the "
           "time limit of 1 s"
        << 1000;
}

void TestDownloadFile::each_limit_holds_on_both_sides()
{
    QFETCH(ServerScript, script);
    QFETCH(int, hops);
    QFETCH(double, timeout);
    QFETCH(TransferDeadlines, deadlines);
    QFETCH(QString, failure);
    QFETCH(int, earliest_ms);

    for (int hop = 0; hop < hops; ++hop) {
        const QString next = hop + 1 < hops ? QStringLiteral("/hop") : QStringLiteral("/setup.exe");
        ServerScript slow = redirect(next);
        slow.steps.prepend(ServerScript::Step{ServerScript::Step::Wait, {}, 600});
        server_->on(QStringLiteral("/hop"), slow);
    }
    server_->on(QStringLiteral("/setup.exe"), script);
    const QString destination = QDir(make_temp_dir()).filePath(QStringLiteral("setup.exe.part"));
    QString seen;
    QElapsedTimer clock;
    clock.start();
    try {
        download_file(server_->url(hops > 0 ? QStringLiteral("/hop") : QStringLiteral("/setup.exe")),
                      destination, {}, timeout, MAX_INSTALLER_BYTES, deadlines);
    } catch (const Failure& f) {
        seen = f.message();
    }
    const qint64 elapsed = clock.elapsed();
    qInfo("ended after %lld ms", elapsed);
    QCOMPARE(seen, failure);
    if (failure.isEmpty())
        QVERIFY(QFileInfo(destination).size() > 0);
    else
        QVERIFY2(elapsed >= earliest_ms, qPrintable(QString::number(elapsed)));
}

void TestDownloadFile::compressed_bodies_are_not_unpacked_data()
{
    QTest::addColumn<QByteArray>("coding");
    QTest::addColumn<QByteArray>("unpacked");
    QTest::addColumn<qint64>("max_bytes");
    QTest::addColumn<QString>("failure"); // empty: the download keeps the bytes as sent

    const QByteArray zeros(32 * 1024 * 1024, '\0');
    // 32 MiB that pack into some 32 KiB: unpacked, they would pass the 1 MiB limit.
    QTest::newRow("gzip bomb under the limit as sent")
        << QByteArray("gzip") << zeros << qint64(1 << 20) << QString();
    QTest::newRow("deflate bomb under the limit as sent")
        << QByteArray("deflate") << zeros << qint64(1 << 20) << QString();
    // Packed, still over the limit: the limit names itself.
    QTest::newRow("gzip body over the limit as sent")
        << QByteArray("gzip") << installer_bytes(300000) + zeros << qint64(10000)
        << "O instalador passa do tamanho máximo de 10000 bytes / The installer is larger than the maximum "
           "of "
           "10000 bytes.";
}

void TestDownloadFile::compressed_bodies_are_not_unpacked()
{
    QFETCH(QByteArray, coding);
    QFETCH(QByteArray, unpacked);
    QFETCH(qint64, max_bytes);
    QFETCH(QString, failure);

    const QByteArray body = coding == "gzip" ? gzip_bytes(unpacked) : qCompress(unpacked, 9).mid(4);
    QVERIFY(body.size() < unpacked.size() / 16);
    // Sent packed whatever the request asked for, as a hostile server would.
    server_->on(QStringLiteral("/setup.exe"),
                ServerScript().send(http_head(200, {{"Content-Encoding", coding},
                                                    {"Content-Length", QByteArray::number(body.size())},
                                                    {"Connection", "close"}}) +
                                    body));
    const QString destination = QDir(make_temp_dir()).filePath(QStringLiteral("setup.exe.part"));
    QString seen;
    QElapsedTimer clock;
    clock.start();
    try {
        download_file(server_->url(QStringLiteral("/setup.exe")), destination, {}, 5, max_bytes);
    } catch (const Failure& f) {
        seen = f.message();
    }
    QCOMPARE(server_->requests().first().headers.value("accept-encoding"), QByteArray("identity"));
    QCOMPARE(seen, failure);
    // At once, not after a time-out.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    if (failure.isEmpty()) {
        QFile file(destination);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
    } else {
        QVERIFY(!QFileInfo::exists(destination));
    }
}
