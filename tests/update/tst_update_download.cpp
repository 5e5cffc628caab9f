// The installer download and the development-mode ending, against a real loopback server.
#include "modal_responder.h"
#include "progress_watcher.h"
#include "scripted_http_server.h"
#include "test_env.h"
#include "test_platform.h"

#include "app/failure.h"
#include "app/version.h"
#include "update/download.h"
#include "viewer/main_window.h"

#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSslKey>
#include <QSslServer>
#include <QtTest>

#include <memory>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString DOWNLOADING = QStringLiteral("Baixando atualização / Downloading update...");
const QString FAILED = QStringLiteral("Não foi possível baixar a atualização / Could not download the update.\n\n");
const QString EMPTY = QStringLiteral("O arquivo baixado está vazio ou não foi criado / The downloaded file is empty "
                                     "or was not created.");
const QString DOWNLOADED = QStringLiteral(
    "A atualização foi baixada. Como você está rodando em modo desenvolvimento, abra o instalador manualmente quando "
    "quiser testar a instalação / The update has been downloaded. Since you are running in development mode, open "
    "the installer manually when you want to test the installation.\n\n");

QByteArray installer_bytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

QStringList update_folders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("quillet_update_*")}, QDir::Dirs);
}

// The update folder that appeared since before, or empty.
QString new_update_folder(const QStringList& before)
{
    for (const QString& name : update_folders()) {
        if (!before.contains(name))
            return QDir(QDir::tempPath()).filePath(name);
    }
    return {};
}

using Calls = QList<QPair<qint64, qint64>>;

} // namespace

class TestUpdateDownload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void file_name_from_address_data();
    void file_name_from_address();
    void chunks_and_totals_data();
    void chunks_and_totals();
    void refused_downloads_write_nothing_data();
    void refused_downloads_write_nothing();
    void https_checks_the_certificate();
    void progress_dialog_follows_the_download_data();
    void progress_dialog_follows_the_download();
    void failed_download_leaves_no_partial_file_data();
    void failed_download_leaves_no_partial_file();
    void short_body_is_kept();
    void two_updates_use_two_folders();
    void packaged_off_windows_opens_the_browser();

private:
    QString run_install(const QString& url, ModalResponder& responder);

    std::unique_ptr<TestPlatform> platform_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<ScriptedHttpServer> server_;
};

void TestUpdateDownload::initTestCase()
{
    use_temporary_settings();
    qputenv("TMPDIR", make_temp_dir().toLocal8Bit());
}

void TestUpdateDownload::init()
{
    platform_ = std::make_unique<TestPlatform>();
    platform_->windows = false;
    platform_->packaged = false;
    platform_->capture_detached = true;
    window_ = std::make_unique<MainWindow>(*platform_);
    window_->show();
    window_->update_setup.download_timeout = 2;
    server_ = std::make_unique<ScriptedHttpServer>();
}

void TestUpdateDownload::cleanup()
{
    window_.reset();
    server_.reset();
    platform_.reset();
}

// Runs the window's command with spare answers queued, so that a stray box fails instead of hanging.
QString TestUpdateDownload::run_install(const QString& url, ModalResponder& responder)
{
    const QStringList before = update_folders();
    for (int spare = 0; spare < 3; ++spare)
        responder.act([](QWidget* modal) { modal->close(); });
    window_->_download_and_install_update(url);
    return new_update_folder(before);
}

void TestUpdateDownload::file_name_from_address_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "http://h/dl/quillet-1.6.0.exe" << false << "quillet-1.6.0.exe";
    QTest::newRow("query cut first") << "http://h/download?file=setup.exe" << false << "download";
    QTest::newRow("slash in the query") << "http://h/a/b.exe?mirror=/c/d.exe" << false << "b.exe";
    QTest::newRow("trailing slash") << "http://h/files/" << false << "quillet_setup.exe";
    QTest::newRow("percent escapes kept") << "http://h/Quillet%20Setup.exe" << false << "Quillet%20Setup.exe";
    QTest::newRow("fragment kept") << "http://h/setup.exe#latest" << false << "setup.exe#latest";
    QTest::newRow("backslash on Windows") << "http://h/dir\\setup.exe" << true << "setup.exe";
    QTest::newRow("backslash elsewhere") << "http://h/dir\\setup.exe" << false << "dir\\setup.exe";
    QTest::newRow("dot") << "http://h/files/." << false << "quillet_setup.exe";
    QTest::newRow("dot dot") << "http://h/files/..?v=2" << false << "quillet_setup.exe";
    QTest::newRow("dot dot after a backslash on Windows") << "http://h/x\\.." << true << "quillet_setup.exe";
    QTest::newRow("dots in a longer name") << "http://h/..setup.exe" << false << "..setup.exe";
}

