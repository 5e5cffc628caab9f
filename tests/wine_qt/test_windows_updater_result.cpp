// The updater's result file as the viewer takes it at start-up, on Windows under Wine: read once
// and removed, and left alone (and untold) when Windows will not let it be removed.
#include "update/updater_result.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace quillet;

class TestWindowsUpdaterResult : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void result_is_taken_once_data();
    void result_is_taken_once();
};

void TestWindowsUpdaterResult::result_is_taken_once_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("read_only");
    QTest::addColumn<int>("status"); // -1: nothing taken
    QTest::addColumn<bool>("kept");  // the file is still there afterwards

    QTest::newRow("a failed update") << QByteArray("status=97\r\nlog=C:\\Temp\\quillet_updater.log\r\n")
                                     << false << 97 << false;
    QTest::newRow("larger than the limit") << "status=97\r\nlog=" + QByteArray(2000, 'a') + "\r\n"
                                           << false << -1 << false;
    // DeleteFileW refuses a read-only file: it would be told of at every start.
    QTest::newRow("read-only") << QByteArray("status=97\r\nlog=C:\\Temp\\quillet_updater.log\r\n") << true
                               << -1 << true;
}

void TestWindowsUpdaterResult::result_is_taken_once()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, read_only);
    QFETCH(int, status);
    QFETCH(bool, kept);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("quillet_updater.result"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    if (read_only)
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser));

    const std::optional<UpdaterResult> taken = take_updater_result(folder.path());
    QCOMPARE(taken ? int(taken->status) : -1, status);
    QCOMPARE(QFileInfo::exists(path), kept);
    if (kept) {
        // And at the next start, again nothing.
        QVERIFY(!take_updater_result(folder.path()));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

QTEST_GUILESS_MAIN(TestWindowsUpdaterResult)
#include "test_windows_updater_result.moc"
