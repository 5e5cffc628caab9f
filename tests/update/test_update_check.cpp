// The update check dialogue through the main window's commands, against a real loopback server.
#include "modal_responder.h"
#include "progress_watcher.h"
#include "scripted_http_server.h"
#include "test_env.h"
#include "test_platform.h"

#include "app/runtime.h"
#include "app/version.h"
#include "update/server_text.h"
#include "update/update_check.h"
#include "update/update_manifest.h"
#include "update/update_setup.h"
#include "viewer/main_window.h"

#include <QDir>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include <memory>

using namespace quillet;
using namespace quillet::test;

namespace {

// Drives the main window's update check against a scripted local server and judges it by the
// boxes, requests and files that result. A test scripts the answer for /version.json, queues
// answers for the modal boxes in a ModalResponder, then calls a window command. That order
// matters: the call blocks until its boxes are closed, and the recorded boxes are examined
// afterwards. init() gives every test a new platform, window and server, while the temporary
// folder is shared by the whole run. Functions ending in _data fill the table that the function of
// the same name runs through row by row.
const QString CHECKING = QStringLiteral("Verificando atualizações / Checking for updates...");
// The running version, 1.5.9, is written out here and in details(). A new program version means
// changing both, and looking again at which manifests below count as older or newer.
const QString CURRENT =
    QStringLiteral("Voce ja está na versao mais recente / You already have the latest version."
                   "\n\nVersão atual / Current version: 1.5.9");
const QString NO_VERSION =
    QStringLiteral("O servidor não informou a versão mais recente / The server did not "
                   "provide the latest version.");
const QString INVALID_VERSION =
    QStringLiteral("O servidor informou uma versão em formato inválido / The server gave the latest version "
                   "in an invalid form.");
// check_answers() fills in {url} from the manifest address in use at that moment. The blank line
// at the end makes this a prefix: Qt's own error words follow, and they are not spelled out here.
const QString REACH =
    QStringLiteral("Não foi possível consultar o servidor de atualização / Could not reach the "
                   "update server.\n\nURL: {url}\n\n");
const QString OTHER =
    QStringLiteral("Não foi possível verificar atualizações / Could not check for updates.\n\n");
const QString MANDATORY = QStringLiteral("\n\nEsta atualização é obrigatória / This update is mandatory.");

// Expected text of the offer. notes_block is the list as already formatted, bullets included, and
// remote appears as the server wrote it, so a leading v stays. For a mandatory update the caller
// adds MANDATORY after it.
QString details(const QString& remote, const QString& notes_block)
{
    return QStringLiteral(
               "Nova versão disponível / New version available\n\nVocê está usando a versão 1.5.9\n"
               "A versão mais recente é ") +
           remote + QStringLiteral("\n\nNovidades:\n") + notes_block;
}

// The answer waits until the test has seen the busy dialog.
ServerScript held(int status, const QByteArray& body, const QByteArray& content_type = "application/json")
{
    // The hold comes before the status line, so the window receives nothing at all until the
    // release. The tests that queue this script also give the server to a ProgressWatcher.
    return ServerScript().hold().send(http_answer(status, body, content_type));
}

const QStringList OK = {QStringLiteral("OK")};
const QStringList OFFER = {QStringLiteral("Atualizar agora / Update now"), QStringLiteral("Depois / Later")};

// Qt arranges a message box's buttons as the platform's style wants, so button lists are compared
// without regard to their order.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Bare names, not paths, of the update folders present now. Other tests of the run may leave
// theirs behind, so a test takes the list before and after and compares the two.
QStringList update_folders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("quillet_update_*")}, QDir::Dirs);
}

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void check_answers_data();
    void check_answers();
    void notes_example_gives_two_bullets();
    void notes_are_cleaned_data();
    void notes_are_cleaned();
    void long_notes_are_shortened_in_the_offer();
    void declining_the_offer_does_nothing_data();
    void declining_the_offer_does_nothing();
    void update_now_starts_the_download();
    void no_check_starts_inside_another();
    void window_commands_use_program_defaults();
    void dripped_manifest_ends_at_its_deadline();
    void server_text_in_a_box_is_bounded_and_clean_data();
    void server_text_in_a_box_is_bounded_and_clean();
    void long_notes_scroll_in_a_box_that_fits_the_screen();