void TestUpdateDownload::file_name_from_address()
{
    QFETCH(QString, url);
    QFETCH(bool, windows);
    QFETCH(QString, name);
    QCOMPARE(update_file_name(url, windows), name);
}

void TestUpdateDownload::chunks_and_totals_data()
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

    QTest::newRow("announced length") << head({{"Content-Length", "600000"}}) << body
                                      << Calls{{262144, 600000}, {524288, 600000}, {600000, 600000}} << 600000;
    QTest::newRow("no length") << head({}) << body << Calls{{262144, 0}, {524288, 0}, {600000, 0}} << 600000;
    QTest::newRow("length not all digits") << head({{"Content-Length", "abc"}}) << body
                                           << Calls{{262144, 0}, {524288, 0}, {600000, 0}} << 600000;
    QTest::newRow("negative length") << head({{"Content-Length", "-1"}}) << body
                                     << Calls{{262144, 0}, {524288, 0}, {600000, 0}} << 600000;
    QTest::newRow("chunked") << head({{"Transfer-Encoding", "chunked"}}) << chunked
                             << Calls{{262144, 0}, {524288, 0}, {600000, 0}} << 600000;
    QTest::newRow("shorter than announced") << head({{"Content-Length", "1000000"}}) << body
                                            << Calls{{262144, 1000000}, {524288, 1000000}, {600000, 1000000}}
                                            << 600000;
    QTest::newRow("empty") << head({{"Content-Length", "0"}}) << QByteArray() << Calls{} << 0;
}

void TestUpdateDownload::chunks_and_totals()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(Calls, calls);
    QFETCH(int, kept);

    server_->on(QStringLiteral("/setup.exe"), ServerScript().send(head + body));
    const QString destination = QDir(make_temp_dir()).filePath(QStringLiteral("setup.exe.part"));
    Calls seen;
    download_file(server_->url(QStringLiteral("/setup.exe")), destination,
                  [&seen](qint64 so_far, qint64 total) { seen.append({so_far, total}); });

    QCOMPARE(seen, calls);
    QFile file(destination);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected = head.contains("chunked") ? installer_bytes(600000) : body;
    QCOMPARE(file.readAll(), expected.left(kept));
    QCOMPARE(server_->requests().first().headers.value("user-agent"), QByteArray("Quillet-Updater/1.0"));
}

void TestUpdateDownload::refused_downloads_write_nothing_data()
{
    QTest::addColumn<QString>("url"); // {server} is the test server
    QTest::addColumn<ServerScript>("script");
    QTest::addColumn<QString>("description"); // a part of it

    QTest::newRow("ftp") << "ftp://127.0.0.1/setup.exe" << ServerScript() << "ftp://127.0.0.1/setup.exe";
    QTest::newRow("file") << "file:///etc/hostname" << ServerScript() << "http";
    QTest::newRow("no scheme") << "/tmp/setup.exe" << ServerScript() << "http";
    QTest::newRow("404") << "{server}/setup.exe" << answer(404, "no", "text/plain") << "Not Found";
    QTest::newRow("redirect to ftp") << "{server}/setup.exe" << redirect(QStringLiteral("ftp://127.0.0.1/s.exe"))
                                     << "";
    QTest::newRow("refused port")
        << QStringLiteral("http://127.0.0.1:%1/setup.exe").arg(ScriptedHttpServer::refused_port()) << ServerScript()
        << "refused";
    QTest::newRow("silence before the head") << "{server}/setup.exe" << ServerScript().silence() << "Timed out";
}

