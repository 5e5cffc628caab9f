// The window's download command and its development-mode ending, against a real loopback server.
#include "modal_responder.h"
#include "progress_watcher.h"
#include "scripted_http_server.h"
#include "test_env.h"
#include "test_platform.h"

#include "app/version.h"
#include "update/transfer_deadlines.h"
#include "viewer/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

// Runs the window's download command against a scripted local server and checks what it leaves
// behind: the progress dialog's states, the final box, the update folder and the calls recorded by
// the test platform. run_install() is the common path: it notes the existing folders, queues spare
// box answers, makes the call, which returns after the last box is closed, and gives back the new
// folder. An empty result therefore means that no update folder was left. While the call blocks, a
// ProgressWatcher records the dialog and a CancelPresser can press its button.
Q_DECLARE_METATYPE(quillet::TransferDeadlines)

using namespace quillet;
using namespace quillet::test;

namespace {

const QString DOWNLOADING = QStringLiteral("Baixando atualização / Downloading update...");
// Ends in a blank line: rows add the program's own message for an exact comparison, or leave it as
// it is when Qt's words follow and only the start can be checked.
const QString FAILED =
    QStringLiteral("Não foi possível baixar a atualização / Could not download the update.\n\n");
const QString EMPTY =
    QStringLiteral("O arquivo baixado está vazio ou não foi criado / The downloaded file is empty "
                   "or was not created.");
// Both numbers occur twice. An arg() call replaces every occurrence of the lowest marker left, so
// the bytes received go in first and the announced length second.
const QString CUT_OFF =
    QStringLiteral("A conexão caiu antes do fim do download (%1 de %2 bytes) / The "
                   "connection dropped before the download was complete (%1 of %2 bytes).");
const QString DOWNLOADED =
    QStringLiteral("A atualização foi baixada. Como você está rodando em modo desenvolvimento, abra o "
                   "instalador manualmente quando "
                   "quiser testar a instalação / The update has been downloaded. Since you are running in "
                   "development mode, open "
                   "the installer manually when you want to test the installation.\n\n");

QStringList update_folders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("quillet_update_*")}, QDir::Dirs);
}

// The update folder that appeared since before, or empty.
QString new_update_folder(const QStringList& before)
{
    // The first name not in the old list is taken, so that list must be made right before the
    // download it is meant for.
    for (const QString& name : update_folders()) {
        if (!before.contains(name))
            return QDir(QDir::tempPath()).filePath(name);
    }
    return {};
}

} // namespace

class TestUpdateDownload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void progress_dialog_follows_the_download_data();
    void progress_dialog_follows_the_download();
    void failed_download_leaves_no_partial_file_data();
    void failed_download_leaves_no_partial_file();
    void two_updates_use_two_folders();
    void dripped_download_ends_with_its_own_message_data();
    void dripped_download_ends_with_its_own_message();
    void packaged_off_windows_opens_the_browser();
    void cancel_ends_the_download_data();
    void cancel_ends_the_download();
    void figures_move_between_chunks();
    void long_addresses_wrap_in_a_narrow_box_data();
    void long_addresses_wrap_in_a_narrow_box();

private:
    QString run_install(const QString& url, ModalResponder& responder);

    std::unique_ptr<TestPlatform> platform_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<ScriptedHttpServer> server_;
};

void TestUpdateDownload::initTestCase()
{
    use_temporary_settings();
    use_temporary_folder(make_temp_dir());
}

void TestUpdateDownload::init()
{
    platform_ = std::make_unique<TestPlatform>();
    platform_->windows = false;
    platform_->packaged = false;
    platform_->capture_detached = true;
    window_ = std::make_unique<MainWindow>(*platform_);
    window_->show();
    window_->update_setup.download_timeout = 5;
    server_ = std::make_unique<ScriptedHttpServer>();
}

void TestUpdateDownload::cleanup()
{
    // The window was built on a reference to the platform, so it has to be destroyed before it.
    window_.reset();
    server_.reset();
    platform_.reset();
}

// Runs the window's command with spare answers queued, so that a stray box fails instead of hanging.
QString TestUpdateDownload::run_install(const QString& url, ModalResponder& responder)
{
    // Taken before the call so that folders left by earlier tests, which share the temporary
    // folder, are not mistaken for the new one. When one responder serves two calls, its records
    // add up.
    const QStringList before = update_folders();
    for (int spare = 0; spare < 3; ++spare)
        responder.act([](QWidget* modal) { modal->close(); });
    window_->_download_and_install_update(url);
    return new_update_folder(before);
}

