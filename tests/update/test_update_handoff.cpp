// The packaged Windows ending: signature check, the updater's copy and start, the closing notice.
// The test platform answers the Windows questions and captures the detached start; the download,
// the files, the boxes and the timers are real.
#include "modal_responder.h"
#include "scripted_http_server.h"
#include "test_env.h"
#include "test_platform.h"

#include "app/runtime.h"
#include "app/settings_store.h"
#include "app/version.h"
#include "update/update_setup.h"
#include "update/updater_result.h"
#include "updater/contract.h"
#include "viewer/main_window.h"

#include <QDir>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace quillet;
using namespace quillet::test;

namespace {

// Opening of each box that reports a rejected or failed download. Tests append the specific reason
// and mostly compare the whole text, so a change of wording or of the two closing line breaks
// fails them.
const QString FAILED =
    QStringLiteral("Não foi possível baixar a atualização / Could not download the update.\n\n");
// Complete text of the closing notice. Tests compare it for equality, and its presence is how they
// tell an accepted hand-off from a refusal.
const QString NOTICE = QStringLiteral(
    "A atualização será instalada agora. O programa será fechado. Após a conclusão, abra o Quillet "
    "novamente.\n"
    "The update will now be installed. The program will close. After completion, reopen Quillet.");
const QByteArray INSTALLER = "MZ pretend installer";
const QByteArray UPDATER = "MZ pretend updater";

// Names, not paths, of the matching folders in the temporary folder current at the moment of the
// call. The pattern quillet_update_* does not match quillet_updater_0000000a, because an
// underscore must follow "update", so update folders and runtime folders can be listed separately.
QStringList folders(const QString& pattern)
{
    return QDir(QDir::tempPath()).entryList({pattern}, QDir::Dirs);
}

// Writes the stand-in updater with chosen times and permission bits.
QString make_updater(const QString& folder, QFileDevice::Permissions permissions)
{
    const QString path = QDir(folder).filePath(QStringLiteral("quillet_updater.exe"));
    QFile file(path);
    // An empty path tells the caller that no updater was made.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(UPDATER);
    file.flush(); // else closing writes and stamps the file anew
    // Fixed times in the past, down to the millisecond, let a copy stamped with the present time
    // or rounded to seconds be noticed.
    file.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC),
                     QFileDevice::FileModificationTime);
    // Differs from the modification time, so a copy that mixes up the two stamps is caught as
    // well.
    file.setFileTime(QDateTime(QDate(2022, 8, 9), QTime(10, 11, 12, 345), Qt::UTC),
                     QFileDevice::FileAccessTime);
    file.close();
    // The bits come after writing and stamping, so that even an updater without a write bit can be
    // built.
    file.setPermissions(permissions);
    return path;
}

// Records, in order, the window's close and the application's quit.
class EndWatcher : public QObject {
public:
    // One close may appear twice: a filter on the application also sees events meant for other
    // objects, and the window has the same filter installed. Tests therefore look at the first
    // entry and at membership, not at the exact list.
    QStringList seen;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only widgets count, which leaves out the close event of the native window object behind
        // the widget.
        if (event->type() == QEvent::Close && watched->isWidgetType())
            seen << QStringLiteral("window closed");
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            seen << QStringLiteral("application quit");
        // Returning false passes the event on. Returning true would swallow the close or the quit
        // being observed.
        return false;
    }
};

} // namespace

// Tests the update command from download to closing notice, and the report given at a later start.
// init() builds a platform, window and server for each test row with answers that lead to an
// accepted update. A test changes one or more of these answers, calls run_install(), then checks
// the recorded boxes, the captured start and the folders on disk. The last test skips the window's
// command and calls the report function directly.
class TestUpdateHandoff : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void rejected_signature_deletes_the_installer();
    void missing_updater_names_the_expected_path();
    void updater_that_cannot_be_copied();
    void failed_start_is_reported();
    void accepted_installer_is_handed_to_the_updater_data();
    void accepted_installer_is_handed_to_the_updater();
    void installer_version_must_be_the_announced_update_data();
    void installer_version_must_be_the_announced_update();
    void existing_names_are_never_reused_data();
    void existing_names_are_never_reused();
    void handoff_without_a_result_is_told_once_data();
    void handoff_without_a_result_is_told_once();

