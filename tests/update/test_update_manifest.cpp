// The manifest fetch against a real loopback server, the version rules and the member readings.
#include "peak_memory.h"
#include "scripted_http_server.h"

#include "update/update_manifest.h"
#include "update/version_compare.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace quillet;
using namespace quillet::test;

namespace {

enum class Outcome { Reach, Other };

// The script for the manifest path; where the fetch goes when it is not the server.
struct Target {
    QString url;
    QList<QPair<QString, ServerScript>> scripts;
};

QByteArray latin1_notes_body()
{
    return QByteArray("{\"latest_version\":\"1.6.0\",\"notes\":\"Corre\xe7\xf5"
                      "es\"}");
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestUpdateManifest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fetch_failures_are_classed_data();
    void fetch_failures_are_classed();
    void oversized_manifest_is_refused_data();
    void oversized_manifest_is_refused();
    void fetch_reads_manifest_data();
    void fetch_reads_manifest();
    void redirect_is_followed_with_user_agent_data();
    void redirect_is_followed_with_user_agent();
    void parse_version_reads_digits_data();
    void parse_version_reads_digits();
    void newer_compares_by_value_data();
    void newer_compares_by_value();
    void text_members_are_read_data();
    void text_members_are_read();
    void mandatory_truth_data();
    void mandatory_truth();
    void top_level_must_be_object_data();
    void top_level_must_be_object();
};

void TestUpdateManifest::fetch_failures_are_classed_data()
{
    QTest::addColumn<QString>("where"); // "server", or a URL that never reaches it
    QTest::addColumn<QList<ServerScript>>("scripts");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("message"); // exact, or "~text" for a part of the library's wording

    const QString server = QStringLiteral("server");
    const QString refused =
        QStringLiteral("http://127.0.0.1:%1/version.json").arg(ScriptedHttpServer::refused_port());
    QTest::newRow("404") << server << QList{answer(404, "missing", "text/plain")} << Outcome::Reach
                         << "~Not Found";
    QTest::newRow("500") << server << QList{answer(500, "oops", "text/plain")} << Outcome::Reach
                         << "~Internal";
    QTest::newRow("refused port") << refused << QList<ServerScript>{} << Outcome::Reach << "~refused";
    QTest::newRow("unresolvable host") << "http://quillet-update.invalid:8099/version.json"
                                       << QList<ServerScript>{} << Outcome::Reach << "~not found";
    QTest::newRow("redirect to a refused port")
        << server << QList{redirect(refused)} << Outcome::Reach << "~refused";
    QTest::newRow("redirect without location")
        << server
        << QList{ServerScript().send(http_head(302, {{"Content-Length", "0"}, {"Connection", "close"}}))}
        << Outcome::Reach << "~";
    QTest::newRow("silence after accept")
        << server << QList{ServerScript().silence()} << Outcome::Other << "~timed out";
    QTest::newRow("redirect then silence")
        << server << QList{redirect(QStringLiteral("/moved.json")), ServerScript().silence()}
        << Outcome::Other << "~timed out";
    QTest::newRow("head then silence")
        << server
        << QList{ServerScript().send(http_head(200, {{"Content-Length", "20"}})).send("{\"a\"").silence()}
        << Outcome::Other << "~timed out";
    QTest::newRow("closed before answering")
        << server << QList{ServerScript()} << Outcome::Other << "~closed";
    QTest::newRow("closed mid-body") << server
                                     << QList{ServerScript().send(
                                            http_head(200, {{"Content-Length", "100"}}) +
                                            "{\"latest_version\": \"1.6")}
                                     << Outcome::Other << "~closed";
    QTest::newRow("body shorter than announced")
        << server
        << QList{ServerScript().send(http_head(200, {{"Content-Length", "40"}}) +
                                     "{\"latest_version\":\"1.6.0\"}")}
        << Outcome::Other << "~closed";
    QTest::newRow("not HTTP") << server << QList{ServerScript().send("SSH-2.0-nonsense\r\n\r\n")}
                              << Outcome::Other << "~";
    QTest::newRow("HTML with 200") << server
                                   << QList{answer(200, "<html><body>hi</body></html>", "text/html")}
                                   << Outcome::Other << "~illegal value";
    QTest::newRow("empty body") << server << QList{answer(200, "")} << Outcome::Other << "~";
    // 64 MiB of notes packed into some 64 KiB and sent packed unasked: read as sent, never unpacked.
    const QByteArray bomb = gzip_bytes("{\"latest_version\":\"1.6.0\",\"notes\":\"" +
                                       QByteArray(64 * 1024 * 1024 - 64, 'a') + "\"}");
    QTest::newRow("gzip bomb under the limit as sent")
        << server
        << QList{ServerScript().send(http_head(200, {{"Content-Type", "application/json"},
                                                     {"Content-Encoding", "gzip"},
                                                     {"Content-Length", QByteArray::number(bomb.size())},
                                                     {"Connection", "close"}}) +
                                     bomb)}
        << Outcome::Other << "~illegal value";
    QTest::newRow("JSON array") << server << QList{answer(200, "[{\"latest_version\":\"1.6.0\"}]")}
                                << Outcome::Other << INVALID_MANIFEST_MESSAGE;
    QTest::newRow("byte-order mark") << server
                                     << QList{answer(200, "\xEF\xBB\xBF{\"latest_version\":\"1.6.0\"}")}
                                     << Outcome::Other << "~illegal value";
    QTest::newRow("unknown charset") << server
                                     << QList{answer(200, "{}",
                                                     "application/json; charset=x-quillet-nonesuch")}
                                     << Outcome::Other << "~x-quillet-nonesuch";
}

void TestUpdateManifest::fetch_failures_are_classed()
{
    QFETCH(QString, where);
    QFETCH(QList<ServerScript>, scripts);
    QFETCH(Outcome, outcome);
    QFETCH(QString, message);

    ScriptedHttpServer server;
    // Qt sends the request again when a connection closes without an answer; each try meets the
    // same server behaviour.
    for (int attempt = 0; attempt < 5; ++attempt) {
        server.on(QStringLiteral("/version.json"), scripts.value(0));
        if (scripts.size() > 1)
            server.on(QStringLiteral("/moved.json"), scripts[1]);
    }
    const QString url = where == u"server" ? server.url(QStringLiteral("/version.json")) : where;

    std::optional<Outcome> seen;
    QString description;
    try {
        // Short only where the time-out is what the row is about; after a redirect the second
        // connection must still be made within it on a loaded machine.
        const double timeout = message != u"~timed out" ? 5 : scripts.size() > 1 ? 3 : 0.4;
        fetch_update_info(timeout, url);
    } catch (const UpdateReachFailure& failure) {
        seen = Outcome::Reach;
        description = failure.message();
    } catch (const UpdateManifestFailure& failure) {
        seen = Outcome::Other;
        description = failure.message();
    }
    QVERIFY2(seen.has_value(), "the fetch succeeded");
    QCOMPARE(*seen, outcome);
    QVERIFY(!description.isEmpty());
    if (message.startsWith(u'~'))
        QVERIFY2(description.contains(message.mid(1), Qt::CaseInsensitive), qPrintable(description));
    else
        QCOMPARE(description, message);
}

void TestUpdateManifest::oversized_manifest_is_refused_data()
{
    QTest::addColumn<ServerScript>("script");
    QTest::addColumn<int>("outcome"); // -1: read, else the Outcome

    const int read = -1;
    const int other = int(Outcome::Other);
    // A valid manifest of exactly n bytes.
    auto manifest_of = [](qsizetype n) {
        const QByteArray start = "{\"latest_version\":\"1.6.0\",\"notes\":\"";
        return start + QByteArray(n - start.size() - 2, 'a') + "\"}";
    };
    const HeaderList open_ended = {{"Content-Type", "application/json"}, {"Connection", "close"}};
    // 256 MiB of notes that never end, with no length announced.
    const ServerScript endless = ServerScript()
                                     .send(http_head(200, open_ended) + "{\"notes\":\"")
                                     .stream(QByteArray(65536, 'a'), 4096);

    QTest::newRow("exactly at the limit") << answer(200, manifest_of(MANIFEST_MAX_BYTES)) << read;
    QTest::newRow("one byte over, announced") << answer(200, manifest_of(MANIFEST_MAX_BYTES + 1)) << other;
    QTest::newRow("announced huge, nothing sent")
        << ServerScript()
               .send(http_head(200, {{"Content-Length", "400000000"}, {"Connection", "close"}}))
               .silence()
        << other;
    QTest::newRow("one byte over, not announced")
        << ServerScript().send(http_head(200, open_ended) + manifest_of(MANIFEST_MAX_BYTES + 1)) << other;
    QTest::newRow("256 MiB, not announced") << endless << other;
    QTest::newRow("256 MiB, chunked")
        << ServerScript()
               .send(http_head(200, {{"Transfer-Encoding", "chunked"}, {"Connection", "close"}}))
               .stream("10000\r\n" + QByteArray(65536, 'a') + "\r\n", 4096)
        << other;
    // Packed, still over the limit as sent.
    QByteArray noise(100000, '\0');
    QRandomGenerator(27).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    const QByteArray packed = gzip_bytes(noise + QByteArray(32 * 1024 * 1024, 'a'));
    QTest::newRow("gzip body over the limit as sent")
        << ServerScript().send(http_head(200, {{"Content-Encoding", "gzip"}, {"Connection", "close"}}) +
                               packed)
        << other;
    QTest::newRow("404 with 256 MiB")
        << ServerScript().send(http_head(404, open_ended)).stream(QByteArray(65536, 'a'), 4096)
        << int(Outcome::Reach);
}

void TestUpdateManifest::oversized_manifest_is_refused()
{
    QFETCH(ServerScript, script);
    QFETCH(int, outcome);

    ScriptedHttpServer server;
    server.on(QStringLiteral("/version.json"), script);
    if (!restart_peak_resident())
        QSKIP("this kernel cannot restart the peak memory count");
    const qint64 before = peak_resident_bytes();
    int seen = -1;
    QString description;
    try {
        const UpdateManifest manifest = fetch_update_info(5, server.url(QStringLiteral("/version.json")));
        QCOMPARE(manifest_text(manifest, QStringLiteral("latest_version")), QStringLiteral("1.6.0"));
    } catch (const UpdateReachFailure& failure) {
        seen = int(Outcome::Reach);
        description = failure.message();
    } catch (const UpdateManifestFailure& failure) {
        seen = int(Outcome::Other);
        description = failure.message();
    }
    const qint64 grown = peak_resident_bytes() - before;
    qInfo("peak resident memory grew by %lld KiB", grown / 1024);
    QCOMPARE(seen, outcome);
    if (outcome == int(Outcome::Other))
        QCOMPARE(description,
                 QStringLiteral("O arquivo de atualização é grande demais (mais de 65536 bytes) / "
                                "The update file is too large (over 65536 bytes)."));
    if (outcome == int(Outcome::Reach))
        QVERIFY2(description.contains(QStringLiteral("Not Found")), qPrintable(description));
    // Whatever was offered, the client held no more than a few buffers of it.
    QVERIFY2(grown < 16 * 1024 * 1024, qPrintable(QString::number(grown)));
}

void TestUpdateManifest::fetch_reads_manifest_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("content_type");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("expected");

