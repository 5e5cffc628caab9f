// The printer list, the default-printer rule and the printing-preferences command.
#include "modal_responder.h"
#include "printing/printer_discovery.h"
#include "test_env.h"
#include "test_platform.h"

#include "app/failure.h"
#include "app/version.h"
#include "viewer/main_window.h"

#include <QPushButton>
#include <QtTest>

#include <optional>

using namespace quillet;
using namespace quillet::test;

// Data columns pass through Qt's metatype system, so both optional types used as columns are
// declared to it.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

// The value for a call that failed. It has the column's own type because a bare std::nullopt would
// stream into a row as nullopt_t, which does not match the column.
const std::optional<QString> fails = std::nullopt;
const std::optional<QStringList> enumeration_fails = std::nullopt;

} // namespace

class PrinterDiscoveryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the other slots, so the settings are redirected before a
    // MainWindow is made.
    void initTestCase() { use_temporary_settings(); }

    void printer_list_data();
    void printer_list();
    void spooler_default_is_kept_as_given_and_blank_means_none_data();
    void spooler_default_is_kept_as_given_and_blank_means_none();
    void preferences_data();
    void preferences();
    void preferences_reports_a_program_that_cannot_start();
};

// Each row gives four platform answers and the list expected from them. The default leads, taken
// from the spooler or, if that fails or is blank, from the toolkit. The other names of both
// sources follow, compared exactly for duplicates and sorted by the code points of their
// lower-cased form.
void PrinterDiscoveryTest::printer_list_data()
{
    QTest::addColumn<std::optional<QString>>("spooler_default");
    QTest::addColumn<std::optional<QStringList>>("spooler_list");
    QTest::addColumn<std::optional<QString>>("toolkit_default");
    QTest::addColumn<QStringList>("toolkit_list");
    QTest::addColumn<QStringList>("expected"); // empty: no default printer, a failure
    QTest::addColumn<QString>("expected_default");

    using L = QStringList;
    using S = std::optional<QString>;
    using E = std::optional<QStringList>;
    // The toolkit lists zebra before Brother, and sorting swaps them. Office leads although
    // "brother" sorts before "office".
    QTest::newRow("default first, the rest by lower-cased name")
        << S("Office") << enumeration_fails << S("Office") << L{"Office", "zebra", "Brother"}
        << L{"Office", "Brother", "zebra"} << "Office";
    // Neither list holds "Label 4x6", yet it leads because it is the spooler's default. The
    // toolkit's default, Canon, then counts as an ordinary name and takes its sorted place before
    // HP.
    QTest::newRow("default in no enumeration still first")
        << S("Label 4x6") << E(L{"HP"}) << S("Canon") << L{"Canon"} << L{"Label 4x6", "Canon", "HP"}
        << "Label 4x6";
    // Both lists hold HP and Office, so four found names come down to two.
    QTest::newRow("same name from both sources once")
        << S("Office") << E(L{"HP", "Office"}) << fails << L{"Office", "HP"} << L{"Office", "HP"} << "Office";
    // Both names lower-case to "hp", so the sort sees a tie and discovery order decides: the
    // spooler's list is read before the toolkit's.
    QTest::newRow("HP and hp both, spooler's first")
        << S("Office") << E(L{"hp"}) << fails << L{"HP"} << L{"Office", "hp", "HP"} << "Office";
    // The mirror of the row above: HP now comes from the spooler and leads hp. Together the two
    // rows rule out breaking the tie by the names' own case.
    QTest::newRow("hp and HP both, in discovery order")
        << S("Office") << E(L{"HP", "Brother"}) << fails << L{"hp"} << L{"Office", "Brother", "HP", "hp"}
        << "Office";
    // The toolkit finds a printer only by its exact name: white space around a name is part of it.
    QTest::newRow("blank names dropped, other names kept as given")
        << S("Office") << E(L{"", "   ", "\t", "  Zebra  "}) << fails << L{" \n"} << L{"Office", "  Zebra  "}
        << "Office";
    // U+3000, U+00A0 and U+2003 all count as white space for QString::trimmed(), so trimming a
    // name anywhere on the way would fail this row.
    QTest::newRow("Unicode white space kept, default's too")
        << S(QString::fromUtf8("\u3000Office\u00a0")) << E(L{QString::fromUtf8("\u2003Brother\u3000")})
        << fails << L{}
        << L{QString::fromUtf8("\u3000Office\u00a0"), QString::fromUtf8("\u2003Brother\u3000")}
        << QString::fromUtf8("\u3000Office\u00a0");
    // "Office" equals the default and is not repeated. The other two sort as " office" and
    // "office\t", and a space is below "o".
    QTest::newRow("names differing in white space are two printers")
        << S("Office") << E(L{"Office", " Office"}) << fails << L{"Office\t", "Office"}
        << L{"Office", " Office", "Office\t"} << "Office";
    // Only the exact " Label 4x6" is taken out of the rest as the default. "Label 4x6" without the
    // space stays as a second printer, after HP.
    QTest::newRow("spooler default with white space is listed once, as given")
        << S(" Label 4x6") << E(L{" Label 4x6", "HP"}) << fails << L{"Label 4x6"}
        << L{" Label 4x6", "HP", "Label 4x6"} << " Label 4x6";
    // The fallback default keeps its trailing space too, so "Canon" remains in the list beside it.
    QTest::newRow("toolkit default with white space, as given")
        << fails << enumeration_fails << S("Canon ") << L{"Canon ", "Canon"} << L{"Canon ", "Canon"}
        << "Canon ";
    // The spooler's list is still used when its default call fails: Zebra follows the toolkit's
    // default.
    QTest::newRow("no spooler default: the toolkit's")
        << fails << E(L{"Zebra"}) << S("quillet-pdf") << L{"quillet-pdf"} << L{"quillet-pdf", "Zebra"}
        << "quillet-pdf";
    // Three spaces count as no default. Canon leads as the toolkit's choice, although Brother
    // sorts before it.
    QTest::newRow("blank spooler default: the toolkit's")
        << S("   ") << enumeration_fails << S("Canon") << L{"Canon", "Brother"} << L{"Canon", "Brother"}
        << "Canon";
    // Each spooler call can fail by itself: the default still comes from the spooler while the
    // names come from the toolkit. "A" sorts before "b" as "a".
    QTest::newRow("failing enumeration leaves the toolkit's names")
        << S("Office") << enumeration_fails << fails << L{"b", "A"} << L{"Office", "A", "b"} << "Office";
    // Code points, not a locale's collation: "Ábaco" sorts after "Zebra".
    QTest::newRow("no locale collation")
        << S("Office") << E(L{QString::fromUtf8("Ábaco"), "Zebra", "apple"}) << fails << L{}
        << L{"Office", "apple", "Zebra", QString::fromUtf8("Ábaco")} << "Office";
    // U+FF41 (from U+FF21) is below U+1F5A8; UTF-16 units would order them the other way.
    QTest::newRow("code points, not UTF-16 units")
        << S("Office") << E(L{QString::fromUtf8("\U0001F5A8 Printer"), QString::fromUtf8("\uFF21 Printer")})
        << fails << L{}
        << L{"Office", QString::fromUtf8("\uFF21 Printer"), QString::fromUtf8("\U0001F5A8 Printer")}
        << "Office";
    // Both sources know HP, but no listed printer is promoted to default, so the whole list fails.
    QTest::newRow("no default anywhere fails") << fails << E(L{"HP"}) << fails << L{"HP"} << L{} << "";
    QTest::newRow("blank spooler default and null toolkit default fail")
        << S(" ") << E(L{"HP"}) << fails << L{} << L{} << "";
}

