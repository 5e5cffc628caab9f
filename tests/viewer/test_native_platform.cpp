#include "platform/platform.h"
#include "test_env.h"

#include <QFile>
#include <QtTest>

using namespace quillet;

class TestNativePlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void detached_start_passes_arguments_and_folder_unchanged()
    {
#ifdef Q_OS_WIN
        QSKIP("Starts /bin/sh; the Windows start is checked by wine_test_windows_detached_start");
#endif
        const QString dir = test::make_temp_dir();
        const QString out = dir + "/started.txt";
        NativePlatform platform;
        QString error;
        // Each argument arrives whole, spaces and quotes included: no shell reads them.
        const QStringList arguments{
            "-c", "pwd > \"$0\"; printf '%s\\n' \"$@\" >> \"$0\"", out, "two words", "quo\"te", "$HOME"};
        QVERIFY2(platform.start_detached("/bin/sh", arguments, dir, &error), qPrintable(error));
        auto read_lines = [&out] {
            QFile file(out);
            return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
        };
        // The folder line, three arguments and the empty piece after the last line end.
        QTRY_COMPARE(read_lines().size(), qsizetype(5));
        const QList<QByteArray> lines = read_lines();
        QCOMPARE(QString::fromUtf8(lines[0]), QFileInfo(dir).canonicalFilePath());
        QCOMPARE(lines.mid(1, 3), (QList<QByteArray>{"two words", "quo\"te", "$HOME"}));
    }

    void detached_start_of_a_missing_program_fails_with_a_reason()
    {
        NativePlatform platform;
        QString error;
        QVERIFY(!platform.start_detached(test::make_temp_dir() + "/no_such_program", {}, QString(), &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_MAIN(TestNativePlatform)
#include "test_native_platform.moc"