private:
    // Runs the window's command; returns the new update folder.
    QString run_install(ModalResponder& responder);

    // Declared before the window, which is constructed with a reference to it, so the platform
    // also outlives the window if the members are destroyed together.
    std::unique_ptr<TestPlatform> platform_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<ScriptedHttpServer> server_;
    QString updater_folder_;
    QString latest_version_ = QStringLiteral("1.6.0"); // the manifest's, handed to the command
};

// Runs once before the first init(), so settings and temporary folders are redirected before any
// window exists. The rows of existing_names_are_never_reused() later switch to temporary folders
// of their own.
void TestUpdateHandoff::initTestCase()
{
    use_temporary_settings();
    use_temporary_folder(make_temp_dir());
}

// Runs before every test function and every data row. The answers set here describe the accepted
// path, so a test needs to state only where it departs from it.
void TestUpdateHandoff::init()
{
    platform_ = std::make_unique<TestPlatform>();
    platform_->windows = true;
    platform_->packaged = true;
    platform_->installer_trusted = true;
    platform_->answers_installer_version = true;
    // Four parts against the announced 1.6.0: the two count as the same version, so the version
    // check passes by default.
    platform_->installer_version_answer = QStringLiteral("1.6.0.0");
    platform_->capture_detached = true;
    // The platform must exist by now, since the window takes it by reference.
    window_ = std::make_unique<MainWindow>(*platform_);
    window_->show();
    window_->update_setup.download_timeout = 5;
    updater_folder_ = make_temp_dir();
    // Tests that need a missing, uncopyable or specially marked updater replace this path after
    // init().
    window_->update_setup.updater_program = make_updater(
        updater_folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup);
    server_ = std::make_unique<ScriptedHttpServer>();
    // run_install() asks for this same path, and the tests look for the downloaded file under the
    // name setup.exe.
    server_->on(QStringLiteral("/releases/setup.exe"), answer(200, INSTALLER, "application/octet-stream"));
}

void TestUpdateHandoff::cleanup()
{
    // The window goes first because it still refers to the platform.
    window_.reset();
    server_.reset();
    platform_.reset();
}

// Finds the new folder by comparing listings from before and after the command. An empty result
// means that no new update folder remains, either because none could be made or because it was
// deleted again. The command has returned by then, so the caller can read the box records at once.
QString TestUpdateHandoff::run_install(ModalResponder& responder)
{
    const QStringList before = folders(QStringLiteral("quillet_update_*"));
    // Actions queued by the test come before these, so a test that wants to click a button must
    // queue its action before calling run_install(). The record count, not the closing itself, is
    // what makes an extra box fail.
    for (int spare = 0; spare < 3; ++spare) // more than expected: a stray box fails instead of hanging
        responder.act([](QWidget* modal) { modal->close(); });
    window_->_download_and_install_update(server_->url(QStringLiteral("/releases/setup.exe")),
                                          latest_version_);
    for (const QString& name : folders(QStringLiteral("quillet_update_*"))) {
        if (!before.contains(name))
            return QDir(QDir::tempPath()).filePath(name);
    }
    return {};
}

// A refused signature must stop everything that follows: no version read, no updater copy, no
// start, and the window stays open.
void TestUpdateHandoff::rejected_signature_deletes_the_installer()
{
    platform_->installer_trusted = false;
    // Compared with a later listing instead of expecting none, because accepted runs of other
    // tests leave their runtime folders in the shared temporary folder.
    const QStringList runtime_before = folders(QStringLiteral("quillet_updater_*"));
    ModalResponder responder;
    const QString folder = run_install(responder);

    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), int(QMessageBox::Critical));
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.parent, window_.get());
    QCOMPARE(box.text, FAILED + platform_->installer_error);
    // Checked where it was downloaded, then deleted with the folder made for it.
    QCOMPARE(platform_->verified_paths.size(), 1);
    QVERIFY2(platform_->verified_paths.first().endsWith(QStringLiteral("/setup.exe")),
             qPrintable(platform_->verified_paths.first()));
    // Empty means that the folder made for the download is gone, not just the file in it.
    QCOMPARE(folder, QString());
    QCOMPARE(folders(QStringLiteral("quillet_updater_*")), runtime_before);
    QVERIFY(platform_->detached_starts.isEmpty());
    // Nor is a page opened in place of the refused installation.
    QVERIFY(platform_->opened_urls.isEmpty());
    // The version is read only from an installer whose signature holds.
    QVERIFY(platform_->version_read_paths.isEmpty());
    QVERIFY(window_->isVisible());
}