void TestUpdateDownload::progress_dialog_follows_the_download_data()
{
    QTest::addColumn<QByteArray>("length"); // empty: no Content-Length header
    QTest::addColumn<bool>("busy");

    QTest::newRow("announced length") << QByteArray("600000") << false;
    QTest::newRow("no length") << QByteArray() << true;
    // Not a number as a whole, so it is ignored rather than read as 600: the dialog goes busy as
    // if no length had been announced.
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
    // With a known length the script holds at 524288 bytes as well, so the second percentage can
    // be seen before the last 75712 bytes arrive.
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
    // At least, not exactly: a busy row needs the opening state and the busy one, the other row 0,
    // 43 and 87 percent. States after those are not pinned down.
    QVERIFY2(states.size() >= (busy ? 2 : 3), qPrintable(QString::number(states.size())));
    const ProgressState& first = states[0];
    QCOMPARE(first.title, APP_NAME);
    QCOMPARE(first.label, DOWNLOADING);
    // The dialog opens with this range before a length is known, so the busy rows start from the
    // same 0 to 100.
    QCOMPARE((QList<int>{first.minimum, first.maximum, first.value}), (QList<int>{0, 100, 0}));
    QVERIFY(first.application_modal);
    QVERIFY(first.has_cancel_button);
    QCOMPARE(first.cancel_text, QStringLiteral("Cancelar / Cancel"));
    QCOMPARE(first.parent, window_.get());
    // The figures line: what has come, and the total when one is announced.
    const QString figures = busy ? QStringLiteral("256.0 KiB") : QStringLiteral("256.0 KiB de 585.9 KiB");
    // Compared by the start, because a transfer rate may follow the amounts. 262144 bytes are
    // 256.0 KiB and 600000 bytes are 585.9 KiB.
    QVERIFY2(std::any_of(watcher.figures().begin(), watcher.figures().end(),
                         [&](const QString& line) { return line.startsWith(figures); }),
             qPrintable(watcher.figures().join(u'|')));
    if (!busy)
        QVERIFY2(std::any_of(watcher.figures().begin(), watcher.figures().end(),
                             [](const QString& line) {
                                 return line.startsWith(QStringLiteral("512.0 KiB de 585.9 KiB")) &&
                                        line.contains(QStringLiteral(" / 512.0 KiB of 585.9 KiB"));
                             }),
                 qPrintable(watcher.figures().join(u'|')));
    if (busy) {
        for (qsizetype i = 1; i < states.size(); ++i) {
            QVERIFY(states[i].busy());
            QCOMPARE(states[i].label, DOWNLOADING);
        }
    } else {
        // Percentages are rounded down: 262144 of 600000 is 43.7 and shows 43, 524288 is 87.4 and
        // shows 87.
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
    // The development-mode ending: the address is opened in the browser, and the installer is
    // neither verified nor started.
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
        << "{server}/setup.exe" << ServerScript().send(http_head(200, {{"Content-Length", "5000"}}))
        << FAILED + CUT_OFF.arg(0).arg(5000);
    // 100000 bytes are less than one chunk of 256 KiB, and the message still has to count them.
    QTest::newRow("closed before the announced end")
        << "{server}/setup.exe"
        << ServerScript().send(http_head(200, {{"Content-Length", "5000000"}}) + installer_bytes(100000))
        << FAILED + CUT_OFF.arg(100000).arg(5000000);
    QTest::newRow("404") << "{server}/setup.exe" << answer(404, "no", "text/plain") << FAILED;
    // The test function finds this row by its name to cut the time-out from 5 s to 0.4 s; under
    // another name the row would wait the full time.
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
    if (QByteArrayView(QTest::currentDataTag()) == "silence mid-body")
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
    // Neither a partial file nor the folder made for the download stays behind.
    QCOMPARE(folder, QString());
    QVERIFY(platform_->opened_urls.isEmpty());
    QVERIFY(platform_->detached_starts.isEmpty());
    QVERIFY(window_->isVisible());
}

void TestUpdateDownload::dripped_download_ends_with_its_own_message_data()
{
    // A column's type must be known to Qt's meta-type system, which is what the declaration at the
    // top of the file is for.
    QTest::addColumn<TransferDeadlines>("deadlines");
    QTest::addColumn<QString>("text");

    // The values are the overall limit, the stall window and the stall bytes; a zero switches a
    // limit off. At ten bytes per 50 ms about 200 bytes come in the 1 s window, below the 1024
    // required, and with no overall limit the stall rule is the one to fire.
    QTest::newRow("stalled") << TransferDeadlines{0, 1, 1024}
                             << FAILED + "A transferência parou: menos de 1024 bytes chegaram em 1 s / The "
                                         "transfer stalled: fewer than 1024 bytes arrived in 1 s";
    QTest::newRow("overall limit") << TransferDeadlines{1, 0, 0}
                                   << FAILED +
                                          "A resposta não chegou inteira no tempo máximo de 1 s / The answer "
                                          "did not arrive whole within the time limit of 1 s";
}

void TestUpdateDownload::dripped_download_ends_with_its_own_message()
{
    QFETCH(TransferDeadlines, deadlines);
    QFETCH(QString, text);
    // Ten bytes every 50 ms: each wait is short, the whole never comes.
    const QByteArray body = installer_bytes(50000);
    server_->on(QStringLiteral("/setup.exe"),
                dripped(http_head(200, {{"Content-Length", QByteArray::number(body.size())},
                                        {"Connection", "close"}}),
                        body, 10));
    // At 200 bytes a second the 50000 bytes would take 250 s, while the 5 s time-out for a single
    // wait never runs out.
    server_->release_every(50);
    window_->update_setup.download_deadlines = deadlines;
    ModalResponder responder;
    const QString folder = run_install(server_->url(QStringLiteral("/setup.exe")), responder);

    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), int(QMessageBox::Critical));
    QVERIFY(!box.progress_visible);
    QCOMPARE(box.text, text);
    QCOMPARE(folder, QString());
    QVERIFY(platform_->opened_urls.isEmpty());
}