    QTest::newRow("only latest_version") << QByteArray("{\"latest_version\":\" 1.6.0 \"}")
                                         << QByteArray("application/json") << "latest_version"
                                         << "1.6.0";
    QTest::newRow("missing members are empty")
        << QByteArray("{\"latest_version\":\"1.6.0\"}") << QByteArray("application/json") << "download_url"
        << "";
    QTest::newRow("Latin-1 declared")
        << latin1_notes_body() << QByteArray("application/json; charset=ISO-8859-1") << "notes"
        << QStringLiteral("Correções");
    QTest::newRow("Latin-1 declared, quoted")
        << latin1_notes_body() << QByteArray("application/json;Charset=\"latin1\"") << "notes"
        << QStringLiteral("Correções");
    QTest::newRow("Latin-1 undeclared") << latin1_notes_body() << QByteArray("application/json") << "notes"
                                        << QStringLiteral("Corre\uFFFD\uFFFDes");
    QTest::newRow("UTF-8 undeclared")
        << QByteArray("{\"notes\":\"Correções\"}") << QByteArray() << "notes" << QStringLiteral("Correções");
}

void TestUpdateManifest::fetch_reads_manifest()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, content_type);
    QFETCH(QString, member);
    QFETCH(QString, expected);

    ScriptedHttpServer server;
    HeaderList headers = {{"Content-Length", QByteArray::number(body.size())}, {"Connection", "close"}};
    if (!content_type.isEmpty())
        headers.append({"Content-Type", content_type});
    server.on(QStringLiteral("/version.json"), ServerScript().send(http_head(200, headers) + body));

    // Generous: nothing waits for it when it works, and a loaded machine under Wine is slow.
    const UpdateManifest manifest = fetch_update_info(30, server.url(QStringLiteral("/version.json")));
    QCOMPARE(manifest_text(manifest, member), expected);
}