// Every source is answered by the row, so the result does not depend on the printers of the
// machine running the test.
void PrinterDiscoveryTest::printer_list()
{
    QFETCH(std::optional<QString>, spooler_default);
    QFETCH(std::optional<QStringList>, spooler_list);
    QFETCH(std::optional<QString>, toolkit_default);
    QFETCH(QStringList, toolkit_list);
    QFETCH(QStringList, expected);
    QFETCH(QString, expected_default);

    TestPlatform platform;
    platform.windows = true;
    platform.has_spooler = true;
    platform.spooler_default = spooler_default;
    platform.spooler_list = spooler_list;
    platform.has_toolkit = true;
    platform.toolkit_default = toolkit_default;
    platform.toolkit_list = toolkit_list;

    // An empty list marks the failing rows, whose expected_default is not looked at.
    if (expected.isEmpty()) {
        // The same lack is reported in two ways: default_printer_name returns an empty optional,
        // while _available_printers throws a Failure.
        QVERIFY(!default_printer_name(platform));
        try {
            _available_printers(platform);
            // Reached only when the call above did not throw.
            QFAIL("a printer list without a default printer");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), NO_DEFAULT_PRINTER_TEXT);
            // The wording is spelled out as well, so that changing the constant alone fails here.
            QCOMPARE(failure.message(),
                     QStringLiteral("Nenhuma impressora padrão foi encontrada no Windows / No "
                                    "default Windows printer was found."));
        }
        return;
    }
    // The default is checked both on its own and as part of the list, since the two calls must
    // agree.
    QCOMPARE(default_printer_name(platform), std::optional<QString>(expected_default));
    const PrinterList list = _available_printers(platform);
    QCOMPARE(list.names, expected);
    QCOMPARE(list.default_name, expected_default);
}