void TestUpdateHandoff::missing_updater_names_the_expected_path()
{
    // The program's own place for the updater, beside it (in development mode, beside main.cpp).
    window_->update_setup.updater_program.clear();
    const QString expected = QDir(get_runtime_base_dir()).filePath(QStringLiteral("quillet_updater.exe"));
    // With a real updater in that place the error could not occur, so the test is skipped instead
    // of failing on such a machine.
    if (QFileInfo::exists(expected))
        QSKIP("an updater lies beside the program");
    ModalResponder responder;
    const QString folder = run_install(responder);

    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), int(QMessageBox::Critical));
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.parent, window_.get());
    QCOMPARE(box.text,
             QStringLiteral("O atualizador auxiliar não foi encontrado / The helper updater was not "
                            "found.\n\nEsperado em / Expected at:\n") +
                 QDir::toNativeSeparators(expected));
    QVERIFY(platform_->detached_starts.isEmpty());
    // A failed hand-off leaves the installer where it was downloaded.
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("setup.exe"))));
    QVERIFY(window_->isVisible());
}

void TestUpdateHandoff::updater_that_cannot_be_copied()
{
    // Something by the updater's name that is no file cannot be copied.
    const QString not_a_file = QDir(make_temp_dir()).filePath(QStringLiteral("quillet_updater.exe"));
    // A directory exists under the expected name, so the failure arises at the copy and not at the
    // search for the updater.
    QVERIFY(QDir().mkpath(not_a_file));
    window_->update_setup.updater_program = not_a_file;
    const QStringList runtime_before = folders(QStringLiteral("quillet_updater_*"));
    ModalResponder responder;
    run_install(responder);

    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), int(QMessageBox::Critical));
    // Only the opening is compared, since the reason after it may vary. The size check below makes
    // sure that some reason is given.
    const QString prefix =
        QStringLiteral("Não foi possível preparar o atualizador auxiliar / Could not prepare the "
                       "helper updater.\n\n");
    QVERIFY2(box.text.startsWith(prefix) && box.text.size() > prefix.size(), qPrintable(box.text));
    QVERIFY(platform_->detached_starts.isEmpty());
    // No runtime folder is left from the failed copy.
    QCOMPARE(folders(QStringLiteral("quillet_updater_*")), runtime_before);
    QVERIFY(window_->isVisible());
}

// The copy succeeds here and only the start is refused, so the installer stays on disk and the
// window stays open.
void TestUpdateHandoff::failed_start_is_reported()
{
    platform_->detached_start_fails = true;
    ModalResponder responder;
    const QString folder = run_install(responder);

    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), int(QMessageBox::Critical));
    QCOMPARE(box.parent, window_.get());
    QCOMPARE(box.text,
             QStringLiteral("Não foi possível iniciar o atualizador auxiliar / Could not start the helper "
                            "updater.\n\nstart refused by the test"));
    // The platform records the attempt even when it refuses it, so one entry proves that the start
    // was tried exactly once.
    QCOMPARE(platform_->detached_starts.size(), 1);
    QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("setup.exe"))));
    QVERIFY(window_->isVisible());
}

// The permissions travel as an int and are cast back in the test. The second row has no write bit
// at all, so the copy must receive its times even though the finished file is read-only.
void TestUpdateHandoff::accepted_installer_is_handed_to_the_updater_data()
{
    QTest::addColumn<int>("permissions");
    QTest::newRow("writable updater")
        << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    QTest::newRow("read-only updater") << int(QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther);
}