void TestUpdateManifest::redirect_is_followed_with_user_agent_data()
{
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute location") << false;
    QTest::newRow("relative location") << true;
}

void TestUpdateManifest::redirect_is_followed_with_user_agent()
{
    QFETCH(bool, relative);
    ScriptedHttpServer server;
    const QString target = QStringLiteral("/stable/version.json");
    server.on(QStringLiteral("/version.json"), redirect(relative ? target : server.url(target)));
    server.on(target, answer(200, "{\"latest_version\":\"2.0.0\"}"));

    // Generous: nothing waits for it when it works, and a loaded machine under Wine is slow.
    const UpdateManifest manifest = fetch_update_info(30, server.url(QStringLiteral("/version.json")));

    QCOMPARE(manifest_text(manifest, QStringLiteral("latest_version")), QStringLiteral("2.0.0"));
    QCOMPARE(server.requested_paths(), (QStringList{"/version.json", "/stable/version.json"}));
    for (const ReceivedRequest& request : server.requests()) {
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("Quillet-Updater/1.0"));
    }
}

void TestUpdateManifest::parse_version_reads_digits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tuple");

    QTest::newRow("plain") << "1.5.9" << QStringList{"1", "5", "9"};
    QTest::newRow("leading v") << "v2.0" << QStringList{"2", "0"};
    QTest::newRow("empty") << "" << QStringList{"0"};
    QTest::newRow("empty piece") << "1..2" << QStringList{"1", "0", "2"};
    QTest::newRow("digits of a piece read together") << "1.5.9-beta2" << QStringList{"1", "5", "92"};
    QTest::newRow("trimmed") << QStringLiteral("\u00a0 1.6\t") << QStringList{"1", "6"};
    QTest::newRow("leading zeros") << "1.05.010" << QStringList{"1", "5", "10"};
    QTest::newRow("all zeros") << "000.0" << QStringList{"0", "0"};
    QTest::newRow("twenty-five digits")
        << "1.0000123456789012345678901234567" << QStringList{"1", "123456789012345678901234567"};
    QTest::newRow("other script digits") << QStringLiteral("\u0661.\u0662") << QStringList{"1", "2"};
}