// These rows test the spooler's answer alone, before any fallback to the toolkit.
void PrinterDiscoveryTest::spooler_default_is_kept_as_given_and_blank_means_none_data()
{
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("kept as the spooler gives it")
        << std::optional<QString>(" Office\t") << std::optional<QString>(" Office\t");
    QTest::newRow("Unicode white space kept") << std::optional<QString>(QString::fromUtf8("Office\u00a0"))
                                              << std::optional<QString>(QString::fromUtf8("Office\u00a0"));
    // QCOMPARE tells an optional holding "" from nullopt. Two spaces must give the former, while
    // an empty answer in the next row gives the latter.
    QTest::newRow("white space only gives an empty name")
        << std::optional<QString>("  ") << std::optional<QString>("");
    QTest::newRow("empty answer is none") << std::optional<QString>("") << fails;
    QTest::newRow("failed call is none") << fails << fails;
}

// Only the spooler's answer is replaced; the other members stay unset and keep the native
// behaviour.
void PrinterDiscoveryTest::spooler_default_is_kept_as_given_and_blank_means_none()
{
    QFETCH(std::optional<QString>, answer);
    QFETCH(std::optional<QString>, expected);
    TestPlatform platform;
    platform.has_spooler = true;
    platform.spooler_default = answer;
    QCOMPARE(_windows_default_printer_name(platform), expected);
}

// The started column holds the program followed by its arguments, as detached_command_lines()
// flattens them. An empty list means that no start was even tried.
void PrinterDiscoveryTest::preferences_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<std::optional<QString>>("spooler_default");
    QTest::addColumn<std::optional<QString>>("system_folder");
    QTest::addColumn<bool>("start_fails");
    QTest::addColumn<int>("icon"); // QMessageBox::NoIcon: no box
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("started");

    using S = std::optional<QString>;
    const S system32(QStringLiteral("C:\\Windows\\system32"));
    const QString rundll32 = QStringLiteral("C:\\Windows\\system32\\rundll32.exe");
    // The fixed lead of the error box. The reason for the failure follows its blank line.
    const QString failed =
        QStringLiteral("Não foi possível abrir as preferências da impressora padrão / Could "
                       "not open the default printer preferences.\n\n");
    const QStringList none;
    // The spooler default and system folder are both good here, so only the platform check can
    // cause the warning.
    QTest::newRow("not Windows")
        << false << S("Office") << system32 << false << int(QMessageBox::Warning)
        << "Este botão foi preparado para Windows / This button was prepared for Windows." << none;
    // preferences() gives the toolkit the default "Office" in every row, so this warning shows
    // that the command does not fall back to it.
    QTest::newRow("toolkit default only still warns")
        << true << fails << system32 << false << int(QMessageBox::Warning) << NO_DEFAULT_PRINTER_TEXT << none;
    QTest::newRow("blank spooler default warns")
        << true << S("  ") << system32 << false << int(QMessageBox::Warning) << NO_DEFAULT_PRINTER_TEXT
        << none;
    // The printer name is one list element of its own, so its space does not split it.
    QTest::newRow("opens rundll32 from the system folder for the spooler default")
        << true << S("Office Laser") << system32 << false << int(QMessageBox::NoIcon) << ""
        << QStringList{rundll32, "printui.dll,PrintUIEntry", "/e", "/n", "Office Laser"};
    QTest::newRow("the spooler's name exactly, white space included")
        << true << S(" Office Laser ") << system32 << false << int(QMessageBox::NoIcon) << ""
        << QStringList{rundll32, "printui.dll,PrintUIEntry", "/e", "/n", " Office Laser "};
    // Shows that the program's path is built from the platform's answer and not from a fixed
    // C:\\Windows.
    QTest::newRow("the system folder the system names")
        << true << S("Office") << S("D:\\WINNT\\System32") << false << int(QMessageBox::NoIcon) << ""
        << QStringList{"D:\\WINNT\\System32\\rundll32.exe", "printui.dll,PrintUIEntry", "/e", "/n", "Office"};
    QTest::newRow("system folder not found: nothing started")
        << true << S("Office") << fails << false << int(QMessageBox::Critical)
        << failed +
               "A pasta do sistema do Windows não foi encontrada / The Windows system folder was not found."
        << none;
    // The command is still listed because TestPlatform records a start before refusing it. The
    // text after the lead is the error that start_detached handed back.
    QTest::newRow("start refused") << true << S("Office") << system32 << true << int(QMessageBox::Critical)
                                   << failed + "start refused by the test"
                                   << QStringList{rundll32, "printui.dll,PrintUIEntry", "/e", "/n", "Office"};
}