// Follows one accepted update to the end: remembered time, updater copy, command line, notice,
// then closing and quitting.
void TestUpdateHandoff::accepted_installer_is_handed_to_the_updater()
{
    QFETCH(int, permissions);
    const QString updater = make_updater(make_temp_dir(), QFileDevice::Permissions(permissions));
    window_->update_setup.updater_program = updater;

    ModalResponder responder;
    bool visible_at_notice = false;
    // Queued ahead of the spare actions, so it answers the first box. Visibility is noted while
    // the box is open, because a check afterwards could not tell whether the window had been
    // hidden meanwhile.
    responder.act([&](QWidget* modal) {
        visible_at_notice = window_->isVisible();
        ModalResponder::click_button(modal, QStringLiteral("OK"));
    });
    QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    // A time left by an earlier run must not be mistaken for this one.
    settings.remove(QLatin1String(HANDOFF_SETTINGS_KEY));
    // Lower bound for the stored time, with one millisecond of slack.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const QString folder = run_install(responder);

    // The hand-off's time, remembered for the next start.
    settings.sync();
    // A missing or malformed entry parses to an invalid time, which fails the lower bound below.
    const QDateTime handed_off = QDateTime::fromString(
        settings.value(QLatin1String(HANDOFF_SETTINGS_KEY)).toString(), Qt::ISODateWithMs);
    QVERIFY2(handed_off >= before && handed_off <= QDateTime::currentDateTimeUtc(),
             qPrintable(handed_off.toString(Qt::ISODateWithMs)));

    // The installer, checked where it was downloaded.
    const QString installer =
        QFileInfo(QDir(folder).filePath(QStringLiteral("setup.exe"))).canonicalFilePath();
    // canonicalFilePath() gives an empty string for a file that does not exist, so this also
    // checks that the installer is still there.
    QVERIFY(!installer.isEmpty());
    // The signature check gets the path as downloaded, while the updater's arguments below carry
    // the canonical one.
    QCOMPARE(platform_->verified_paths, QStringList{QDir(folder).filePath(QStringLiteral("setup.exe"))});

    // The updater's copy in a runtime folder of its own, with the original's times and bits.
    QCOMPARE(platform_->detached_starts.size(), 1);
    const TestPlatform::DetachedStart& start = platform_->detached_starts.first();
    // The command gives the updater Windows' own spelling of its paths there.
    const QString runtime = QDir::fromNativeSeparators(start.working_dir);
    // Exactly eight lowercase hex digits must follow the prefix. No suffix source is set in this
    // test, so this checks the default one.
    QVERIFY2(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(QDir::tempPath()) +
                                QStringLiteral("/quillet_updater_[0-9a-f]{8}$"))
                 .match(runtime)
                 .hasMatch(),
             qPrintable(runtime));
    QCOMPARE(QDir::fromNativeSeparators(start.program), runtime + QStringLiteral("/quillet_updater.exe"));
    // Times first: reading the copy would move its access time.
    const QFileInfo original_info(updater);
    const QFileInfo copy_info(start.program);
    // Compared with the literal time too, so a change to both original and copy would not pass
    // unnoticed.
    QCOMPARE(copy_info.lastModified().toUTC(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC));
    QCOMPARE(copy_info.lastModified(), original_info.lastModified());
    QCOMPARE(copy_info.lastRead(), original_info.lastRead());
    QCOMPARE(copy_info.permissions(), original_info.permissions());
    QFile copy(start.program);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), UPDATER);

    // Order and spelling must match exactly. The process id is the test's own, because the window
    // runs inside the test process, and both paths use native separators.
    QCOMPARE(start.arguments, (QStringList{"--pid", QString::number(QCoreApplication::applicationPid()),
                                           "--installer", QDir::toNativeSeparators(installer), "--app",
                                           QDir::toNativeSeparators(get_main_executable_path()), "--wait-ms",
                                           "120000", "--grace-ms", "1800"}));

    // The notice, after the start; the window stays until the user has read it.
    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), int(QMessageBox::Information));
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.parent, window_.get());
    QCOMPARE(box.text, NOTICE);
    // The download progress must be gone by the time the notice shows.
    QVERIFY(!box.progress_visible);
    QVERIFY(visible_at_notice);
    QVERIFY(window_->isVisible());
    QVERIFY(platform_->opened_urls.isEmpty());

    // Then the window closes and the application quits, in that order.
    EndWatcher ends;
    // The command has returned with the window still visible, so the close and quit are yet to
    // come from the event loop started below. Installing the filters now misses neither.
    window_->installEventFilter(&ends);
    QCoreApplication::instance()->installEventFilter(&ends);
    // Otherwise closing the last window could itself end the application, and the test would not
    // show that the command asks for the quit.
    QApplication::setQuitOnLastWindowClosed(false);
    QTimer guard;
    guard.setSingleShot(true);
    // The status 99 differs from the expected 0, so a run ended by the guard fails the comparison
    // below.
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000); // only against a hang
    const int status = QApplication::exec();
    // The checks below return from the function on failure, so the filters are removed before
    // them.
    QCoreApplication::instance()->removeEventFilter(&ends);
    window_->removeEventFilter(&ends);

    QCOMPARE(status, 0);
    // value(0) gives an empty string if nothing was recorded, which makes the comparison fail
    // instead of reading past the end.
    QCOMPARE(ends.seen.value(0), QStringLiteral("window closed"));
    QVERIFY(ends.seen.contains(QStringLiteral("application quit")));
    QVERIFY(!window_->isVisible());
    // The updater was given this path, so closing the program must not delete the installer.
    QVERIFY(QFileInfo::exists(installer));
}