void TestUpdateManifest::parse_version_reads_digits()
{
    QFETCH(QString, text);
    QFETCH(QStringList, tuple);
    QCOMPARE(parse_version(text), tuple);
}

void TestUpdateManifest::newer_compares_by_value_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<bool>("newer");

    QTest::newRow("numeric, not textual") << "1.5.9"
                                          << "1.5.10" << true;
    QTest::newRow("same") << "1.5.9"
                          << "1.5.9" << false;
    QTest::newRow("older") << "1.5.9"
                           << "1.4.99" << false;
    QTest::newRow("trailing zero is equal") << "1.5.9"
                                            << "1.5.9.0" << false;
    QTest::newRow("shorter is older") << "1.5.1"
                                      << "1.5" << false;
    QTest::newRow("longer is newer") << "1.5"
                                     << "1.5.1" << true;
    QTest::newRow("1.05 equals 1.5") << "1.5"
                                     << "1.05" << false;
    QTest::newRow("1.5.010 equals 1.5.10") << "1.5.10"
                                           << "1.5.010" << false;
    QTest::newRow("leading v") << "1.5.9"
                               << "v1.6.0" << true;
    QTest::newRow("twenty digits beat nineteen") << "1.9999999999999999999"
                                                 << "1.10000000000000000000" << true;
    QTest::newRow("twenty digits by value") << "1.18446744073709551616"
                                            << "1.18446744073709551615" << false;
    QTest::newRow("past 64 bits, equal with leading zeros") << "2.36893488147419103232"
                                                            << "2.0036893488147419103232" << false;
    QTest::newRow("garbage is zero") << "1.5.9"
                                     << "latest" << false;
}