private:
    // The window is built from a reference to the platform, so the platform is declared first:
    // members are destroyed in reverse order, and the window is gone before the platform even
    // without cleanup().
    std::unique_ptr<TestPlatform> platform_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<ScriptedHttpServer> server_;
};

void TestUpdateCheck::initTestCase()
{
    use_temporary_settings();
    // Update folders of these tests go to a folder of their own.
    use_temporary_folder(make_temp_dir());
}

void TestUpdateCheck::init()
{
    platform_ = std::make_unique<TestPlatform>();
    // Neither Windows nor packaged gives the development-mode ending, in which a finished download
    // is announced in a box and its address is opened in the browser.
    // update_now_starts_the_download() relies on it.
    platform_->windows = false;
    platform_->packaged = false;
    window_ = std::make_unique<MainWindow>(*platform_);
    window_->show();
    server_ = std::make_unique<ScriptedHttpServer>();
    // A new window points at the program's real update address, so this must be set before a check
    // runs, or the test would go out to the network.
    window_->update_setup.manifest_url = server_->url(QStringLiteral("/version.json"));
    window_->update_setup.download_timeout = 5;
}

void TestUpdateCheck::cleanup()
{
    // The window goes first, because it was built on the platform and its set-up names the
    // server's address.
    window_.reset();
    server_.reset();
    platform_.reset();
}

