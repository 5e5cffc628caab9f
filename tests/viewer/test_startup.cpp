#include "app/runtime.h"
#include "app/version.h"
#include "test_env.h"
#include "test_platform.h"
#include "viewer/app_icon.h"
#include "viewer/main_window.h"
#include "viewer/startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtTest>

using namespace quillet;

class TestStartup : public QObject {
    Q_OBJECT

    // Each candidate is written as missing, empty (zero bytes), garbage or a real image of its own colour.
    static void write_candidate(const QString& path, const QString& kind, QColor colour)
    {
        if (kind == "missing")
            return;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == "valid") {
            QImage image(32, 32, QImage::Format_ARGB32);
            image.fill(colour);
            QVERIFY(image.save(&file, "PNG"));
        } else if (kind == "garbage") {
            file.write("this is not an image");
        }
    }

private Q_SLOTS:
    void initTestCase() { test::use_temporary_settings(); }

    void start_up_names_the_application_and_shows_the_window_with_its_icon()
    {
        test::TestPlatform platform;
        const auto window = start_viewer(platform);
        QCOMPARE(QApplication::applicationName(), QString("Quillet"));
        QCOMPARE(QApplication::applicationVersion(), QString("1.5.9"));
        QVERIFY(window->isVisible());
        QCOMPARE(window->tabs->count(), 0);
        // The shipped icon2.ico is the first candidate and loads.
        const QIcon expected(resource_path("assets/icon2.ico"));
        QVERIFY(!QApplication::windowIcon().isNull());
        QCOMPARE(QApplication::windowIcon().availableSizes(), expected.availableSizes());
        QCOMPARE(window->windowIcon().availableSizes(), expected.availableSizes());
    }

    void silent_update_check_runs_1200_ms_after_the_window_is_shown()
    {
        // A loopback manifest server that notes when the first request comes in and answers
        // with the current version, so that the silent check ends without a word.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        qint64 asked_after_ms = -1;
        QElapsedTimer since_shown;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            if (asked_after_ms < 0)
                asked_after_ms = since_shown.elapsed();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                const QByteArray body = R"({"latest_version": "1.5.9"})";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });

        test::TestPlatform platform;
        const auto window = start_viewer(platform);
        since_shown.start();
        QVERIFY(window->isVisible());
        window->update_setup.manifest_url =
            QString("http://127.0.0.1:%1/version.json").arg(server.serverPort());

        QTRY_VERIFY_WITH_TIMEOUT(asked_after_ms >= 0, 10000);
        QVERIFY2(asked_after_ms >= 1190, qPrintable(QString::number(asked_after_ms)));
        // Only one check: nothing asks again.
        QTest::qWait(300);
        QVERIFY(!server.hasPendingConnections());
    }

    void identity()
    {
        QCOMPARE(APP_NAME, QString("Quillet"));
        QCOMPARE(APP_VERSION, QString("1.5.9"));
        const QUrl url(UPDATE_URL);
        QCOMPARE(url.scheme(), QString("http"));
        QCOMPARE(url.port(), 8099);
        QCOMPARE(url.path(), QString("/version.json"));
        QVERIFY(!url.host().isEmpty());
    }

    void icon_choice_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("chosen"); // index of the expected candidate, -1 for none
        QTest::newRow("all missing") << QStringList{"missing", "missing", "missing"} << -1;
        QTest::newRow("first valid") << QStringList{"valid", "valid", "valid"} << 0;
        QTest::newRow("empty first, png second") << QStringList{"empty", "valid", "valid"} << 1;
        QTest::newRow("garbage first, missing second") << QStringList{"garbage", "missing", "valid"} << 2;
        QTest::newRow("nothing loads") << QStringList{"empty", "garbage", "empty"} << -1;
    }

    void icon_choice()
    {
        QFETCH(QStringList, kinds);
        QFETCH(int, chosen);
        const QString dir = test::make_temp_dir();
        const QStringList names{"icon2.ico", "icon2.png", "icon.ico"};
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << dir + "/" + names[i];
            write_candidate(paths[i], kinds[i], colours[i]);
        }
        const QIcon icon = choose_app_icon(paths);
        if (chosen < 0) {
            QVERIFY(icon.isNull());
        } else {
            QVERIFY(!icon.isNull());
            const QImage shown = icon.pixmap(32, 32).toImage();
            QCOMPARE(shown.pixelColor(16, 16), colours[chosen]);
        }
    }

    void candidates_are_the_shipped_assets_in_order()
    {
        QCOMPARE(app_icon_candidates(),
                 (QStringList{"assets/icon2.ico", "assets/icon2.png", "assets/icon.ico"}));
        for (const QString& relative : app_icon_candidates()) {
            const QIcon icon = choose_app_icon({resource_path(relative)});
            QVERIFY2(!icon.isNull(), qPrintable(resource_path(relative)));
        }
    }

    void development_locations_are_the_source_folder()
    {
        QVERIFY(!is_packaged_mode());
        const QString main_source = QFileInfo(QStringLiteral(QUILLET_TEST_MAIN_SOURCE)).canonicalFilePath();
        QCOMPARE(get_main_executable_path(), main_source);
        QCOMPARE(get_runtime_base_dir(), QFileInfo(main_source).absolutePath());
        QCOMPARE(resource_path("assets/icon2.png"),
                 QFileInfo(main_source).absolutePath() + "/assets/icon2.png");
        QVERIFY(QFileInfo(get_runtime_base_dir()).isAbsolute());
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