// An installer passes only if its version equals the announced one and is newer than the running
// program. Each row breaks at most one expected step, and the text of its box shows which check
// refused it.
void TestUpdateHandoff::installer_version_must_be_the_announced_update_data()
{
    QTest::addColumn<QString>("latest");  // the manifest's latest_version
    QTest::addColumn<QVariant>("stated"); // the installer's version, invalid when unreadable
    QTest::addColumn<QString>("problem"); // the box's description; empty: handed off

    // The first argument is the installer's version and the second the announced one. Each
    // placeholder occurs twice, and arg() fills both places.
    const QString mismatch = QStringLiteral(
        "A versão do instalador (%1) não corresponde à versão anunciada (%2) / The installer's version (%1) "
        "does not match the announced version (%2).");
    // The current version is spelled out here and in two rows below, so these must change along
    // with the program's version.
    const QString not_newer = QStringLiteral(
        "A versão do instalador (%1) não é mais recente que a versão atual (1.5.9) / The installer's version "
        "(%1) is not newer than the current version (1.5.9).");
    QTest::newRow("same, by the version rules") << "v1.6" << QVariant("1.6.0.0") << QString();
    QTest::newRow("older signed release")
        << "1.6.0" << QVariant("1.5.0.0") << mismatch.arg("1.5.0.0", "1.6.0");
    QTest::newRow("newer than announced")
        << "1.6.0" << QVariant("1.7.0.0") << mismatch.arg("1.7.0.0", "1.6.0");
    QTest::newRow("announced is the current version")
        << "1.5.9" << QVariant("1.5.9.0") << not_newer.arg("1.5.9.0");
    QTest::newRow("announced is older") << "1.4" << QVariant("1.4.0.0") << not_newer.arg("1.4.0.0");
    // An empty announcement matches no installer, and the message then ends in empty parentheses.
    QTest::newRow("nothing announced") << "" << QVariant("1.6.0.0") << mismatch.arg("1.6.0.0", "");
    // An invalid variant stands for a version that cannot be read. The words after the slash are
    // the reason given by the test platform.
    QTest::newRow("unreadable") << "1.6.0" << QVariant()
                                << "A versão do instalador não pôde ser lida / no version resource (test)";
}

void TestUpdateHandoff::installer_version_must_be_the_announced_update()
{
    QFETCH(QString, latest);
    QFETCH(QVariant, stated);
    QFETCH(QString, problem);
    latest_version_ = latest;
    // An invalid variant becomes an empty optional, which is different from a version that is an
    // empty string.
    platform_->installer_version_answer =
        stated.isValid() ? std::optional<QString>(stated.toString()) : std::nullopt;
    const QStringList runtime_before = folders(QStringLiteral("quillet_updater_*"));
    ModalResponder responder;
    const QString folder = run_install(responder);

    QCOMPARE(platform_->verified_paths.size(), 1);
    const QString installer = platform_->verified_paths.first();
    QVERIFY2(installer.endsWith(QStringLiteral("/setup.exe")), qPrintable(installer));
    // The version must be read once, and from the very file whose signature was checked.
    QCOMPARE(platform_->version_read_paths, QStringList{installer});
    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    // An empty problem marks the accepted row. It returns here because the checks further down
    // describe a refusal.
    if (problem.isEmpty()) {
        QCOMPARE(QFileInfo(installer).absolutePath(), folder);
        QCOMPARE(box.text, NOTICE);
        QCOMPARE(platform_->detached_starts.size(), 1);
        QVERIFY(QFileInfo::exists(installer));
        return;
    }
    QCOMPARE(int(box.icon), int(QMessageBox::Critical));
    QCOMPARE(box.parent, window_.get());
    QCOMPARE(box.text, FAILED + problem);
    QCOMPARE(folder, QString());
    // The folder is taken from the verified path, so its removal is checked even though
    // run_install() found no new folder.
    QVERIFY(!QFileInfo::exists(QFileInfo(installer).absolutePath()));
    QCOMPARE(folders(QStringLiteral("quillet_updater_*")), runtime_before);
    QVERIFY(platform_->detached_starts.isEmpty());
    QVERIFY(window_->isVisible());
}