// Rows for check_answers(), with one server answer or address to a row. The pairs of silent and
// manual rows pin down that the two ways of checking differ in one outcome: when there is nothing
// newer, the silent check shows no box and the manual one says so. Offers and errors are shown
// either way.
void TestUpdateCheck::check_answers_data()
{
    QTest::addColumn<QString>("target"); // empty: the server; else the manifest address to use
    QTest::addColumn<ServerScript>("script");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("icon");     // -1: no box at all
    QTest::addColumn<QString>("text"); // exact; {url} is the manifest address; ending in "\n\n" means
                                       // the library's description follows
    QTest::addColumn<QStringList>("buttons");

    const QString none;
    const int information = QMessageBox::Information;
    const int warning = QMessageBox::Warning;
    const QByteArray current = "{\"latest_version\": \"1.5.9\"}";
    const QByteArray older =
        "{\"latest_version\": \"1.4.12\", \"download_url\": \"http://127.0.0.1:1/old.exe\"}";
    const QByteArray same_padded = "{\"latest_version\": \"1.5.9.0\"}";
    const QByteArray newer_no_url = "{\"latest_version\": \"1.6.0\", \"notes\": \"Faster open\"}";
    // As numbers, 10 is above 5, so 1.10 is newer than 1.5.9; compared as text it would come out
    // older. The manifest has no notes, so the default bullets are expected.
    const QByteArray newer = "{\"latest_version\": \"1.10\", \"download_url\": \"http://127.0.0.1:1/s.exe\"}";
    // The value is the string "no", not a JSON boolean, and the row still expects the mandatory
    // line: this string counts as set in spite of its wording.
    const QByteArray mandatory = "{\"latest_version\": \"1.6\", \"download_url\": "
                                 "\"http://127.0.0.1:1/s.exe\", \"mandatory\": \"no\"}";
    const QByteArray no_version = "{\"download_url\": \"http://127.0.0.1:1/s.exe\"}";
    // A space and a no-break space, the latter as a JSON escape for the parser to decode. Both are
    // trimmed away, so the version counts as missing and not as malformed.
    const QByteArray blank_version = "{\"latest_version\": \" \\u00a0\"}";
    const QString defaults = QStringLiteral("• Melhorias de desempenho / Performance improvements\n"
                                            "• Correções de impressão / Printing fixes\n"
                                            "• Novos recursos / New features");

    QTest::newRow("current, silent") << none << held(200, current) << false << -1 << none << QStringList();
    QTest::newRow("current, manual") << none << held(200, current) << true << information << CURRENT << OK;
    QTest::newRow("older, silent") << none << held(200, older) << false << -1 << none << QStringList();
    QTest::newRow("older, manual") << none << held(200, older) << true << information << CURRENT << OK;
    QTest::newRow("padded same, manual")
        << none << held(200, same_padded) << true << information << CURRENT << OK;
    QTest::newRow("newer without address, silent")
        << none << held(200, newer_no_url) << false << information << details("1.6.0", "• Faster open") << OK;
    QTest::newRow("newer without address, manual")
        << none << held(200, newer_no_url) << true << information << details("1.6.0", "• Faster open") << OK;
    QTest::newRow("newer with address, silent")
        << none << held(200, newer) << false << information << details("1.10", defaults) << OFFER;
    QTest::newRow("mandatory with address") << none << held(200, mandatory) << true << information
                                            << details("1.6", defaults) + MANDATORY << OFFER;
    QTest::newRow("missing version, silent")
        << none << held(200, no_version) << false << warning << NO_VERSION << OK;
    QTest::newRow("missing version, manual")
        << none << held(200, no_version) << true << warning << NO_VERSION << OK;
    QTest::newRow("blank version") << none << held(200, blank_version) << false << warning << NO_VERSION
                                   << OK;
    // The version is shown and compared only in its plain numeric form.
    QStringList ridden;
    for (int i = 0; i < 25; ++i)
        ridden << QStringLiteral("Line %1 of the server's own text").arg(i);
    // These versions must be refused whole, even where they start with a usable number, and the
    // box shows the fixed message without quoting them. The last one has 2 + 63 = 65 characters,
    // one over the limit; the accepted 64-character row further down is its counterpart.
    const QList<QPair<const char*, QByteArray>> invalid_versions = {
        {"lines after the version", "1.6.0\\n\\n" + ridden.join(QStringLiteral("\\n")).toUtf8()},
        {"a word before the version", "version 1.6.0"},
        {"two letters before the version", "vv1.6.0"},
        {"a v alone", "v"},
        {"a suffix after the version", "1.6.0-beta"},
        {"a right-to-left override", "1.6.0\\u202e"},
        {"an empty piece", "1..6"},
        {"a dot at the end", "1.6."},
        {"Arabic-Indic digits", "\\u0661.\\u0666"},
        {"longer than 64 characters", "1." + QByteArray(63, '1')}};
    for (const auto& [name, version] : invalid_versions) {
        QTest::addRow("%s", name) << none
                                  << held(200, "{\"latest_version\": \"" + version +
                                                   "\", \"download_url\": \"http://127.0.0.1:1/s.exe\"}")
                                  << false << warning << INVALID_VERSION << OK;
    }
    QTest::newRow("a v before the version is kept")
        << none << held(200, "{\"latest_version\": \"v1.6.0\", \"notes\": \"x\"}") << false << information
        << details(QStringLiteral("v1.6.0"), "• x") << OK;
    // 2 + 62 = 64 characters, just allowed. The second piece is a 62-digit number, far beyond a
    // 64-bit integer, and still has to compare as greater than 5.
    const QByteArray longest = "1." + QByteArray(62, '1');
    QTest::newRow("64 characters") << none
                                   << held(200, "{\"latest_version\": \"" + longest + "\", \"notes\": \"x\"}")
                                   << false << information << details(longest, "• x") << OK;
    QTest::newRow("404, silent") << none << held(404, "gone", "text/plain") << false << warning << REACH
                                 << OK;
    QTest::newRow("404, manual") << none << held(404, "gone", "text/plain") << true << warning << REACH << OK;
    // With an address of its own the row never reaches the scripted server, so its script is empty
    // and check_answers() skips the busy dialog's checks.
    QTest::newRow("refused port")
        << QStringLiteral("http://127.0.0.1:%1/version.json").arg(ScriptedHttpServer::refused_port())
        << ServerScript() << false << warning << REACH << OK;
    // The .invalid domain is reserved and does not resolve, so this is a failed name lookup rather
    // than a refused connection.
    QTest::newRow("unresolvable host") << QStringLiteral("http://updates.quillet.invalid:8099/version.json")
                                       << ServerScript() << true << warning << REACH << OK;
    // check_answers() finds this row by its name to shorten the time-out to 0.5 s, so the two
    // strings go together. After the release the server still sends nothing.
    QTest::newRow("silence") << none << ServerScript().hold().silence() << false << warning << OTHER << OK;
    QTest::newRow("HTML") << none << held(200, "<html></html>", "text/html") << true << warning << OTHER
                          << OK;
    // Well-formed JSON, but not an object. The appended message is the program's own constant, so
    // the whole text can be compared instead of its start.
    QTest::newRow("JSON array") << none << held(200, "[]") << false << warning
                                << OTHER + INVALID_MANIFEST_MESSAGE << OK;
}