void TestUpdateManifest::newer_compares_by_value()
{
    QFETCH(QString, current);
    QFETCH(QString, remote);
    QFETCH(bool, newer);
    QCOMPARE(is_remote_version_newer(current, remote), newer);
}

void TestUpdateManifest::text_members_are_read_data()
{
    QTest::addColumn<QString>("json"); // a whole manifest
    QTest::addColumn<QString>("text"); // how its "m" member reads

    QTest::newRow("string trimmed") << "{\"m\": \"  1.6.0\\t\\n\"}"
                                    << "1.6.0";
    QTest::newRow("no-break and ideographic spaces trimmed")
        << QStringLiteral("{\"m\": \"\u00a0\u3000x y\u2003\"}") << "x y";
    QTest::newRow("only spaces is empty") << "{\"m\": \"   \"}"
                                          << "";
    QTest::newRow("missing") << "{\"other\": 1}"
                             << "";
    QTest::newRow("integer") << "{\"m\": 2}"
                             << "2";
    QTest::newRow("negative integer") << "{\"m\": -17}"
                                      << "-17";
    QTest::newRow("negative zero") << "{\"m\": -0}"
                                   << "0";
    QTest::newRow("integer past 64 bits") << "{\"m\": 123456789012345678901234567890}"
                                          << "123456789012345678901234567890";
    QTest::newRow("fraction") << "{\"m\": 1.5}"
                              << "1.5";
    QTest::newRow("fraction, trailing zero") << "{\"m\": 1.10}"
                                             << "1.1";
    QTest::newRow("whole fraction keeps its point") << "{\"m\": 2.0}"
                                                    << "2.0";
    QTest::newRow("exponent reads as fraction") << "{\"m\": 1e2}"
                                                << "100.0";
    QTest::newRow("shortest round trip") << "{\"m\": 0.1000000000000000055511151231257827}"
                                         << "0.1";
    QTest::newRow("small plain") << "{\"m\": 0.0001}"
                                 << "0.0001";
    QTest::newRow("smaller in exponent form") << "{\"m\": 0.00001}"
                                              << "1e-05";
    QTest::newRow("large plain") << "{\"m\": 1e15}"
                                 << "1000000000000000.0";
    QTest::newRow("larger in exponent form") << "{\"m\": 1.5e16}"
                                             << "1.5e+16";
    QTest::newRow("negative fraction") << "{\"m\": -0.5}"
                                       << "-0.5";
    QTest::newRow("true") << "{\"m\": true}"
                          << "true";
    QTest::newRow("null is not missing") << "{\"m\": null}"
                                         << "null";
    QTest::newRow("array") << "{\"m\": [1, \"a\"]}"
                           << "[1,\"a\"]";
    QTest::newRow("object") << "{\"m\": {\"k\": 2.0}}"
                            << "{\"k\":2}";
    QTest::newRow("escaped member name") << "{\"\\u006d\": 3.0}"
                                         << "3.0";
    QTest::newRow("repeated member, last wins") << "{\"m\": \"first\", \"m\": 4.50}"
                                                << "4.5";
    QTest::newRow("number after nested values")
        << "{\"a\": {\"m\": [1, {\"x\": \"}\"}]}, \"b\": \"m\\\"\", \"m\": 7.25}"
        << "7.25";
}

