#include "app/runtime.h"
#include "app/version.h"
#include "modal_responder.h"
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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

    // A loopback manifest server that answers with the current version, so that a silent check
    // ends without a word; on_request runs as each connection comes in.
    static void serve_current_version(QTcpServer& server, std::function<void()> on_request)
    {
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, on_request] {
            QTcpSocket* socket = server.nextPendingConnection();
            on_request();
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
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::use_temporary_settings();
        // The updater's result file is looked for in the temporary folder: never the real one.
        test::use_temporary_folder(test::make_temp_dir());
    }

    void last_update_result_is_shown_once_data()
    {
        QTest::addColumn<QByteArray>("content"); // of the result file; "<none>": no file
        QTest::addColumn<QString>("shown");      // the box's text; empty: no box; {log} is the log's path

        const QString failed =
            QStringLiteral("A atualização anterior não foi concluída / The previous update "
                           "did not complete.\n\nCódigo / Status: ");
        const QString log = QStringLiteral("\n\nRegistro / Log:\n{log}");
        QTest::newRow("no file") << QByteArray("<none>") << QString();
        QTest::newRow("success") << QByteArray("status=0\nlog=/tmp/q/quillet_updater.log\n") << QString();
        QTest::newRow("installer timed out")
            << QByteArray("status=97\nlog=/tmp/q/quillet_updater.log\n")
            << failed + "97 (o instalador excedeu o tempo limite / the installer exceeded its time limit)" +
                   log;
        QTest::newRow("installer not run, CRLF, no last line end")
            << QByteArray("status=98\r\nlog=/tmp/q/quillet_updater.log")
            << failed + "98 (o instalador não pôde ser executado / the installer could not be run)" + log;
        QTest::newRow("viewer still running") << QByteArray("status=3\nlog=/tmp/q/quillet_updater.log\n")
                                              << failed +
                                                     "3 (o Quillet continuou aberto mesmo depois de fechado "
                                                     "à força / Quillet was still running "
                                                     "after it was closed by force)" +
                                                     log;
        QTest::newRow("installer missing, log not written")
            << QByteArray("status=2\nlog=\n")
            << failed +
                   "2 (o instalador não foi encontrado ou o atualizador recebeu argumentos inválidos / the "
                   "installer was not found or the updater was given invalid arguments)\n\nO atualizador não "
                   "conseguiu gravar o registro / The updater could not write its log:\n{log}";
        QTest::newRow("installer rejected before it ran")
            << QByteArray("status=95\nlog=/tmp/q/quillet_updater.log\n")
            << failed +
                   "95 (a assinatura do instalador não foi confirmada antes de executá-lo / the installer's "
                   "signature did not verify before it was run)" +
                   log;
        QTest::newRow("installer not newer than the installed program")
            << QByteArray("status=94\nlog=/tmp/q/quillet_updater.log\n")
            << failed +
                   "94 (o instalador não era mais recente que o programa instalado / the installer was not "
                   "newer than the installed program)" +
                   log;
        QTest::newRow("fatal error") << QByteArray("status=1\nlog=/tmp/q/quillet_updater.log\n")
                                     << failed +
                                            "1 (erro inesperado do atualizador / unexpected updater error)" +
                                            log;
        QTest::newRow("the installer's own status")
            << QByteArray("status=-1073741819\nlog=/tmp/atualização/quillet_updater.log\n")
            << failed + "-1073741819 (código de saída do instalador / the installer's exit status)" + log;
        // Only the updater's own statuses have words of their own; 96 is the installer's.
        QTest::newRow("the installer's 96") << QByteArray("status=96\nlog=/l\n")
                                            << failed +
                                                   "96 (código de saída do instalador / the "
                                                   "installer's exit status)" +
                                                   log;
        // What the file says of the log is never shown: the box names the viewer's own.
        QTest::newRow("a paragraph of words for a log path")
            << "status=97\nlog=" +
                   QByteArray("Your licence has expired. Call this number now. ").repeated(15) + "\n"
            << failed + "97 (o instalador excedeu o tempo limite / the installer exceeded its time limit)" +
                   log;
        QTest::newRow("a right-to-left override in the log path")
            << QByteArray("status=97\nlog=/tmp/\xe2\x80\xaegol.exe\n")
            << failed + "97 (o instalador excedeu o tempo limite / the installer exceeded its time limit)" +
                   log;
        QTest::newRow("status not a number") << QByteArray("status=9x\nlog=/l\n") << QString();
        QTest::newRow("status empty") << QByteArray("status=\nlog=/l\n") << QString();
        QTest::newRow("log line missing") << QByteArray("status=97\n") << QString();
        QTest::newRow("lines swapped") << QByteArray("log=/l\nstatus=97\n") << QString();
        QTest::newRow("a third line") << QByteArray("status=97\nlog=/l\nmore=1\n") << QString();
        QTest::newRow("status past 64 bits")
            << QByteArray("status=99999999999999999999\nlog=/l\n") << QString();
        QTest::newRow("not UTF-8") << QByteArray("status=97\nlog=/l\xff\n") << QString();
        QTest::newRow("empty") << QByteArray("") << QString();
        QTest::newRow("1024 bytes")
            << "status=97\nlog=/" + QByteArray(1024 - 16, 'a') + "\n"
            << failed +
                   "97 (o instalador excedeu o tempo limite / the installer exceeded its "
                   "time limit)" +
                   log;
        QTest::newRow("1025 bytes") << "status=97\nlog=/" + QByteArray(1025 - 16, 'a') + "\n" << QString();
        QTest::newRow("60 KB") << "status=97\nlog=/" + QByteArray(60000, 'a') + "\n" << QString();
    }

    void names_that_are_no_regular_file_are_left_alone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