void TestUpdateCheck::check_answers()
{
    QFETCH(QString, target);
    QFETCH(ServerScript, script);
    QFETCH(bool, manual);
    QFETCH(int, icon);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);

    if (!target.isEmpty())
        window_->update_setup.manifest_url = target;
    if (QByteArrayView(QTest::currentDataTag()) == "silence")
        window_->update_setup.manifest_timeout = 0.5;
    server_->on(QStringLiteral("/version.json"), script);
    // Watcher and responder have to exist before the command is called: it does not return until
    // the check is over, and the dialogs they look at live only during that call.
    ProgressWatcher watcher(server_.get());
    ModalResponder responder;
    for (int spare = 0; spare < 3;
         ++spare) // more than expected, so that a stray box fails instead of hanging
        responder.act([](QWidget* modal) { modal->close(); });

    if (manual)
        window_->check_for_updates_manual();
    else
        window_->_check_for_updates(false);

    // Skipped for rows with their own address: nothing holds the answer back there, so the busy
    // dialog may come and go unseen.
    if (target.isEmpty()) {
        // The answer was held until the busy dialog had been seen.
        QVERIFY(!watcher.states().isEmpty());
        const ProgressState& busy = watcher.states().first();
        QCOMPARE(busy.label, CHECKING);
        QCOMPARE(busy.title, APP_NAME);
        QVERIFY(busy.busy());
        QVERIFY(busy.application_modal);
        QVERIFY(!busy.has_cancel_button);
        QCOMPARE(busy.parent, window_.get());
    }
    if (icon < 0) {
        QCOMPARE(responder.records().size(), 0);
        return;
    }
    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.title, APP_NAME);
    QCOMPARE(box.parent, window_.get());
    QVERIFY(!box.progress_visible);
    QCOMPARE(sorted(box.buttons), sorted(buttons));
    text.replace(QStringLiteral("{url}"), window_->update_setup.manifest_url);
    if (text.endsWith(QStringLiteral("\n\n"))) {
        QVERIFY2(box.text.startsWith(text), qPrintable(box.text));
        QVERIFY2(box.text.size() > text.size(), "the library's description is missing");
    } else {
        // full_text() rather than text, since the notes of an offer sit in an area of their own.
        QCOMPARE(box.full_text(), text);
    }
}

// Follows one untidy answer through the whole check. Blank lines go, the hyphen, the bullet and
// the outer spaces are stripped, and the two lines left over both get the same kind of bullet.
void TestUpdateCheck::notes_example_gives_two_bullets()
{
    server_->on(QStringLiteral("/version.json"),
                answer(200, "{\"latest_version\": \"1.6.0\", \"notes\": "
                            "\"\\r\\n- Fixed margins\\r\\n\\r\\n  \\u2022 Faster open  \\r\\n\"}"));
    ModalResponder responder;
    responder.press(QStringLiteral("OK"));
    window_->_check_for_updates(false);

    QCOMPARE(responder.records().size(), 1);
    QCOMPARE(responder.records().first().full_text(),
             details("1.6.0", QStringLiteral("• Fixed margins\n• Faster open")));
    // The notes scroll in an area of their own under the versions.
    QCOMPARE(responder.records().first().scrolled, QStringLiteral("• Fixed margins\n• Faster open"));
}