// Both folders draw from one sequence of suffixes, the update folder first. In the first row it
// skips 0000000a (a folder) and 0000000b (a file) and takes 0000000d. The runtime folder then
// skips 0000000a (a folder) and 0000000c (a link) and takes 0000000e.
void TestUpdateHandoff::existing_names_are_never_reused_data()
{
    QTest::addColumn<QStringList>("planted"); // "folder:", "file:" or "link:" and a name
    QTest::addColumn<QStringList>("drawn");   // the suffixes drawn, in order; the last repeats
    QTest::addColumn<QString>("update");      // the update folder used; empty: none could be made
    QTest::addColumn<QString>("runtime");     // the updater's runtime folder; likewise

    QTest::newRow("names taken by a folder, a file and a link")
        << QStringList{"folder:quillet_update_0000000a", "file:quillet_update_0000000b",
                       "folder:quillet_updater_0000000a", "link:quillet_updater_0000000c"}
        << QStringList{"0000000a", "0000000b", "0000000d", "0000000a", "0000000c", "0000000e"}
        << "quillet_update_0000000d"
        << "quillet_updater_0000000e";
    // The single suffix repeats, so every draw collides. The command must give up with an error
    // instead of drawing for ever.
    QTest::newRow("every update folder name taken")
        << QStringList{"folder:quillet_update_0000000a"} << QStringList{"0000000a"} << ""
        << "";
    // 0000000f is free for the update folder, and from then on 0000000a repeats and is taken for
    // the runtime folder. The download therefore succeeds and the updater's preparation fails.
    QTest::newRow("every runtime folder name taken")
        << QStringList{"folder:quillet_updater_0000000a"} << QStringList{"0000000f", "0000000a"}
        << "quillet_update_0000000f"
        << "";
}