void PrinterDiscoveryTest::preferences()
{
    QFETCH(bool, windows);
    QFETCH(std::optional<QString>, spooler_default);
    QFETCH(std::optional<QString>, system_folder);
    QFETCH(bool, start_fails);
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(QStringList, started);

    TestPlatform platform;
    platform.windows = windows;
    platform.has_spooler = true;
    platform.spooler_default = spooler_default;
    platform.has_toolkit = true;
    platform.toolkit_default = QStringLiteral("Office");
    platform.toolkit_list = {QStringLiteral("Office")};
    platform.answers_system_folder = true;
    platform.system_folder_answer = system_folder;
    // Starts are recorded and not run, so no row opens a real preferences window.
    platform.capture_detached = true;
    platform.detached_start_fails = start_fails;
    MainWindow window(platform);

    ModalResponder responder;
    // Queued before the click, because a modal box keeps click() from returning until the
    // responder's timer has answered it. In rows without a box the answer simply stays in the
    // queue.
    responder.press(QStringLiteral("OK"));
    window.btn_printer_prefs->click();

    if (icon == QMessageBox::NoIcon) {
        QCOMPARE(responder.records().size(), 0);
    } else {
        QCOMPARE(responder.records().size(), 1);
        const ModalRecord& box = responder.records()[0];
        QCOMPARE(int(box.icon), icon);
        QCOMPARE(box.title, APP_NAME);
        QCOMPARE(box.text, text);
        QCOMPARE(box.parent, &window);
    }
    // Compared in every row, so the warning rows also prove that nothing was started.
    QCOMPARE(platform.detached_command_lines(), started);
}

// capture_detached stays false here, which sends the start through to NativePlatform.
void PrinterDiscoveryTest::preferences_reports_a_program_that_cannot_start()
{
    // A real start: the system folder holds no rundll32.exe here, so the native platform's own
    // failure is shown.
    TestPlatform platform;
    platform.windows = true;
    platform.has_spooler = true;
    platform.spooler_default = QStringLiteral("Office");
    platform.answers_system_folder = true;
    platform.system_folder_answer = make_temp_dir();
    MainWindow window(platform);

    ModalResponder responder;
    responder.press(QStringLiteral("OK"));
    window.open_default_printer_preferences();

    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records()[0];
    QCOMPARE(box.icon, QMessageBox::Critical);
    const QString lead =
        QStringLiteral("Não foi possível abrir as preferências da impressora padrão / Could not open "
                       "the default printer preferences.\n\n");
    // The system's reason can vary, so the test only asks that some text follows the lead. On
    // failure the whole box text is printed.
    QVERIFY2(box.text.startsWith(lead) && box.text.size() > lead.size(), qPrintable(box.text));
}

// QTEST_MAIN creates the application object the windows need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(PrinterDiscoveryTest)
#include "test_printer_discovery.moc"