// Rows for format_update_notes() by itself, without a server. Together they fix an order of steps:
// split into lines, clean out hidden characters, drop blank lines, strip marks from both ends,
// then apply the limits of 200 characters a line and 40 lines.
void TestUpdateCheck::notes_are_cleaned_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("block");

    const QString defaults = QStringLiteral("• Melhorias de desempenho / Performance improvements\n"
                                            "• Correções de impressão / Printing fixes\n"
                                            "• Novos recursos / New features");
    QTest::newRow("none") << "" << defaults;
    QTest::newRow("only blank lines") << "\r\n \n\t\r\n" << defaults;
    // The line is not blank, so it survives the step that drops blank lines; stripping its hyphens
    // then leaves nothing, and an empty bullet remains.
    QTest::newRow("hyphens only stay as an empty bullet") << "---\nFix"
                                                          << "• \n• Fix";
    QTest::newRow("marks stripped at both ends only") << "\t- • A-B •-\t"
                                                      << "• A-B";
    QTest::newRow("carriage returns removed inside") << "Fa\rst\r"
                                                     << "• Fast";
    // Other line and paragraph breaks end a line too; nothing in a line reorders or hides text.
    QTest::newRow("line separator") << QString::fromUtf8("Fix\u2028Faster open") << "• Fix\n• Faster open";
    QTest::newRow("paragraph separator") << QString::fromUtf8("Fix\u2029\u2029Faster") << "• Fix\n• Faster";
    QTest::newRow("next line, vertical tab, form feed")
        << QString::fromUtf8("a\u0085b\vc\fd") << "• a\n• b\n• c\n• d";
    QTest::newRow("bidirectional controls dropped")
        << QString::fromUtf8("Fixed \u202eexe.txt\u202c, \u2066isolated\u2069 \u200fmark\u200e")
        << "• Fixed exe.txt, isolated mark";
    QTest::newRow("zero-width characters dropped") << QString::fromUtf8("Fa\u200bst\ufeffer") << "• Faster";
    QTest::newRow("Hangul fillers dropped, a line of them is blank")
        << QString::fromUtf8("\u3164\u3164\n\u115f\u1160\uffa0\nFi\u3164x") << "• Fix";
    QTest::newRow("controls inside a line read as spaces") << "Fast\ter\x01open\x7f"
                                                           << "• Fast er open";
    QTest::newRow("a line of controls only is blank")
        << QString::fromUtf8("\u202e\u200b\x01\nFix") << "• Fix";
    QTest::newRow("half a character replaced")
        << QStringLiteral("Fix") + QChar(0xDC00) + QStringLiteral("ed") << QString::fromUtf8("• Fix\ufffded");
    QTest::newRow("order kept") << "b\na\nc"
                                << "• b\n• a\n• c";

    // n1 ... n<count>, one per line, and the block that shows the first <shown> of them.
    auto numbered = [](int count, const QString& between) {
        QStringList lines;
        for (int i = 1; i <= count; ++i)
            lines << QStringLiteral("n%1").arg(i);
        return lines.join(between);
    };
    auto bullets = [](int shown) {
        QStringList lines;
        for (int i = 1; i <= shown; ++i)
            lines << QStringLiteral("• n%1").arg(i);
        return lines.join(u'\n');
    };
    QTest::newRow("forty lines shown whole") << numbered(40, "\n") << bullets(40);
    QTest::newRow("lines past forty counted")
        << numbered(45, "\n") << bullets(40) + "\n… (mais 5 linhas / 5 more lines)";
    // 40 notes with 39 blank lines between them make 79 lines, yet no count follows: the limit
    // applies to what is left after blank lines are dropped.
    QTest::newRow("blank lines do not count") << numbered(40, "\r\n \r\n") << bullets(40);
    const QString x200(200, u'x');
    // The line has 204 characters as sent. It is kept whole because the marks are stripped before
    // the length is measured.
    QTest::newRow("200 characters kept whole") << "- " + x200 + " -"
                                               << "• " + x200;
    QTest::newRow("longer line cut at 200") << x200 + "yz"
                                            << "• " + x200 + "…";
    // The emoji takes two UTF-16 units, here the 200th and the 201st. A cut after 200 would keep
    // half of it, so the cut moves back to 199 and the emoji goes entirely.
    QTest::newRow("no half character at the cut")
        << QString(199, u'x') + QStringLiteral("\U0001F600 tail") << "• " + QString(199, u'x') + "…";
}

void TestUpdateCheck::notes_are_cleaned()
{
    QFETCH(QString, notes);
    QFETCH(QString, block);
    QCOMPARE(format_update_notes(notes), block);
}

void TestUpdateCheck::declining_the_offer_does_nothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Later") << "later";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("closing the box") << "close";
}

// Even a mandatory update can be put off: all three ways out of the box must mean Later, with no
// request for the installer, no browser, no new folder and the window still open.
void TestUpdateCheck::declining_the_offer_does_nothing()
{
    QFETCH(QString, how);
    server_->on(QStringLiteral("/version.json"),
                answer(200, "{\"latest_version\": \"1.6.0\", \"download_url\": \"" +
                                server_->url(QStringLiteral("/setup.exe")).toUtf8() +
                                "\", \"mandatory\": true}"));
    server_->on(QStringLiteral("/setup.exe"), answer(200, "MZ installer", "application/octet-stream"));
    const QStringList folders_before = update_folders();

    ModalResponder responder;
    responder.act([how](QWidget* modal) {
        if (how == u"later")
            ModalResponder::click_button(modal, QStringLiteral("Depois / Later"));
        else if (how == u"escape")
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            modal->close();
    });
    responder.act([](QWidget* modal) { modal->close(); }); // anything that should not come
    window_->check_for_updates_manual();

    QCOMPARE(responder.records().size(), 1);
    QVERIFY(responder.records().first().full_text().endsWith(MANDATORY));
    QCOMPARE(server_->requested_paths(), QStringList{"/version.json"});
    QVERIFY(platform_->opened_urls.isEmpty());
    QCOMPARE(update_folders(), folders_before);
    QVERIFY(window_->isVisible());
}