void TestUpdateDownload::two_updates_use_two_folders()
{
    // The same address serves 100 bytes first and 101 the second time, so a second download
    // written over the first would show in the sizes.
    for (int i = 0; i < 2; ++i)
        server_->on(QStringLiteral("/setup.exe"),
                    answer(200, installer_bytes(100 + i), "application/octet-stream"));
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
    // Packaged is not enough by itself: off Windows the ending is the development one, so no
    // verification is asked for and no program is started.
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

namespace {

// Presses the progress dialog's cancel button as soon as its label shows ready.
class CancelPresser : public QObject {
public:
    // Works from a timer because the download call blocks the test; the timer fires in the event
    // loop that the call runs meanwhile. The signal goes to a lambda, so the class needs no
    // Q_OBJECT.
    explicit CancelPresser(std::function<bool(const QString&)> ready) : ready_(std::move(ready))
    {
        connect(&timer_, &QTimer::timeout, this, [this] {
            // The dialog is created inside the window's command and the test has no pointer to it,
            // so it is looked for among the top-level widgets at every tick.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QProgressDialog*>(widget);
                if (!dialog || !dialog->isVisible() || !ready_(dialog->labelText()))
                    continue;
                for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                    if (button->isVisible() && !pressed) {
                        // Set before the click, so that a tick arriving during the click cannot
                        // press again. It is never cleared, so one presser cancels one download.
                        pressed = true;
                        button->click();
                    }
                }
            }
        });
        timer_.start(10);
    }
    bool pressed = false;

private:
    std::function<bool(const QString&)> ready_;
    QTimer timer_;
};

} // namespace

void TestUpdateDownload::cancel_ends_the_download_data()
{
    QTest::addColumn<ServerScript>("script");
    QTest::addColumn<QString>("ready"); // pressed once the label holds this

    const QByteArray head = http_head(200, {{"Content-Length", "10000000"}, {"Connection", "close"}});
    // 10000000 bytes are 9.5 MiB, and 300000 have been sent when the server falls silent. Once the
    // label shows that total, the head has been read and the body is under way.
    QTest::newRow("while the body comes")
        << ServerScript().send(head + installer_bytes(300000)).silence() << QStringLiteral("KiB de 9.5 MiB");
    // The server takes the request and sends nothing. The word stands in the label from the start,
    // so the arrival of the request is what decides the moment of the press.
    QTest::newRow("before the head") << ServerScript().silence() << QStringLiteral("Downloading");
}

