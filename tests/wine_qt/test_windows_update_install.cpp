// The packaged download on Qt for Windows, under Wine: the whole command with the native
// signature check, against a scripted server in this process. What a manifest names the file
// must never reach outside the fresh update folder, here where Windows' own path rules apply.
#include "modal_responder.h"
#include "scripted_http_server.h"
#include "test_platform.h"

#include "app/command_window.h"
#include "update/update_install.h"
#include "update/update_setup.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillet;
using namespace quillet::test;

namespace {

const QString FAILED =
    QStringLiteral("Não foi possível baixar a atualização / Could not download the update.\n\n");
const QByteArray PRECIOUS = "a file of the user's, in the current folder";

// The window the command runs in: just what the command asks of one.
class CommandHost : public QWidget, public CommandWindow {
public:
    explicit CommandHost(Platform& platform) : platform_(platform) {}
    QWidget* command_parent() override { return this; }
    Platform& platform() const override { return platform_; }
    QStatusBar* status_bar() override { return &status_; }
    QString current_file_path() const override { return {}; }
    int current_page_count() const override { return 0; }
    int current_page() const override { return 0; }
    void set_printing(bool) override {}
    void update_ui_state() override {}
    const UpdateSetup& update_config() const override { return setup; }

    UpdateSetup setup;

private:
    Platform& platform_;
    QStatusBar status_;
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot be read)");
}

} // namespace

class TestWindowsUpdateInstall : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void name_never_leaves_the_update_folder_data();
    void name_never_leaves_the_update_folder();
};

void TestWindowsUpdateInstall::name_never_leaves_the_update_folder_data()
{
    QTest::addColumn<QString>("path");   // on the server; {drive} is the current folder's drive letter
    QTest::addColumn<QString>("victim"); // a file of that name in the current folder

    // "C:name" is name in drive C's current folder, which is the program's own current folder.
    QTest::newRow("drive-relative") << "/{drive}:victim.txt"
                                    << "victim.txt";
    QTest::newRow("drive-relative uninstaller") << "/{drive}:unins000.exe"
                                                << "unins000.exe";
    QTest::newRow("alternate data stream") << "/victim.txt:stream"
                                           << "victim.txt";
}

void TestWindowsUpdateInstall::name_never_leaves_the_update_folder()
{
    QFETCH(QString, path);
    QFETCH(QString, victim);

    // The Start-menu shortcut runs the program in its install folder; this one stands for it.
    QTemporaryDir current;
    QTemporaryDir temp;
    QVERIFY(current.isValid() && temp.isValid());
    const QByteArray tmp_before = qgetenv("TMP");
    const QByteArray temp_before = qgetenv("TEMP");
    const QString folder_before = QDir::currentPath();
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(folder_before);
        qputenv("TMP", tmp_before);
        qputenv("TEMP", temp_before);
    });
    const QString victim_path = current.filePath(victim);
    {
        QFile file(victim_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(PRECIOUS);
    }
    QVERIFY(QDir::setCurrent(current.path()));
    path.replace(QStringLiteral("{drive}"), current.path().left(1).toLower());
    qputenv("TMP", QDir::toNativeSeparators(temp.path()).toLocal8Bit());
    qputenv("TEMP", QDir::toNativeSeparators(temp.path()).toLocal8Bit());

    ScriptedHttpServer server;
    server.on(path, answer(200, "MZ an unsigned download", "application/octet-stream"));
    TestPlatform platform; // the Windows answers are the real ones
    platform.packaged = true;
    CommandHost host(platform);
    host.setup.download_timeout = 30;
    host.show();
    ModalResponder responder;
    for (int spare = 0; spare < 3; ++spare) // a stray box fails instead of hanging
        responder.act([](QWidget* modal) { modal->close(); });
    download_and_install_update(host, server.url(path), QStringLiteral("1.6.0"));

    QCOMPARE(server.requested_paths(), QStringList{path});
    // Downloaded under the default name inside a fresh folder, checked there and refused.
    QCOMPARE(platform.verified_paths.size(), 1);
    const QString checked = QDir::fromNativeSeparators(platform.verified_paths.first());
    QVERIFY2(QRegularExpression(QStringLiteral("^") +
                                    QRegularExpression::escape(QDir(temp.path()).absolutePath()) +
                                    QStringLiteral("/quillet_update_[0-9a-f]{8}/quillet_setup.exe$"),
                                QRegularExpression::CaseInsensitiveOption)
                 .match(checked)
                 .hasMatch(),
             qPrintable(checked));
    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), int(QMessageBox::Critical));
    QVERIFY2(box.text.startsWith(FAILED + "The installer's signature did not verify: no signature"),
             qPrintable(box.text));
    // Nothing of the refused download is left in the temporary folder.
    QCOMPARE(QDir(temp.path()).entryList({QStringLiteral("quillet_update_*")}, QDir::Dirs), QStringList());
    // The user's file is as it was, and nothing else came into its folder.
    QCOMPARE(contents(victim_path), PRECIOUS);
    QCOMPARE(QDir(current.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{victim});
}

QTEST_MAIN(TestWindowsUpdateInstall)
#include "test_windows_update_install.moc"