void TestUpdateCheck::long_notes_are_shortened_in_the_offer()
{
    // Near the manifest's limit: 1500 notes of 40 characters; the box shows the first 40.
    QStringList notes;
    // A note is 4 digits, a space and 35 letters; the JSON newline escape adds 2 bytes, so the
    // notes come to about 63,000 bytes.
    for (int i = 0; i < 1500; ++i)
        notes << QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(35, u'a');
    const QByteArray body =
        "{\"latest_version\": \"1.6.0\", \"notes\": \"" + notes.join(QStringLiteral("\\n")).toUtf8() + "\"}";
    // Over this limit the test would no longer be about the shortened offer, so the size is
    // checked before anything is sent.
    QVERIFY(body.size() < MANIFEST_MAX_BYTES);
    server_->on(QStringLiteral("/version.json"), answer(200, body));
    ModalResponder responder;
    responder.press(QStringLiteral("OK"));
    window_->_check_for_updates(false);

    QCOMPARE(responder.records().size(), 1);
    QStringList shown;
    for (int i = 0; i < 40; ++i)
        shown << QStringLiteral("• ") + notes[i];
    shown << QStringLiteral("… (mais 1460 linhas / 1460 more lines)");
    QCOMPARE(responder.records().first().full_text(), details("1.6.0", shown.join(u'\n')));
}

void TestUpdateCheck::update_now_starts_the_download()
{
    const QString download_url = server_->url(QStringLiteral("/files/quillet-1.6.0.exe"));
    // The address has a space on either side. The request and the opened URL are compared with the
    // plain address below, so the spaces have to be trimmed on the way.
    server_->on(QStringLiteral("/version.json"),
                answer(200, "{\"latest_version\": \"1.6.0\", \"download_url\": \" " + download_url.toUtf8() +
                                " \"}"));
    server_->on(QStringLiteral("/files/quillet-1.6.0.exe"),
                answer(200, "MZ installer", "application/octet-stream"));

    ModalResponder responder;
    // The buttons are examined in here because the box exists only while it is open. The default
    // button is the one Enter presses. With Later as the one button in the reject role, Escape and
    // closing the box pick it.
    responder.act([](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        QPushButton* preferred = box->defaultButton();
        QVERIFY(preferred);
        QCOMPARE(preferred->text(), QStringLiteral("Atualizar agora / Update now"));
        QCOMPARE(box->buttonRole(preferred), QMessageBox::AcceptRole);
        for (QAbstractButton* button : box->buttons()) {
            if (button != preferred)
                QCOMPARE(box->buttonRole(button), QMessageBox::RejectRole);
        }
        preferred->click();
    });
    responder.press(QStringLiteral("OK"));
    window_->_check_for_updates(false);

    QCOMPARE(responder.records().size(), 2);
    QCOMPARE(server_->requested_paths(), (QStringList{"/version.json", "/files/quillet-1.6.0.exe"}));
    QCOMPARE(platform_->opened_urls, QList<QUrl>{QUrl(download_url)});
    // Shown in the system's own spelling.
    const QString path =
        QDir::fromNativeSeparators(responder.records().last().text.section(QStringLiteral("\n\n"), -1));
    QVERIFY2(path.endsWith(QStringLiteral("/quillet-1.6.0.exe")), qPrintable(path));
    QFile installer(path);
    QVERIFY(installer.open(QIODevice::ReadOnly));
    QCOMPARE(installer.readAll(), QByteArray("MZ installer"));
}