void TestUpdateDownload::cancel_ends_the_download()
{
    QFETCH(ServerScript, script);
    QFETCH(QString, ready);

    // Only the button can end these within the time-outs.
    window_->update_setup.download_timeout = 60;
    server_->on(QStringLiteral("/setup.exe"), script);
    // Once the request is at the server: a cancel before it would leave the script unused.
    CancelPresser presser(
        [&](const QString& label) { return label.contains(ready) && !server_->requests().isEmpty(); });
    ModalResponder responder;
    QElapsedTimer clock;
    clock.start();
    const QString folder = run_install(server_->url(QStringLiteral("/setup.exe")), responder);

    QVERIFY(presser.pressed);
    // Half of the 60 s time-out, so an end by time-out cannot pass for a cancel.
    QVERIFY2(clock.elapsed() < 30000, "the transfer went on after the cancel");
    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), int(QMessageBox::Information));
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.parent, window_.get());
    QCOMPARE(box.text, QStringLiteral("Download cancelado / Download cancelled."));
    QVERIFY(!box.progress_visible);
    // No partial file, no folder; the viewer goes on as before and a next download works.
    QCOMPARE(folder, QString());
    QVERIFY(platform_->opened_urls.isEmpty());
    QVERIFY(window_->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The presser is still alive here, but its pressed flag is already true, so this second
    // download runs to its end.
    server_->on(QStringLiteral("/setup.exe"), answer(200, installer_bytes(1000), "application/octet-stream"));
    const QString second = run_install(server_->url(QStringLiteral("/setup.exe")), responder);
    QCOMPARE(QFileInfo(QDir(second).filePath(QStringLiteral("setup.exe"))).size(), 1000);
    QCOMPARE(responder.records().size(), 2);
    QVERIFY(responder.records().last().text.startsWith(DOWNLOADED));
}

void TestUpdateDownload::figures_move_between_chunks()
{
    // 2000 bytes every 100 ms: the first chunk of 256 KiB would take 13 s; the figures must move
    // long before it.
    const QByteArray body = installer_bytes(400000);
    server_->on(QStringLiteral("/setup.exe"),
                dripped(http_head(200, {{"Content-Length", QByteArray::number(body.size())},
                                        {"Connection", "close"}}),
                        body, 2000));
    server_->release_every(100);
    ProgressWatcher watcher;
    CancelPresser presser([](const QString& label) {
        // The figures are on a line of their own in the label, hence the line break in the
        // pattern. The press comes at 50 KiB, or 51200 bytes, after about 26 pieces and 2.6 s:
        // long enough for a rate to appear, far short of the first chunk.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("\\n([0-9.]+) KiB de")).match(label);
        return match.hasMatch() && match.captured(1).toDouble() >= 50;
    });
    ModalResponder responder;
    run_install(server_->url(QStringLiteral("/setup.exe")), responder);

    QVERIFY(presser.pressed);
    QStringList below_a_chunk;
    for (const QString& line : watcher.figures()) {
        // Keeps the amounts shown before the first whole chunk; 400000 bytes are 390.6 KiB. Two
        // different ones prove that the figures moved inside the chunk.
        if (line.contains(QStringLiteral(" KiB de 390.6 KiB")) && !line.startsWith(QStringLiteral("256")))
            below_a_chunk << line.section(u' ', 0, 0);
    }
    below_a_chunk.removeDuplicates();
    QVERIFY2(below_a_chunk.size() >= 2, qPrintable(watcher.figures().join(u'|')));
    // Once a second has passed, a rate is shown.
    QVERIFY2(watcher.figures().last().contains(QStringLiteral("KiB/s) / ")),
             qPrintable(watcher.figures().last()));
}

void TestUpdateDownload::long_addresses_wrap_in_a_narrow_box_data()
{
    QTest::addColumn<QString>("url"); // {server} is the test server

    // Has no space or other place to break, so a box that did not add any would grow as wide as
    // the address.
    const QString unbroken = QStringLiteral("a").repeated(300);
    QTest::newRow("refused scheme") << QStringLiteral("ftp://127.0.0.1/") + unbroken;
    QTest::newRow("404 of a long path") << QStringLiteral("{server}/") + unbroken;
}

void TestUpdateDownload::long_addresses_wrap_in_a_narrow_box()
{
    QFETCH(QString, url);
    server_->on(QStringLiteral("/") + QStringLiteral("a").repeated(300), answer(404, "no", "text/plain"));
    url.replace(QStringLiteral("{server}"), server_->url(QString()));
    int width = 0;
    QString shown;
    ModalResponder responder;
    // Both values belong to the live widget, so they are read while the box is open. The
    // responder's record holds the text without the added break characters.
    responder.act([&](QWidget* modal) {
        width = modal->width();
        shown = static_cast<QMessageBox*>(modal)->text();
        modal->close();
    });
    window_->_download_and_install_update(url);

    QCOMPARE(responder.records().size(), 1);
    // 200 of the 300 letters are asked for: the message may be shortened, but must still contain a
    // long unbroken piece for the width to mean something.
    QVERIFY2(responder.records().first().text.contains(QStringLiteral("a").repeated(200)),
             qPrintable(responder.records().first().text));
    // A width of 0 would mean that no box was measured.
    QVERIFY2(width > 0 && width <= 640, qPrintable(QString::number(width)));
    // The words are the same; only places to wrap were added.
    QCOMPARE(shown.remove(QChar(0x200B)), responder.records().first().text);
}

QTEST_MAIN(TestUpdateDownload)
#include "test_update_download.moc"