void TestUpdateHandoff::existing_names_are_never_reused()
{
    QFETCH(QStringList, planted);
    QFETCH(QStringList, drawn);
    QFETCH(QString, update);
    QFETCH(QString, runtime);

    // A temporary folder of this row's own, where the planted names wait before the command runs.
    use_temporary_folder(make_temp_dir());
    const QDir temp(QDir::tempPath());
    // An empty folder behind the planted link. Anything written through the link would turn up
    // here and fail the last check.
    const QString link_target = make_temp_dir();
    for (const QString& entry : planted) {
        // The part before the colon is the kind and the rest is the name:
        // folder:quillet_update_0000000a makes a folder called quillet_update_0000000a.
        const QString kind = entry.section(u':', 0, 0);
        const QString path = temp.filePath(entry.section(u':', 1));
        if (kind == u"folder") {
            QVERIFY(QDir().mkdir(path));
            // A known file inside lets the check at the end notice both additions and deletions.
            QFile mark(QDir(path).filePath(QStringLiteral("planted")));
            QVERIFY(mark.open(QIODevice::WriteOnly));
        } else if (kind == u"file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QFile::link(link_target, path));
        }
    }
    int next = 0;
    // With two suffixes the draws use index 0, then 1, then 1 again, so a retry never reads past
    // the list. The lambda refers to locals and works because the command finishes inside this
    // function.
    window_->update_setup.folder_suffix = [&] { return drawn[std::min<int>(next++, drawn.size() - 1)]; };
    ModalResponder responder;
    responder.act([](QWidget* modal) { ModalResponder::click_button(modal, QStringLiteral("OK")); });
    run_install(responder);

    QCOMPARE(responder.records().size(), 1);
    const QString box = responder.records().first().text;
    if (update.isEmpty()) {
        QVERIFY2(box.startsWith(FAILED + "Não foi possível criar a pasta / Could not create the folder: "),
                 qPrintable(box));
    } else {
        // The installer must be in the expected folder even when the updater's folder could not be
        // made afterwards.
        QVERIFY(QFileInfo::exists(temp.filePath(update + "/setup.exe")));
        if (runtime.isEmpty()) {
            // The reason from the failed folder creation is carried inside the message about
            // preparing the updater.
            QVERIFY2(box.contains("Could not prepare the helper updater.\n\nNão foi possível criar a pasta"),
                     qPrintable(box));
            QVERIFY(platform_->detached_starts.isEmpty());
        } else {
            QCOMPARE(box, NOTICE);
            QCOMPARE(platform_->detached_starts.size(), 1);
            QCOMPARE(platform_->detached_starts.first().working_dir,
                     QDir::toNativeSeparators(temp.filePath(runtime)));
        }
    }
    // What was there before is as it was: nothing added, nothing taken away.
    for (const QString& entry : planted) {
        const QString path = temp.filePath(entry.section(u':', 1));
        // Hidden entries are listed too, so a leftover dot file would also count as a change.
        if (entry.startsWith(u"folder:"))
            QCOMPARE(QDir(path).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{"planted"});
        else if (entry.startsWith(u"file:"))
            QCOMPARE(QFileInfo(path).size(), 0);
    }
    QCOMPARE(QDir(link_target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// A result file decides by itself, whatever the age of the hand-off: success stays silent and
// failure is told, and both forget the hand-off. Age matters only without a result, since the
// updater may still be running until its longest run has passed.
void TestUpdateHandoff::handoff_without_a_result_is_told_once_data()
{
    QTest::addColumn<QByteArray>("result"); // the result file's content, empty: none
    QTest::addColumn<qint64>("age_ms");     // of the remembered hand-off, -1: none
    QTest::addColumn<QString>("told");      // a part of the first start's box, empty: no box
    QTest::addColumn<bool>("kept");         // the hand-off is still remembered afterwards

    const qint64 longest = updater::UPDATER_LONGEST_RUN_MS;
    const QString unfinished = QStringLiteral("did not finish: the updater left no result");
    QTest::newRow("no result, hand-off past the longest run")
        << QByteArray() << longest + 1000 << unfinished << false;
    // Ten seconds short of the limit the updater could still be working, so nothing is told and
    // the hand-off stays remembered for a later start.
    QTest::newRow("no result, hand-off within the longest run")
        << QByteArray() << longest - 10000 << QString() << true;
    QTest::newRow("no result, no hand-off") << QByteArray() << qint64(-1) << QString() << false;
    QTest::newRow("success after an old hand-off")
        << QByteArray("status=0\nlog=/tmp/quillet_updater.log\n") << longest + 1000 << QString() << false;
    // One second is far within the longest run, yet the failure is told at once because a result
    // exists.
    QTest::newRow("failure after a young hand-off")
        << QByteArray("status=97\nlog=/tmp/quillet_updater.log\n") << qint64(1000)
        << QStringLiteral("The previous update did not complete") << false;
}

void TestUpdateHandoff::handoff_without_a_result_is_told_once()
{
    QFETCH(QByteArray, result);
    QFETCH(qint64, age_ms);
    QFETCH(QString, told);
    QFETCH(bool, kept);

    const QString folder = make_temp_dir();
    if (!result.isEmpty()) {
        // The file object ends with this block, which closes it, so the content is on disk before
        // the report reads it.
        QFile file(QDir(folder).filePath(QStringLiteral("quillet_updater.result")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(result);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSettings settings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION);
    settings.remove(QLatin1String(HANDOFF_SETTINGS_KEY));
    settings.sync();
    // Ages are made by moving the stored time back from a fixed now, so no row has to wait. An age
    // of -1 stores nothing.
    if (age_ms >= 0)
        remember_handoff(now.addMSecs(-age_ms));

    const QString first = last_update_report(folder, now);
    if (told.isEmpty()) {
        QCOMPARE(first, QString());
    } else {
        QVERIFY2(first.contains(told), qPrintable(first));
        // Where the log is, in the words of the result's box.
        QVERIFY2(first.contains(
                     QStringLiteral("Registro / Log:\n") +
                     QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("quillet_updater.log")))),
                 qPrintable(first));
        // Only the box for a missing result opens with the time at which the update was started.
        if (result.isEmpty())
            QVERIFY(first.startsWith(QStringLiteral("A atualização iniciada em ")));
    }
    settings.sync();
    QCOMPARE(settings.contains(QLatin1String(HANDOFF_SETTINGS_KEY)), kept);
    // Once: the next start says nothing more.
    QCOMPARE(last_update_report(folder, now.addSecs(1)), QString());
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestUpdateHandoff)
#include "test_update_handoff.moc"