#ifdef Q_OS_UNIX
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to a real result") << "link";
#endif
    }

    void names_that_are_no_regular_file_are_left_alone()
    {
        QFETCH(QString, kind);
        const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("quillet_updater.result"));
        const QString elsewhere = QDir(test::make_temp_dir()).filePath(QStringLiteral("result"));
        {
            QFile file(elsewhere);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("status=97\nlog=/tmp/quillet_updater.log\n");
        }
        std::atomic<bool> started{false};
        std::atomic<bool> had_to_unblock{false};
        std::thread watchdog;
        if (kind == u"folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == u"link") {
            QVERIFY(QFile::link(elsewhere, path));
        }
#ifdef Q_OS_UNIX
        if (kind == u"fifo") {
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            // A start that waits on the FIFO is let go after 20 s, and the test fails.
            watchdog = std::thread([&] {
                for (int i = 0; i < 200 && !started; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (started)
                    return;
                const int writer = open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    had_to_unblock = true;
                    close(writer);
                }
            });
        }
#endif
        const auto cleanup = qScopeGuard([&] {
            started = true;
            if (watchdog.joinable())
                watchdog.join();
            QDir().rmdir(path);
            QFile::remove(path);
        });
        test::ModalResponder responder;
        test::TestPlatform platform;
        const auto window = start_viewer(platform);
        started = true;
        QCoreApplication::processEvents();

        QVERIFY(!had_to_unblock);
        QVERIFY(responder.records().isEmpty());
        // Left where it was, and what a link points to is untouched.
        QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo::exists(elsewhere));
    }

    void result_of_a_real_updater_run_is_shown()
    {
        // The updater itself, told of an installer that is not there: it ends with 2 and leaves
        // its result beside its log, in the temporary folder it was given.
        const QString folder = test::make_temp_dir();
        QProcess updater;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        test::use_temporary_folder(environment, folder);
        updater.setProcessEnvironment(environment);
        updater.start(
            QStringLiteral(QUILLET_TEST_UPDATER),
            {"--pid", "1", "--installer", folder + "/missing_setup.exe", "--app", folder + "/quillet"});
        QVERIFY(updater.waitForFinished(60000));
        QCOMPARE(updater.exitCode(), 2);

        const QString previous = QDir::tempPath();
        test::use_temporary_folder(folder);
        test::ModalResponder responder;
        responder.press(QStringLiteral("OK"));
        test::TestPlatform platform;
        const auto window = start_viewer(platform);
        QCoreApplication::processEvents();
        test::use_temporary_folder(previous);

        QCOMPARE(responder.records().size(), 1);
        QCOMPARE(
            responder.records().first().text,
            QStringLiteral("A atualização anterior não foi concluída / The previous update did not "
                           "complete.\n\nCódigo / Status: 2 (o instalador não foi encontrado ou o "
                           "atualizador recebeu argumentos inválidos / the installer was not found or the "
                           "updater was given invalid arguments)\n\nRegistro / Log:\n") +
                QDir::toNativeSeparators(folder + QStringLiteral("/quillet_updater.log")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/quillet_updater.result")));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/quillet_updater.log")));
    }

    void last_update_result_is_shown_once()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("quillet_updater.result"));
        if (content != "<none>") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        shown.replace(QStringLiteral("{log}"),
                      QDir::toNativeSeparators(QDir(QDir::tempPath()).filePath("quillet_updater.log")));

        test::ModalResponder responder;
        if (!shown.isEmpty())
            responder.press(QStringLiteral("OK"));
        test::TestPlatform platform;
        std::unique_ptr<MainWindow> window = start_viewer(platform);
        // Read at start-up, before the loop runs; the box comes once it does.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(responder.records().isEmpty());
        QCoreApplication::processEvents();

        if (shown.isEmpty()) {
            QVERIFY(responder.records().isEmpty());
        } else {
            QCOMPARE(responder.records().size(), 1);
            const test::ModalRecord& box = responder.records().first();
            QCOMPARE(int(box.icon), int(QMessageBox::Critical));
            QCOMPARE(box.title, APP_NAME);
            QCOMPARE(box.parent, window.get());
            QCOMPARE(box.text, shown);
        }
        // The next start tells nothing more.
        window.reset();
        window = start_viewer(platform);
        QCoreApplication::processEvents();
        QCOMPARE(responder.records().size(), shown.isEmpty() ? 0 : 1);
    }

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
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        qint64 asked_after_ms = -1;
        int requests = 0;
        QElapsedTimer since_shown;
        serve_current_version(server, [&] {
            ++requests;
            if (asked_after_ms < 0)
                asked_after_ms = since_shown.elapsed();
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
        QCOMPARE(requests, 1);
    }

    void silent_update_check_waits_for_the_last_update_box()
    {
        const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("quillet_updater.result"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("status=97\nlog=/tmp/quillet_updater.log\n");
        }
        // How long after the box was closed the check asked.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        bool box_closed = false;
        QElapsedTimer since_closed;
        qint64 asked_after_close_ms = -1;
        bool asked = false;
        serve_current_version(server, [&] {
            if (!asked) {
                asked = true;
                asked_after_close_ms = box_closed ? since_closed.elapsed() : -1;
            }
        });

        // The user reads the box for two seconds: longer than the check's own delay.
        test::ModalResponder responder;
        responder.act([&](QWidget* box) {
            QTimer::singleShot(2000, box, [&, box] {
                box_closed = true;
                since_closed.start();
                QVERIFY(test::ModalResponder::click_button(box, QStringLiteral("OK")));
            });
        });
        test::TestPlatform platform;
        const auto window = start_viewer(platform);
        window->update_setup.manifest_url =
            QString("http://127.0.0.1:%1/version.json").arg(server.serverPort());

        QTRY_VERIFY_WITH_TIMEOUT(asked, 15000);
        QVERIFY2(asked_after_close_ms >= 1190, qPrintable(QString::number(asked_after_close_ms)));
        QCOMPARE(responder.records().size(), 1);
        QCOMPARE(int(responder.records().first().icon), int(QMessageBox::Critical));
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