void TestUpdateCheck::no_check_starts_inside_another()
{
    // The start-up timer firing while a check that the user started still waits for the server.
    for (int i = 0; i < 2; ++i)
        server_->on(QStringLiteral("/version.json"), held(200, "{\"latest_version\": \"1.5.9\"}"));
    ProgressWatcher watcher(server_.get());
    ModalResponder responder;
    for (int spare = 0; spare < 3; ++spare)
        responder.act([](QWidget* modal) { modal->close(); });
    // A zero timer fires once an event loop runs, which here is the one inside the first check's
    // wait, so this call lands in the middle of the first. It has to return without a request or a
    // box.
    QTimer::singleShot(0, window_.get(), [this] { window_->check_for_updates_manual(); });
    window_->check_for_updates_manual();

    // Two answers were queued, so a second check would have been served and would show here as a
    // second request.
    QCOMPARE(server_->requested_paths(), QStringList{"/version.json"});
    QCOMPARE(responder.records().size(), 1);
    QCOMPARE(responder.records().first().text, CURRENT);
}

void TestUpdateCheck::window_commands_use_program_defaults()
{
    // The shipped program never changes these; only tests point them elsewhere.
    const UpdateSetup defaults;
    QCOMPARE(defaults.manifest_url, UPDATE_URL);
    QCOMPARE(defaults.manifest_timeout, 5.0);
    QCOMPARE(defaults.download_timeout, 60.0);
    QCOMPARE(defaults.manifest_deadline, 30.0);
    QCOMPARE(defaults.download_deadlines.overall, 3 * 3600.0);
    QCOMPARE(defaults.download_deadlines.stall_window, 60.0);
    QCOMPARE(defaults.download_deadlines.stall_bytes, 16 * 1024);
    QCOMPARE(updater_program_path(defaults), get_runtime_base_dir() + QStringLiteral("/quillet_updater.exe"));
    TestPlatform platform;
    // A separate window, because init() has already changed the set-up of window_.
    MainWindow fresh(platform);
    QCOMPARE(fresh.update_setup.manifest_url, UPDATE_URL);
    QVERIFY(fresh.update_setup.updater_program.isEmpty());
}

void TestUpdateCheck::dripped_manifest_ends_at_its_deadline()
{
    // A byte every 50 ms keeps each wait far inside its 5 s time-out; the whole fetch may take 1 s.
    const QByteArray body = "{\"latest_version\": \"1.6.0\", \"notes\": \"" + QByteArray(400, 'x') + "\"}";
    server_->on(QStringLiteral("/version.json"),
                dripped(http_head(200, {{"Content-Type", "application/json"},
                                        {"Content-Length", QByteArray::number(body.size())},
                                        {"Connection", "close"}}),
                        body, 1));
    server_->release_every(50);
    // At 20 bytes a second the 440-byte body needs 22 s, which the default limit of 30 s would let
    // finish. With 1 s the fetch is ended after about 20 bytes.
    window_->update_setup.manifest_deadline = 1;
    ModalResponder responder;
    responder.press(QStringLiteral("OK"));
    window_->_check_for_updates(false);

    QCOMPARE(responder.records().size(), 1);
    const ModalRecord& box = responder.records().first();
    QCOMPARE(int(box.icon), int(QMessageBox::Warning));
    QVERIFY(!box.progress_visible);
    QCOMPARE(box.text,
             OTHER + QStringLiteral("A resposta não chegou inteira no tempo máximo de 1 s / The answer "
                                    "did not arrive whole within the time limit of 1 s"));
}

