#include "app/job_progress_dialog.h"
#include "test_env.h"

#include <QPushButton>
#include <QtTest>

using namespace quillet;

class TestJobProgressDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void is_set_up_as_every_long_command_needs()
    {
        QWidget owner;
        JobProgressDialog dialog("Working...", 4, &owner);
        QCOMPARE(dialog.windowTitle(), QString("Quillet"));
        QCOMPARE(dialog.labelText(), QString("Working..."));
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QCOMPARE(dialog.minimumDuration(), 0);
        QCOMPARE(dialog.maximum(), 4);
        QCOMPARE(dialog.parentWidget(), &owner);
        QVERIFY(dialog.findChildren<QPushButton*>().isEmpty());
    }

    void only_its_owner_closes_it()
    {
        JobProgressDialog dialog("Working...", 3, nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(QApplication::activeModalWidget(), &dialog);

        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());

        // Reaching the maximum is the last page, not the end of the job.
        dialog.setValue(3);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.value(), 3);

        dialog.close();
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(TestJobProgressDialog)
#include "test_job_progress_dialog.moc"
