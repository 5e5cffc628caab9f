// NativePlatform::start_detached on Windows, under Wine: the real updater, started by a parent
// that ends at once, goes on to run its installer, holds none of the parent's handles and ends
// by itself with status 0.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>

namespace {

// The updater and the helpers come from the build, as Windows paths.
const QString LAUNCHER = QStringLiteral(QUILLET_DETACHED_LAUNCHER);
const QString UPDATER = QStringLiteral(QUILLET_UPDATER_EXE);
const QString INSTALLER = QStringLiteral(QUILLET_HELD_INSTALLER);

bool can_open_exclusively(const QString& path)
{
    const HANDLE file =
        CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

} // namespace

class TestWindowsDetachedStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void updater_outlives_its_parent_without_its_handles();
};

void TestWindowsDetachedStart::updater_outlives_its_parent_without_its_handles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString held = dir.filePath(QStringLiteral("held.lock"));
    const QString record = dir.filePath(QStringLiteral("installer.txt"));
    const QString release = dir.filePath(QStringLiteral("release"));
    const QString program = dir.filePath(QStringLiteral("quillet.exe"));

    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HELD_INSTALLER_RECORD"), QDir::toNativeSeparators(record));
    environment.insert(QStringLiteral("HELD_INSTALLER_RELEASE"), QDir::toNativeSeparators(release));
    environment.insert(QStringLiteral("HELD_INSTALLER_CREATE"), QDir::toNativeSeparators(program));
    launcher.setProcessEnvironment(environment);
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(LAUNCHER, {held, UPDATER, INSTALLER, program});
    QVERIFY2(launcher.waitForFinished(120000), "the launcher did not end");
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
    QCOMPARE(launcher.readAllStandardOutput().trimmed(), QByteArray("started"));

    // The updater waits for its parent to end before it runs the installer, so the record can
    // only come from an updater that has outlived the launcher.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 120000);
    QFile record_file(record);
    QVERIFY(record_file.open(QIODevice::ReadOnly));
    const QList<QByteArray> ids = record_file.readAll().split(' ');
    QCOMPARE(ids.size(), 2);
    const DWORD updater_id = ids[1].toULong();
    QVERIFY(updater_id != 0);
    QVERIFY(updater_id != DWORD(launcher.processId()));
    const HANDLE updater = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, updater_id);
    QVERIFY2(updater, "the installer's parent is gone");
    const auto close_updater = qScopeGuard([updater] { CloseHandle(updater); });

    // The installer is held, so the updater is alive and waiting for it. Had it inherited the
    // launcher's handle, the file would still be open in it.
    QCOMPARE(WaitForSingleObject(updater, 0), DWORD(WAIT_TIMEOUT));
    QVERIFY2(can_open_exclusively(held), "the launcher's handle lives on in the updater");

    QFile release_file(release);
    QVERIFY(release_file.open(QIODevice::WriteOnly));
    release_file.close();
    QCOMPARE(WaitForSingleObject(updater, 120000), DWORD(WAIT_OBJECT_0));
    DWORD status = 1;
    QVERIFY(GetExitCodeProcess(updater, &status));
    QCOMPARE(status, DWORD(0));
    QVERIFY(QFile::exists(program));
}

QTEST_GUILESS_MAIN(TestWindowsDetachedStart)
#include "test_windows_detached_start.moc"