// The rows put oversized text or hidden characters from the server into something that a box
// quotes. The said column is the fragment that shows the row reached its intended message and not
// some other error.
void TestUpdateCheck::server_text_in_a_box_is_bounded_and_clean_data()
{
    QTest::addColumn<ServerScript>("script");
    QTest::addColumn<QString>("said"); // a part of the box's text

    const QByteArray rtl = "\xe2\x80\xae"; // U+202E in UTF-8
    auto head = [](const QByteArray& status_line, const QByteArray& content_type) {
        return ServerScript().send(status_line + "\r\nContent-Type: " + content_type +
                                   "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    };
    QTest::newRow("reason phrase of 100 KB")
        << head("HTTP/1.1 404 " + QByteArray(100000, 'x'), "text/plain") << "xxxx…";
    QTest::newRow("reason phrase with a right-to-left override")
        << head("HTTP/1.1 404 Not " + rtl + "Found", "text/plain") << "server replied: Not";
    QTest::newRow("charset name of 10 KB with controls")
        << head("HTTP/1.1 200 OK", "application/json; charset=" + rtl + "\x01" + QByteArray(10000, 'a'))
        << "Unknown text encoding: ";
    const QByteArray address = "ftp://127.0.0.1/" + QByteArray(50000, 'a') + "\\u202e\\u2028.exe";
    QTest::newRow("download address of 50 KB with controls")
        << answer(200, "{\"latest_version\": \"1.6.0\", \"download_url\": \"" + address + "\"}")
        << "Unsupported address, only http and https: ftp://127.0.0.1/aaaa";
}

void TestUpdateCheck::server_text_in_a_box_is_bounded_and_clean()
{
    QFETCH(ServerScript, script);
    QFETCH(QString, said);
    server_->on(QStringLiteral("/version.json"), script);
    ModalResponder responder;
    // The offer, when one comes, is accepted; the box that follows is the one looked at.
    responder.act([](QWidget* modal) {
        // click_button() reports whether the box had that button. An error box does not have it
        // and is closed, which leaves the second answer unused.
        if (!ModalResponder::click_button(modal, QStringLiteral("Atualizar agora / Update now")))
            modal->close();
    });
    responder.act([](QWidget* modal) { modal->close(); });
    window_->_check_for_updates(false);

    QVERIFY(!responder.records().isEmpty());
    const QString text = responder.records().last().full_text();
    bool says_it = text.contains(said);
#ifdef Q_OS_WIN
    // Under Wine, Qt's HTTP client finishes a 100 KB status line in some runs and not in others,
    // and the box then tells of the time-out instead; both endings are bounded and clean.
    if (QByteArrayView(QTest::currentDataTag()) == "reason phrase of 100 KB")
        says_it = says_it || text.contains(QStringLiteral("Timed out after"));
#endif
    QVERIFY2(says_it, qPrintable(text));
    QVERIFY2(text.size() < 800, qPrintable(QString::number(text.size())));
    // Goes by whole code points, so that a character outside the basic plane is tested as one and
    // not as two surrogates. The line break is let through, as it lays out the text.
    for (const char32_t c : text.toUcs4()) {
        if (c != u'\n')
            QVERIFY2(!is_hidden_control(c),
                     qPrintable(QStringLiteral("U+%1 in the box").arg(uint(c), 4, 16)));
    }
}

void TestUpdateCheck::long_notes_scroll_in_a_box_that_fits_the_screen()
{
    // The most the offer shows: 40 notes of 200 characters, in words that wrap.
    QStringList notes;
    for (int i = 0; i < 40; ++i)
        notes << QStringLiteral("Note %1: ").arg(i, 2) + QStringLiteral("word ").repeated(40).left(192);
    server_->on(QStringLiteral("/version.json"),
                answer(200, "{\"latest_version\": \"1.6.0\", \"download_url\": \"http://127.0.0.1:1/s.exe\", "
                            "\"mandatory\": true, \"notes\": \"" +
                                notes.join(QStringLiteral("\\n")).toUtf8() + "\"}"));
    QRect screen;
    QRect box_frame;
    QList<QRect> buttons;
    int notes_scroll_range = -1;
    ModalResponder responder;
    // Geometry can be read only while the box is open, so it is measured here and judged after the
    // call.
    responder.act([&](QWidget* modal) {
        screen = modal->screen()->availableGeometry();
        box_frame = modal->frameGeometry();
        for (QAbstractButton* button : qobject_cast<QMessageBox*>(modal)->buttons())
            buttons << QRect(button->mapToGlobal(QPoint()), button->size());
        notes_scroll_range = modal->findChild<QPlainTextEdit*>()->verticalScrollBar()->maximum();
        ModalResponder::click_button(modal, QStringLiteral("Depois / Later"));
    });
    window_->_check_for_updates(false);

    QCOMPARE(responder.records().size(), 1);
    // 39 line breaks make 40 lines: all the notes are there and no count of further lines follows.
    QCOMPARE(responder.records().first().scrolled.count(u'\n'), 39);
    QVERIFY2(notes_scroll_range > 0, "the notes do not scroll");
    QVERIFY2(
        box_frame.height() <= screen.height(),
        qPrintable(QStringLiteral("%1 px on a screen of %2").arg(box_frame.height()).arg(screen.height())));
    QCOMPARE(buttons.size(), 2);
    for (const QRect& button : buttons)
        QVERIFY(box_frame.contains(button));
}

// Creates the QApplication that the widgets need and runs the private slots in the order declared.
// The .moc file is included because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestUpdateCheck)
#include "test_update_check.moc"