void TestUpdateManifest::text_members_are_read()
{
    QFETCH(QString, json);
    QFETCH(QString, text);
    QCOMPARE(manifest_text(parse_update_manifest(json), QStringLiteral("m")), text);
}

void TestUpdateManifest::mandatory_truth_data()
{
    QTest::addColumn<QString>("value"); // JSON for "mandatory", empty to leave it out
    QTest::addColumn<bool>("truth");

    QTest::newRow("true") << "true" << true;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("missing") << "" << false;
    QTest::newRow("null") << "null" << false;
    QTest::newRow("one") << "1" << true;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("zero fraction") << "0.0" << false;
    QTest::newRow("small fraction") << "0.25" << true;
    QTest::newRow("negative") << "-3" << true;
    QTest::newRow("string saying false") << "\"false\"" << true;
    QTest::newRow("string of one space") << "\" \"" << true;
    QTest::newRow("empty string") << "\"\"" << false;
    QTest::newRow("empty array") << "[]" << false;
    QTest::newRow("array of zero") << "[0]" << true;
    QTest::newRow("empty object") << "{}" << false;
    QTest::newRow("object") << "{\"a\": false}" << true;
}

void TestUpdateManifest::mandatory_truth()
{
    QFETCH(QString, value);
    QFETCH(bool, truth);
    const QString json = value.isEmpty() ? QStringLiteral("{\"latest_version\": \"2\"}")
                                         : QStringLiteral("{\"mandatory\": %1}").arg(value);
    QCOMPARE(manifest_flag(parse_update_manifest(json), QStringLiteral("mandatory")), truth);
}

void TestUpdateManifest::top_level_must_be_object_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("message"); // empty: accepted

    QTest::newRow("object") << "{\"latest_version\": \"1.6.0\"}"
                            << "";
    QTest::newRow("empty object") << " {} "
                                  << "";
    QTest::newRow("array") << "[]" << INVALID_MANIFEST_MESSAGE;
    QTest::newRow("number") << "42" << INVALID_MANIFEST_MESSAGE;
    QTest::newRow("string") << "\"1.6.0\"" << INVALID_MANIFEST_MESSAGE;
    QTest::newRow("null") << "null" << INVALID_MANIFEST_MESSAGE;
    QTest::newRow("two values") << "1, 2"
                                << "~";
    QTest::newRow("truncated") << "{\"latest_version\": "
                               << "~";
    QTest::newRow("byte-order mark") << QStringLiteral("\uFEFF{}") << "~illegal value";
}

void TestUpdateManifest::top_level_must_be_object()
{
    QFETCH(QString, json);
    QFETCH(QString, message);
    QString failure;
    try {
        parse_update_manifest(json);
    } catch (const UpdateManifestFailure& f) {
        failure = f.message();
    }
    if (message.isEmpty())
        QCOMPARE(failure, QString());
    else if (message.startsWith(u'~'))
        QVERIFY2(!failure.isEmpty() && failure != INVALID_MANIFEST_MESSAGE &&
                     failure.contains(message.mid(1), Qt::CaseInsensitive),
                 qPrintable(failure));
    else
        QCOMPARE(failure, message);
}

QTEST_MAIN(TestUpdateManifest)
#include "test_update_manifest.moc"