void TestUpdateDownload::refused_downloads_write_nothing()
{
    QFETCH(QString, url);
    QFETCH(ServerScript, script);
    QFETCH(QString, description);

    server_->on(QStringLiteral("/setup.exe"), script);
    url.replace(QStringLiteral("{server}"), server_->url(QString()));
    const QString destination = QDir(make_temp_dir()).filePath(QStringLiteral("setup.exe.part"));
    QString failure;
    try {
        download_file(url, destination, {}, 0.4);
    } catch (const Failure& f) {
        failure = f.message();
    }
    QVERIFY2(!failure.isEmpty(), "the download succeeded");
    QVERIFY2(failure.contains(description), qPrintable(failure));
    QVERIFY(!QFileInfo::exists(destination));
}

void TestUpdateDownload::https_checks_the_certificate()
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
        download_file(QStringLiteral("https://127.0.0.1:%1/setup.exe").arg(server.serverPort()), destination, {}, 5);
    } catch (const Failure& f) {
        failure = f.message();
    }
    QVERIFY(handshake_started);
    QVERIFY2(failure.contains(QStringLiteral("certificate"), Qt::CaseInsensitive), qPrintable(failure));
    QVERIFY(!QFileInfo::exists(destination));
}

void TestUpdateDownload::progress_dialog_follows_the_download_data()
{
    QTest::addColumn<QByteArray>("length"); // empty: no Content-Length header
    QTest::addColumn<bool>("busy");

    QTest::newRow("announced length") << QByteArray("600000") << false;
    QTest::newRow("no length") << QByteArray() << true;
    QTest::newRow("length not all digits") << QByteArray("600kB") << true;
}

void TestUpdateDownload::progress_dialog_follows_the_download()
{
    QFETCH(QByteArray, length);
    QFETCH(bool, busy);

    const QByteArray body = installer_bytes(600000);
    HeaderList headers = {{"Connection", "close"}};
    if (!length.isEmpty())
        headers.append({"Content-Length", length});
    // Held before the body and after each chunk that changes the dialog, so that every state is
    // seen; the busy indicator does not change after the first chunk.
    ServerScript script = ServerScript().send(http_head(200, headers)).hold().send(body.left(262144)).hold();
    if (busy)
        script.send(body.mid(262144));
    else
        script.send(body.mid(262144, 262144)).hold().send(body.mid(524288));
    server_->on(QStringLiteral("/files/setup.exe"), script);
    ProgressWatcher watcher(server_.get());
    ModalResponder responder;
    const QString url = server_->url(QStringLiteral("/files/setup.exe"));
    const QString folder = run_install(url, responder);

    const QList<ProgressState>& states = watcher.states();
    QVERIFY2(states.size() >= (busy ? 2 : 3), qPrintable(QString::number(states.size())));
    const ProgressState& first = states[0];
    QCOMPARE(first.title, APP_NAME);
    QCOMPARE(first.label, DOWNLOADING);
    QCOMPARE((QList<int>{first.minimum, first.maximum, first.value}), (QList<int>{0, 100, 0}));
    QVERIFY(first.application_modal);
    QVERIFY(!first.has_cancel_button);
    QCOMPARE(first.parent, window_.get());
    if (busy) {
        for (qsizetype i = 1; i < states.size(); ++i) {
            QVERIFY(states[i].busy());
            QCOMPARE(states[i].label, DOWNLOADING);
        }
    } else {
        QCOMPARE(states[1].label, DOWNLOADING + QStringLiteral(" 43%"));
        QCOMPARE(states[1].value, 43);
        QCOMPARE(states[2].label, DOWNLOADING + QStringLiteral(" 87%"));
        QCOMPARE(states[2].value, 87);
        QCOMPARE(states[2].maximum, 100);
    }

    QVERIFY(QRegularExpression(QStringLiteral("/quillet_update_[0-9a-f]{8}$")).match(folder).hasMatch());
    const QString installer = QDir(folder).filePath(QStringLiteral("setup.exe"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"setup.exe"});
    QFile file(installer);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), body);

    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), int(QMessageBox::Information));
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.parent, window_.get());
    QCOMPARE(box.text, DOWNLOADED + QDir::toNativeSeparators(installer));
    QVERIFY(!box.progress_visible);
    QCOMPARE(platform_->opened_urls, QList<QUrl>{QUrl(url)});
    QVERIFY(platform_->verified_paths.isEmpty());
    QVERIFY(platform_->detached_starts.isEmpty());
}

