// The update client on Qt Network for Windows, run under Wine against real servers on 127.0.0.1:
// the manifest fetch (with a redirect), the download, and a server that cannot be reached, with a
// scripted server in this process; and both again from a plain server on the Linux side
// (linux_http_server.sh, started by CTest), which reaches Wine through the shared loopback.
#include "scripted_http_server.h"

#include "app/failure.h"
#include "update/download.h"
#include "update/http_get.h"
#include "update/update_manifest.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillet;
using namespace quillet::test;

class TestWindowsUpdateClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void manifest_is_fetched_through_a_redirect();
    void download_writes_every_byte_and_reports_the_total();
    void unreachable_server_is_a_reach_failure();
    void manifest_and_download_come_from_the_linux_side();
};

void TestWindowsUpdateClient::manifest_is_fetched_through_a_redirect()
{
    ScriptedHttpServer server;
    // Qt sends a request again when its connection closes without an answer; each try meets the
    // same server.
    for (int attempt = 0; attempt < 5; ++attempt) {
        server.on(QStringLiteral("/version.json"),
                  redirect(server.url(QStringLiteral("/stable/version.json"))));
        server.on(QStringLiteral("/stable/version.json"),
                  answer(200, "{\"latest_version\":\"2.0.0\",\"notes\":\"Corre\xC3\xA7\xC3\xB5"
                              "es\",\"mandatory\":true}"));
    }

    UpdateManifest manifest;
    try {
        manifest = fetch_update_info(10, server.url(QStringLiteral("/version.json")));
    } catch (const Failure& failure) {
        QFAIL(qPrintable(failure.message()));
    }

    QCOMPARE(manifest_text(manifest, QStringLiteral("latest_version")), QStringLiteral("2.0.0"));
    QCOMPARE(manifest_text(manifest, QStringLiteral("notes")), QStringLiteral("Correções"));
    QVERIFY(manifest_flag(manifest, QStringLiteral("mandatory")));
    const QStringList paths = server.requested_paths();
    QVERIFY(!paths.isEmpty());
    QCOMPARE(paths.first(), QStringLiteral("/version.json"));
    QCOMPARE(paths.last(), QStringLiteral("/stable/version.json"));
    for (const ReceivedRequest& request : server.requests())
        QCOMPARE(request.headers.value("user-agent"), QByteArray(UPDATE_USER_AGENT));
}

void TestWindowsUpdateClient::download_writes_every_byte_and_reports_the_total()
{
    // Large enough to arrive in many reads.
    const QByteArray installer = installer_bytes(3 * 1024 * 1024 + 17);
    ScriptedHttpServer server;
    server.on(QStringLiteral("/releases/quillet_setup.exe"),
              answer(200, installer, "application/octet-stream"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("quillet_setup.exe.part"));

    QList<QPair<qint64, qint64>> calls;
    download_file(
        server.url(QStringLiteral("/releases/quillet_setup.exe")), target,
        [&calls](qint64 so_far, qint64 total) {
            calls.append({so_far, total});
        },
        10);

    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY2(written.readAll() == installer, "the file differs from what the server sent");
    QVERIFY(!calls.isEmpty());
    QCOMPARE(calls.last(), (QPair<qint64, qint64>(installer.size(), installer.size())));
}

void TestWindowsUpdateClient::unreachable_server_is_a_reach_failure()
{
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/version.json").arg(ScriptedHttpServer::refused_port());
    try {
        fetch_update_info(10, url);
        QFAIL("the fetch succeeded");
    } catch (const UpdateReachFailure& failure) {
        QVERIFY2(failure.message().contains(QStringLiteral("refused"), Qt::CaseInsensitive),
                 qPrintable(failure.message()));
    }
}

void TestWindowsUpdateClient::manifest_and_download_come_from_the_linux_side()
{
    QFile port_file(QStringLiteral(QUILLET_LINUX_SERVER_FOLDER) + QStringLiteral("/port"));
    QVERIFY2(port_file.open(QIODevice::ReadOnly), "the Linux-side server did not start");
    const QString base =
        QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(port_file.readAll().trimmed()));

    const UpdateManifest manifest = fetch_update_info(10, base + QStringLiteral("/version.json"));
    QCOMPARE(manifest_text(manifest, QStringLiteral("latest_version")), QStringLiteral("2.1.0"));
    QCOMPARE(manifest_text(manifest, QStringLiteral("notes")), QStringLiteral("Linux side"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("quillet_setup.exe.part"));
    qint64 last_total = -1;
    download_file(
        base + QStringLiteral("/releases/quillet_setup.exe"), target,
        [&last_total](qint64, qint64 total) { last_total = total; }, 10);
    QFile written(target);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray expected = installer_bytes(1024 * 1024 + 5);
    QVERIFY2(written.readAll() == expected, "the file differs from what the server sent");
    QCOMPARE(last_total, qint64(expected.size()));
}

QTEST_GUILESS_MAIN(TestWindowsUpdateClient)
#include "test_windows_update_client.moc"