void TestUpdateDownload::failed_download_leaves_no_partial_file_data()
{
    QTest::addColumn<QString>("url"); // {server} is the test server
    QTest::addColumn<ServerScript>("script");
    QTest::addColumn<QString>("text"); // exact, or ending in "\n\n" for the library's description

    QTest::newRow("empty answer") << "{server}/setup.exe" << answer(200, "", "application/octet-stream")
                                  << FAILED + EMPTY;
    QTest::newRow("closed before the body")
        << "{server}/setup.exe" << ServerScript().send(http_head(200, {{"Content-Length", "5000"}})) << FAILED + EMPTY;
    QTest::newRow("404") << "{server}/setup.exe" << answer(404, "no", "text/plain") << FAILED;
    QTest::newRow("silence mid-body")
        << "{server}/setup.exe"
        << ServerScript().send(http_head(200, {{"Content-Length", "5000"}}) + installer_bytes(1000)).silence()
        << FAILED;
    QTest::newRow("ftp scheme") << "ftp://127.0.0.1/setup.exe" << ServerScript() << FAILED;
}

void TestUpdateDownload::failed_download_leaves_no_partial_file()
{
    QFETCH(QString, url);
    QFETCH(ServerScript, script);
    QFETCH(QString, text);

    server_->on(QStringLiteral("/setup.exe"), script);
    url.replace(QStringLiteral("{server}"), server_->url(QString()));
    window_->update_setup.download_timeout = 0.4;
    ModalResponder responder;
    const QString folder = run_install(url, responder);

    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), int(QMessageBox::Critical));
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.parent, window_.get());
    QVERIFY(!box.progress_visible);
    if (text.endsWith(QStringLiteral("\n\n")))
        QVERIFY2(box.text.startsWith(text) && box.text.size() > text.size(), qPrintable(box.text));
    else
        QCOMPARE(box.text, text);
    // The folder stays, empty: no partial file, no installer.
    QVERIFY(!folder.isEmpty());
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(platform_->opened_urls.isEmpty());
    QVERIFY(platform_->detached_starts.isEmpty());
    QVERIFY(window_->isVisible());
}

void TestUpdateDownload::short_body_is_kept()
{
    const QByteArray body = installer_bytes(400);
    server_->on(QStringLiteral("/setup.exe"),
                ServerScript().send(http_head(200, {{"Content-Length", "1000"}, {"Connection", "close"}}) + body));
    ModalResponder responder;
    const QString folder = run_install(server_->url(QStringLiteral("/setup.exe")), responder);

    QCOMPARE(responder.records().size(), 1);
    const QString installer = QDir(folder).filePath(QStringLiteral("setup.exe"));
    QCOMPARE(responder.records().first().text, DOWNLOADED + QDir::toNativeSeparators(installer));
    QFile file(installer);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), body);
}

void TestUpdateDownload::two_updates_use_two_folders()
{
    for (int i = 0; i < 2; ++i)
        server_->on(QStringLiteral("/setup.exe"), answer(200, installer_bytes(100 + i), "application/octet-stream"));
    ModalResponder responder;
    const QString first = run_install(server_->url(QStringLiteral("/setup.exe")), responder);
    const QString second = run_install(server_->url(QStringLiteral("/setup.exe")), responder);

    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(first != second);
    QCOMPARE(QFileInfo(QDir(first).filePath(QStringLiteral("setup.exe"))).size(), 100);
    QCOMPARE(QFileInfo(QDir(second).filePath(QStringLiteral("setup.exe"))).size(), 101);
    QCOMPARE(responder.records().size(), 2);
}

void TestUpdateDownload::packaged_off_windows_opens_the_browser()
{
    platform_->packaged = true;
    platform_->installer_trusted = true;
    server_->on(QStringLiteral("/setup.exe"), answer(200, "MZ", "application/octet-stream"));
    ModalResponder responder;
    const QString folder = run_install(server_->url(QStringLiteral("/setup.exe")), responder);

    QCOMPARE(responder.records().size(), 1);
    QVERIFY(responder.records().first().text.startsWith(DOWNLOADED));
    QVERIFY(platform_->verified_paths.isEmpty());
    QVERIFY(platform_->detached_starts.isEmpty());
    QCOMPARE(platform_->opened_urls.size(), 1);
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("setup.exe"))));
}

QTEST_MAIN(TestUpdateDownload)
#include "tst_update_download.moc"
