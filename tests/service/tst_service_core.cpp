/*
 * Exercises the service's in-process helpers with Qt Test: request-value decoding, markup and JSON
 * escaping, session IDs, the command line, the password input, client addresses and throttle keys,
 * back-end choice and parameter numbering, the worker probe and the store's password checks. Most
 * checks come in pairs. A _data slot fills a table of rows, and the slot of the same name fetches
 * one row per run and compares the helper's result against it. The two store slots make a fresh
 * database in a temporary directory and open two ChatStore handles on one file, so a change made
 * through one handle must be seen by the other. The worker-probe slot orders a queue thread and
 * the test thread with promises, so its sequence of waits and releases matters.
 */
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <sstream>

#include "AddOperator.h"
#include "ChatStore.h"
#include "ClientAddress.h"
#include "CommandLine.h"
#include "FormDecoder.h"
#include "Markup.h"
#include "PostgresConnection.h"
#include "SessionIds.h"
#include "SignInThrottle.h"
#include "TestStore.h"
#include "Utf8.h"
#include "WorkerProbe.h"

// The service's pieces in process: decoding of request values, escaping, the command line, the
// password input, client addresses, and the store's memory of verified passwords.
class tst_ServiceCore : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once before the first test slot, so whatever this macro requires
    // is settled before any row below runs.
    void initTestCase() { TELLUMO_REQUIRE_TEST_STORE(); }
    void decodesValues_data();
    void decodesValues();
    void refusesBadInput_data();
    void refusesBadInput();
    void firstOfRepeatedKeysWins();
    void foldsCaseOfEmailKeys_data();
    void foldsCaseOfEmailKeys();
    void escapesMarkup();
    void repliesNeverCarryWhatXmlForbids_data();
    void repliesNeverCarryWhatXmlForbids();
    void writesJsonStrings();
    void drawsSessionIds();
    void readsCommandLine_data();
    void readsCommandLine();
    void refusesCommandLine_data();
    void refusesCommandLine();
    void refusesCommandLineBytesThatAreNotUtf8();
    void workerProbeNeedsAFreeWorker();
    void readsPasswordLine_data();
    void readsPasswordLine();
    void findsClientAddress_data();
    void findsClientAddress();
    void countsAddressesByNetwork_data();
    void countsAddressesByNetwork();
    void signInNeedsTheHashItVerified();
    void verifiedPasswordFollowsTheDatabase();
    void choosesTheBackEnd_data();
    void choosesTheBackEnd();
    void numbersPostgresParameters_data();
    void numbersPostgresParameters();
};

// Each row gives a query string, one key in it and the exact bytes decode must return for that
// key. Together the two plus rows show that only a raw plus becomes a space, while %2B stays a
// plus.
void tst_ServiceCore::decodesValues_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("plain") << QByteArray("A=abc") << QByteArray("A") << QByteArray("abc");
    QTest::newRow("encoded plus stays plus")
        << QByteArray("A=a%2Bb") << QByteArray("A") << QByteArray("a+b");
    QTest::newRow("raw plus is a space")
        << QByteArray("A=a+b") << QByteArray("A") << QByteArray("a b");
    QTest::newRow("encoded space") << QByteArray("A=a%20b") << QByteArray("A") << QByteArray("a b");
    // %26, %23, %3F and %25 decode to &, #, ? and %, so separators can appear inside a value only
    // when encoded.
    QTest::newRow("ampersand and hash")
        << QByteArray("A=%26%23%3F%25") << QByteArray("A") << QByteArray("&#?%");
    // Hex digits are accepted in lower case as well: %c3%a9 gives the two bytes C3 A9, the UTF-8
    // form of é.
    QTest::newRow("lower-case hex")
        << QByteArray("A=%c3%a9") << QByteArray("A") << QByteArray("\xc3\xa9");
    // Carriage return, line feed and tab are accepted, although the other C0 controls are refused
    // in refusesBadInput.
    QTest::newRow("line breaks and tab")
        << QByteArray("A=a%0D%0Ab%09") << QByteArray("A") << QByteArray("a\r\nb\t");
    // An empty value and a key with no equals sign both leave the key present with an empty value,
    // so has() is true for them.
    QTest::newRow("empty value keeps key")
        << QByteArray("A=&B=1") << QByteArray("A") << QByteArray("");
    QTest::newRow("key without equals") << QByteArray("A&B=1") << QByteArray("A") << QByteArray("");
    // Only the first equals sign splits key from value: A=x=y gives key A and value x=y.
    QTest::newRow("equals inside value")
        << QByteArray("A=x=y") << QByteArray("A") << QByteArray("x=y");
    QTest::newRow("four-byte letter")
        << QByteArray("A=%F0%9F%98%80") << QByteArray("A") << QByteArray("\xf0\x9f\x98\x80");
    // EF BF BD is U+FFFD, which is kept, while the two code points after it are refused in
    // refusesBadInput.
    QTest::newRow("U+FFFD, the last before U+FFFE")
        << QByteArray("A=%EF%BF%BD") << QByteArray("A") << QByteArray("\xef\xbf\xbd");
    // Empty pairs between repeated ampersands are skipped rather than refused.
    QTest::newRow("empty pairs skipped")
        << QByteArray("&&A=1&&") << QByteArray("A") << QByteArray("1");
}

void tst_ServiceCore::decodesValues() {
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);

    // When ok() is false, the decoder's own error text becomes the failure message.
    const FormValues values = FormDecoder::decode(query.toStdString());
    QVERIFY2(values.ok(), values.error.c_str());
    QVERIFY(values.has(key.toStdString()));
    // get is dereferenced only after has() passed, so a missing key fails on the line above
    // instead.
    QCOMPARE(QByteArray::fromStdString(*values.get(key.toStdString())), value);
}

// Each row must make the whole decode fail: malformed percent escapes, bytes that are not
// well-formed UTF-8, and code points refused outright, such as NUL, ESC, DEL, surrogates and the
// noncharacters U+FFFE and U+FFFF.
void tst_ServiceCore::refusesBadInput_data() {
    QTest::addColumn<QByteArray>("query");

    QTest::newRow("percent without digits") << QByteArray("A=%zz");
    QTest::newRow("percent at the end") << QByteArray("A=abc%");
    QTest::newRow("one hex digit") << QByteArray("A=%4");
    // Keys are decoded under the same rules as values, so %G1 in a key fails too.
    QTest::newRow("bad key encoding") << QByteArray("%G1=1");
    QTest::newRow("lone continuation byte") << QByteArray("A=%80");
    QTest::newRow("invalid byte") << QByteArray("A=%FF");
    QTest::newRow("truncated sequence") << QByteArray("A=%C3");
    // C0 AF is an overlong encoding of a slash; refusing it keeps each character to a single byte
    // form.
    QTest::newRow("overlong slash") << QByteArray("A=%C0%AF");
    QTest::newRow("overlong three bytes") << QByteArray("A=%E0%80%AF");
    QTest::newRow("surrogate") << QByteArray("A=%ED%A0%80");
    // F4 90 80 80 would decode to 0x110000, one past U+10FFFF, the last code point.
    QTest::newRow("above U+10FFFF") << QByteArray("A=%F4%90%80%80");
    QTest::newRow("raw invalid byte") << QByteArray("A=\xff");
    QTest::newRow("NUL") << QByteArray("A=a%00b");
    QTest::newRow("escape character") << QByteArray("A=%1B");
    // A valid first pair does not save the query: one bad pair fails the whole decode.
    QTest::newRow("invalid second pair") << QByteArray("A=1&B=%ZZ");
    QTest::newRow("U+FFFE") << QByteArray("A=a%EF%BF%BEb");
    QTest::newRow("U+FFFF") << QByteArray("A=%EF%BF%BF");
    QTest::newRow("U+FFFF in a key") << QByteArray("%EF%BF%BF=1");
    QTest::newRow("lone low surrogate") << QByteArray("A=%ED%B0%80");
    // ED A0 BD and ED B8 80 are the two surrogate halves that would join to U+1F600. That
    // character is accepted only as F0 9F 98 80, the four-byte row in decodesValues.
    QTest::newRow("surrogate pair in CESU-8") << QByteArray("A=%ED%A0%BD%ED%B8%80");
    QTest::newRow("DEL") << QByteArray("A=%7F");
}

void tst_ServiceCore::refusesBadInput() {
    QFETCH(QByteArray, query);
    QVERIFY(!FormDecoder::decode(query.toStdString()).ok());
}

// With a repeated key, get returns the first value. value_or turns a missing key into an empty
// string, so a missing key shows as a mismatch rather than an exception.
void tst_ServiceCore::firstOfRepeatedKeysWins() {
    const FormValues values = FormDecoder::decode("A=1&A=2");
    QCOMPARE(values.get("A").value_or(""), std::string("1"));
}

// Each row pairs two addresses with whether caseKey must map them to the same key. Folding covers
// ASCII capitals and Latin-1 capitals such as É and Á.
void tst_ServiceCore::foldsCaseOfEmailKeys_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("ascii") << "Maria@Exemplo.COM.br"
                           << "maria@exemplo.com.br" << true;
    QTest::newRow("latin-1 capitals") << "JOSÉ@ÁGUA.COM"
                                      << "josé@água.com" << true;
    // × is U+00D7 and ÷ is U+00F7, 0x20 apart like the capital and small letters around them. A
    // fold that added 0x20 across the whole range would make these two keys equal, which this row
    // forbids.
    QTest::newRow("multiplication sign kept") << "a×b@x"
                                              << "a÷b@x" << false;
    QTest::newRow("different addresses") << "ana@x.com"
                                         << "ana@y.com" << false;
}

void tst_ServiceCore::foldsCaseOfEmailKeys() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    // Only the equality of the two keys is compared, not their text, so the exact form caseKey
    // produces is not pinned here.
    QCOMPARE(Utf8::caseKey(a.toStdString()) == Utf8::caseKey(b.toStdString()), same);
}

void tst_ServiceCore::escapesMarkup() {
    // All five markup characters are replaced, and the single quote becomes the numeric &#39;.
    QCOMPARE(Markup::escape("<script>a&b\"c'd</script>"),
             std::string("&lt;script&gt;a&amp;b&quot;c&#39;d&lt;/script&gt;"));
    // A carriage return becomes &#13;, while the line feed and the non-ASCII é pass through
    // unchanged.
    QCOMPARE(Markup::escape("é\r\nx"), std::string("é&#13;\nx"));
}

void tst_ServiceCore::writesJsonStrings() {
    QCOMPARE(Markup::jsonString("a\"b\\c\nd\t</script>&"),
             std::string("\"a\\\"b\\\\c\\nd\\t\\u003c/script\\u003e\\u0026\""));
}

// Text stored before the entry refused these (or written into the database by hand) still
// reaches the pages and records: each such code point, and each byte that is not UTF-8,
// becomes U+FFFD.
void tst_ServiceCore::repliesNeverCarryWhatXmlForbids_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("written");

    // r holds the three UTF-8 bytes of U+FFFD that each refused unit becomes.
    const QByteArray r = "\xef\xbf\xbd";
    QTest::newRow("U+FFFE and U+FFFF")
        << QByteArray("a\xef\xbf\xbe b\xef\xbf\xbf") << "a" + r + " b" + r;
    // The explicit length 5 keeps the embedded NUL, where the C-string constructor would stop at
    // it. The controls 01, 1B and 00 each give one replacement.
    QTest::newRow("C0 controls") << QByteArray(
                                        "a\x01\x1b\x00"
                                        "b",
                                        5)
                                 << "a" + r + r + r + "b";
    // The encoded surrogate ED A0 80 is replaced byte by byte, giving three U+FFFD rather than
    // one.
    QTest::newRow("lone surrogate, byte by byte") << QByteArray("a\xed\xa0\x80") << "a" + r + r + r;
    QTest::newRow("invalid byte") << QByteArray("\xff!") << r + "!";
    // A lead byte cut off by the end of the text still gives one replacement.
    QTest::newRow("truncated sequence at the end") << QByteArray("x\xc3") << "x" + r;
    // Tab, line feed, é, an existing U+FFFD and a four-byte character are all kept: only what is
    // refused gets replaced.
    QTest::newRow("allowed text unchanged")
        << QByteArray("t\tl\nc é \xef\xbf\xbd \xf0\x9f\x98\x80")
        << QByteArray("t\tl\nc é \xef\xbf\xbd \xf0\x9f\x98\x80");
}

void tst_ServiceCore::repliesNeverCarryWhatXmlForbids() {
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, written);

    // escape's output is compared directly because no row contains <, >, &, quotes or a carriage
    // return, so no entities enter the result.
    QCOMPARE(QByteArray::fromStdString(Markup::escape(stored.toStdString())), written);
    // For JSON the expected text is not spelled out: the raw bytes must encode exactly as the
    // already replaced bytes do, so jsonString applies the same replacement as escape.
    QCOMPARE(QByteArray::fromStdString(Markup::jsonString(stored.toStdString())),
             QByteArray::fromStdString(Markup::jsonString(written.toStdString())));
}

// Twenty thousand IDs: each well-formed, none repeated, every symbol of the alphabet used.
void tst_ServiceCore::drawsSessionIds() {
    const QRegularExpression shape("^[0-9A-HJ-NP-Z]{20}$");
    QSet<QString> seen;
    QSet<QChar> symbols;
    // 20000 draws give 400000 symbols, about 11765 for each of 34, so a symbol that is never drawn
    // would show up in the count at the end.
    for (int n = 0; n < 20000; ++n) {
        const QString id = QString::fromStdString(SessionIds::generate());
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        // A repeated ID fails the test, and the failure message shows the ID.
        QVERIFY2(!seen.contains(id), qPrintable(id));
        seen.insert(id);
        for (const QChar c : id)
            symbols.insert(c);
    }
    // Every symbol counted already passed the pattern, so reaching the size of
    // SessionIds::Alphabet means that many distinct symbols were drawn.
    QCOMPARE(symbols.size(), qsizetype(SessionIds::Alphabet.size()));
}

namespace {

// Converts a Qt argument list to the std::string vector CommandLine takes, each QString passing
// through toStdString, which gives UTF-8.
std::vector<std::string> toStrings(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& a : list)
        out.push_back(a.toStdString());
    return out;
}

}  // namespace

void tst_ServiceCore::readsCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("understood");  // the options as options() reports them

    const QString serveDefaults = "serve 8090 127.0.0.1 tellumo-service.db direct";
    QTest::newRow("defaults") << QStringList{} << serveDefaults;
    QTest::newRow("all options") << QStringList{"--port", "0",         "--bind",        "0.0.0.0",
                                                "--db",   "/tmp/x.db", "--behind-proxy"}
                                 << "serve 0 0.0.0.0 /tmp/x.db proxy";
    // In the equals form only the first = splits, so --db=a=b.db names the file a=b.db.
    QTest::newRow("equals form") << QStringList{"--port=9000", "--db=a=b.db"}
                                 << "serve 9000 127.0.0.1 a=b.db direct";
    // --help sets a flag and keeps the defaults, rather than ending the parse with an error.
    QTest::newRow("help") << QStringList{"--help"} << serveDefaults + " help";
    // add-operator takes the ID and an optional name as plain arguments; a name containing a space
    // arrives as one argument.
    QTest::newRow("add-operator with a name") << QStringList{"add-operator", "7", "Ana Maria"}
                                              << "add tellumo-service.db operator=7 name=Ana Maria";
    // Without a name, operatorName holds no value and the check prints it as -.
    QTest::newRow("add-operator without a name")
        << QStringList{"add-operator", "--db", "/tmp/x.db", "7"}
        << "add /tmp/x.db operator=7 name=-";
    // Options may follow the ID and are still parsed as options.
    QTest::newRow("add-operator, options after the ID")
        << QStringList{"add-operator", "7", "--db=/tmp/x.db", "Ana"}
        << "add /tmp/x.db operator=7 name=Ana";
    // -- ends option parsing, so -7 is read as an ID.
    QTest::newRow("add-operator, an ID that starts with a dash")
        << QStringList{"add-operator", "--", "-7", "Ana"}
        << "add tellumo-service.db operator=-7 name=Ana";
    QTest::newRow("add-operator, colons and accents are plain text")
        << QStringList{"add-operator", "ana:7", "Zé: plantão"}
        << "add tellumo-service.db operator=ana:7 name=Zé: plantão";
    // With --help no ID is required, so operator stays empty and no error is set.
    QTest::newRow("add-operator help")
        << QStringList{"add-operator", "--help"} << "add tellumo-service.db operator= name=- help";
    // The other admin commands share one printed form; days is -1 whenever --older-than is not
    // given.
    QTest::newRow("list-operators") << QStringList{"list-operators", "--db", "/tmp/x.db"}
                                    << "admin /tmp/x.db operator= email= days=-1 to=";
    QTest::newRow("disable-operator") << QStringList{"disable-operator", "7"}
                                      << "admin tellumo-service.db operator=7 email= days=-1 to=";
    QTest::newRow("remove-operator, an ID that starts with a dash")
        << QStringList{"remove-operator", "--", "-7"}
        << "admin tellumo-service.db operator=-7 email= days=-1 to=";
    // 0 and 36500 are the ends of the accepted range; 36501 is refused in refusesCommandLine.
    QTest::newRow("purge, no days back") << QStringList{"purge", "--older-than", "0"}
                                         << "admin tellumo-service.db operator= email= days=0 to=";
    QTest::newRow("purge, the most days back")
        << QStringList{"purge", "--older-than=36500", "--db=/tmp/x.db"}
        << "admin /tmp/x.db operator= email= days=36500 to=";
    // The parser keeps the address as typed, capitals included.
    QTest::newRow("forget-visitor") << QStringList{"forget-visitor", "Maria@X.com"}
                                    << "admin tellumo-service.db operator= email=Maria@X.com "
                                       "days=-1 to=";
    QTest::newRow("backup") << QStringList{"backup", "--to", "/tmp/copy.db"}
                            << "admin tellumo-service.db operator= email= days=-1 to=/tmp/copy.db";
}

void tst_ServiceCore::readsCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, understood);

    // Any parse error fails the row with the parser's own text.
    const CommandLine line(toStrings(arguments));
    QVERIFY2(line.error().empty(), line.error().c_str());
    const ServiceOptions& o = line.options();
    QString seen;
    // The command decides which fields are printed: one form for Serve, one for AddOperator, and
    // one for every other command.
    if (o.command == Command::Serve) {
        seen = QString("serve %1 %2 %3 %4")
                   .arg(o.port)
                   .arg(QString::fromStdString(o.address), QString::fromStdString(o.database),
                        o.behindProxy ? "proxy" : "direct");
    } else if (o.command != Command::AddOperator) {
        // The first arg call fills the three string placeholders. The int and the target then fill
        // %4 and %5 in later calls, since each arg with an int fills only the lowest remaining
        // placeholder.
        seen = QString("admin %1 operator=%2 email=%3 days=%4 to=%5")
                   .arg(QString::fromStdString(o.database), QString::fromStdString(o.operatorId),
                        QString::fromStdString(o.email))
                   .arg(o.olderThanDays)
                   .arg(QString::fromStdString(o.backupTarget));
    } else {
        seen = QString("add %1 operator=%2 name=%3")
                   .arg(QString::fromStdString(o.database), QString::fromStdString(o.operatorId),
                        QString::fromStdString(o.operatorName.value_or("-")));
    }
    // help is appended in every form, so a row with --help must expect the suffix.
    if (o.help)
        seen += " help";
    QCOMPARE(seen, understood);
}

void tst_ServiceCore::refusesCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    // Only the start of the error text is matched, so a row needs just a distinctive prefix of the
    // message.
    QTest::addColumn<QString>("error");  // the start of the error text

    QTest::newRow("unknown option") << QStringList{"--verbose"} << "unknown option";
    QTest::newRow("missing value") << QStringList{"--port"} << "missing value";
    // 80a is refused whole rather than read as 80.
    QTest::newRow("port not a number") << QStringList{"--port", "80a"} << "invalid port";
    // 65536 is one past the largest port number.
    QTest::newRow("port too large") << QStringList{"--port", "65536"} << "invalid port";
    // An empty value after = gives its own error, unlike an option with no value at all, which
    // reports a missing value.
    QTest::newRow("empty database") << QStringList{"--db="} << "empty value";
    // Passwords on the command line are visible to every user of the machine.
    QTest::newRow("the old --operator")
        << QStringList{"--operator", "7:pw:Ana"} << "unknown option";
    // A flag that takes no value treats the equals form as an unknown option.
    QTest::newRow("--behind-proxy takes no value")
        << QStringList{"--behind-proxy=yes"} << "unknown option";
    // serve takes no positional arguments at all.
    QTest::newRow("the server takes no plain arguments")
        << QStringList{"7"} << "unexpected argument";
    QTest::newRow("add-operator without an ID") << QStringList{"add-operator"} << "add-operator";
    // A third argument is not taken, and the error names it.
    QTest::newRow("add-operator with three arguments")
        << QStringList{"add-operator", "7", "Ana", "segredo"} << "unexpected argument: segredo";
    // add-operator refuses the server's options, both --port and --behind-proxy.
    QTest::newRow("add-operator with the server's options")
        << QStringList{"add-operator", "--port", "1", "7"} << "unknown option";
    QTest::newRow("add-operator behind a proxy")
        << QStringList{"add-operator", "--behind-proxy", "7"} << "unknown option";
    QTest::newRow("add-operator, empty ID")
        << QStringList{"add-operator", ""} << "empty operator ID";
    QTest::newRow("add-operator, empty name")
        << QStringList{"add-operator", "7", ""} << "empty operator name";
    // 257 characters of x is one past the 256-byte limit for an ID.
    QTest::newRow("add-operator, ID over 256 bytes")
        << QStringList{"add-operator", QString(257, 'x')} << "operator ID longer";
    // IDs and names are refused for the same kinds of characters that request values are: controls
    // and U+FFFF.
    QTest::newRow("add-operator, control character in the ID")
        << QStringList{"add-operator", "7\x01"} << "operator ID is not";
    QTest::newRow("add-operator, U+FFFF in the name")
        << QStringList{"add-operator", "7", QString("Ana") + QChar(0xFFFF)}
        << "operator name is not";
    QTest::newRow("purge without days") << QStringList{"purge"} << "purge needs --older-than";
    QTest::newRow("purge, too many days")
        << QStringList{"purge", "--older-than", "36501"} << "invalid number of days";
    // +5 and 5d are refused, so only plain digits are read.
    QTest::newRow("purge, days with a sign")
        << QStringList{"purge", "--older-than", "+5"} << "invalid number of days";
    QTest::newRow("purge, days and a unit")
        << QStringList{"purge", "--older-than", "5d"} << "invalid number of days";
    QTest::newRow("purge, an argument")
        << QStringList{"purge", "--older-than", "5", "x"} << "unexpected argument: x";
    // --older-than belongs to purge alone; serve and backup both refuse it.
    QTest::newRow("the server takes no days")
        << QStringList{"--older-than", "5"} << "unknown option";
    // list-operators takes no positional argument; enable-operator and forget-visitor need exactly
    // the one they name.
    QTest::newRow("list-operators with an ID")
        << QStringList{"list-operators", "7"} << "unexpected argument: 7";
    QTest::newRow("list-operators with the server's options")
        << QStringList{"list-operators", "--port", "1"} << "unknown option";
    QTest::newRow("enable-operator without an ID")
        << QStringList{"enable-operator"} << "enable-operator needs the operator's ID";
    QTest::newRow("disable-operator, control character in the ID")
        << QStringList{"disable-operator", "7\x01"} << "operator ID is not";
    QTest::newRow("forget-visitor without an address")
        << QStringList{"forget-visitor"} << "forget-visitor needs the visitor's e-mail address";
    QTest::newRow("forget-visitor, empty address")
        << QStringList{"forget-visitor", ""} << "empty e-mail address";
    // backup requires --to and refuses an empty value for it.
    QTest::newRow("backup without --to") << QStringList{"backup"} << "backup needs --to FILE";
    QTest::newRow("backup, empty --to") << QStringList{"backup", "--to="} << "empty value for --to";
    QTest::newRow("backup takes no days")
        << QStringList{"backup", "--to", "c.db", "--older-than", "5"} << "unknown option";
}

void tst_ServiceCore::refusesCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const CommandLine line(toStrings(arguments));
    QVERIFY2(QString::fromStdString(line.error()).startsWith(error), line.error().c_str());
}

void tst_ServiceCore::refusesCommandLineBytesThatAreNotUtf8() {
    // The bytes go straight in as std::string, not through QString, whose toStdString would only
    // produce valid UTF-8 and so could never carry the byte FF.
    const CommandLine line({"add-operator", "7", "Ana\xff"});
    // find returning 0 means the error starts with this text.
    QVERIFY2(line.error().find("operator name is not") == 0, line.error().c_str());
}

void tst_ServiceCore::readsPasswordLine_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("problem");  // the start of passwordProblem(), empty: none

    // Only the first line is read, and a trailing LF or CR LF is stripped; spaces and colons are
    // kept.
    QTest::newRow("line") << QByteArray("segredo\n") << QByteArray("segredo") << "";
    QTest::newRow("CR LF") << QByteArray("segredo\r\n") << QByteArray("segredo") << "";
    QTest::newRow("no line end") << QByteArray("segredo") << QByteArray("segredo") << "";
    QTest::newRow("only the first line")
        << QByteArray("segredo\noutra\n") << QByteArray("segredo") << "";
    QTest::newRow("spaces and colons kept")
        << QByteArray(" a b:c \n") << QByteArray(" a b:c ") << "";
    QTest::newRow("accents") << QByteArray("sen\xc3\xa7\x61\n") << QByteArray("sen\xc3\xa7\x61")
                             << "";
    // 256 bytes is the longest accepted password; 257 bytes is still returned whole but reported
    // as too long.
    QTest::newRow("256 bytes") << QByteArray(256, 'a') + '\n' << QByteArray(256, 'a') << "";
    QTest::newRow("257 bytes") << QByteArray(257, 'a') + '\n'
                               << QByteArray(257, 'a') << "password longer";
    // With no line end, readPassword stops after 258 bytes instead of holding the whole megabyte,
    // and passwordProblem still reports it as too long.
    QTest::newRow("a megabyte without a line end is not held")
        << QByteArray(1 << 20, 'a') << QByteArray(258, 'a') << "password longer";
    // Empty input and an empty first line both give an empty password; the second line is never
    // read.
    QTest::newRow("nothing") << QByteArray() << QByteArray() << "empty password";
    QTest::newRow("empty line") << QByteArray("\nsegredo\n") << QByteArray() << "empty password";
    // A lone CR before the LF is stripped too, leaving nothing.
    QTest::newRow("CR alone") << QByteArray("\r\n") << QByteArray() << "empty password";
    // Invalid bytes and controls are returned as read, so the refusal comes from passwordProblem,
    // not from readPassword.
    QTest::newRow("not UTF-8") << QByteArray("sen\xffha\n") << QByteArray("sen\xffha")
                               << "the password is not";
    QTest::newRow("control character")
        << QByteArray("sen\x1bha\n") << QByteArray("sen\x1bha") << "the password is not";
}

void tst_ServiceCore::readsPasswordLine() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, password);
    QFETCH(QString, problem);

    std::istringstream in(input.toStdString());
    // Reading and judging are separate calls, and every row checks both of them.
    const std::string read = AddOperator::readPassword(in);
    QCOMPARE(QByteArray::fromStdString(read), password);
    const QString seen = QString::fromStdString(AddOperator::passwordProblem(read));
    // An empty problem column means passwordProblem must return an empty string.
    QVERIFY2(problem.isEmpty() ? seen.isEmpty() : seen.startsWith(problem), qPrintable(seen));
}

void tst_ServiceCore::findsClientAddress_data() {
    QTest::addColumn<bool>("behindProxy");
    QTest::addColumn<QStringList>("headers");  // X-Real-IP values, in order
    QTest::addColumn<QString>("address");

    // The same address is set as remote_addr in findsClientAddress, and is the answer whenever the
    // header is not used.
    const QString socket = "192.0.2.1";
    QTest::newRow("direct: the socket") << false << QStringList{} << socket;
    // Without the proxy flag the header is not used: the socket address comes back whatever the
    // header says.
    QTest::newRow("direct: a forged header is ignored")
        << false << QStringList{"203.0.113.7"} << socket;
    QTest::newRow("proxy: IPv4 header") << true << QStringList{"203.0.113.7"} << "203.0.113.7";
    // An IPv6 header comes back in canonical form: lower case with zeros compressed, so
    // 2001:DB8:0:0::0:1 becomes 2001:db8::1.
    QTest::newRow("proxy: IPv6 header, canonical form")
        << true << QStringList{"2001:DB8:0:0::0:1"} << "2001:db8::1";
    QTest::newRow("proxy: no header") << true << QStringList{} << socket;
    // A header that is empty, a list, a name, an address with a port, out of range or followed by
    // NUL falls back to the socket address rather than failing.
    QTest::newRow("proxy: empty header") << true << QStringList{""} << socket;
    QTest::newRow("proxy: a list") << true << QStringList{"203.0.113.7, 10.0.0.1"} << socket;
    QTest::newRow("proxy: a name") << true << QStringList{"localhost"} << socket;
    QTest::newRow("proxy: an address with a port")
        << true << QStringList{"203.0.113.7:80"} << socket;
    QTest::newRow("proxy: an octet over 255") << true << QStringList{"203.0.113.256"} << socket;
    QTest::newRow("proxy: NUL after an address")
        << true << QStringList{QString("203.0.113.7") + QChar(0) + "x"} << socket;
    // Two separate headers also fall back, even though each holds a valid address.
    QTest::newRow("proxy: two headers")
        << true << QStringList{"203.0.113.7", "198.51.100.9"} << socket;
}

void tst_ServiceCore::findsClientAddress() {
    QFETCH(bool, behindProxy);
    QFETCH(QStringList, headers);
    QFETCH(QString, address);

    httplib::Request req;
    req.remote_addr = "192.0.2.1";
    for (const QString& value : headers)
        req.headers.emplace(ClientAddress::Header, value.toStdString());
    QCOMPARE(QString::fromStdString(ClientAddress::of(req, behindProxy)), address);
}

void tst_ServiceCore::countsAddressesByNetwork_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("key");

    // IPv4 addresses are keyed as they are, while IPv6 addresses are cut to their /64 prefix, so
    // hosts of one network share a key.
    QTest::newRow("IPv4: itself") << "203.0.113.7"
                                  << "203.0.113.7";
    QTest::newRow("IPv6: its /64") << "2001:db8:1:2:3:4:5:6"
                                   << "2001:db8:1:2::/64";
    // 2001:db8:1:2:ffff::9 keeps only its first four groups, 2001:db8:1:2, the same key as the row
    // above.
    QTest::newRow("IPv6: another host of the same /64") << "2001:db8:1:2:ffff::9"
                                                        << "2001:db8:1:2::/64";
    // ::1 has an all-zero first 64 bits, so its key is written ::/64.
    QTest::newRow("IPv6: loopback") << "::1"
                                    << "::/64";
}

void tst_ServiceCore::countsAddressesByNetwork() {
    QFETCH(QString, address);
    QFETCH(QString, key);
    QCOMPARE(QString::fromStdString(SignInThrottle::addressKey(address.toStdString())), key);
}

// The digest that spares Argon2 on every poll must stop matching when another process (an
// add-operator run, another instance) changes the password in the database.
void tst_ServiceCore::verifiedPasswordFollowsTheDatabase() {
    // The temporary directory and the database in it are deleted when dir goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = TestStore::freshDatabase(dir, "chat.db").toStdString();
    // freshDatabase gives an empty path when it fails, so the slot stops here.
    QVERIFY(!path.empty());
    // serving stays open for the whole slot and plays the running service.
    ChatStore serving(path);
    QVERIFY(serving.saveOperator("7", "primeira", "Ana"));
    QVERIFY(serving.checkPassword("7", "primeira"));
    // A repeat with the same password must still pass, whichever path the store takes after a
    // first verification.
    QVERIFY(serving.checkPassword("7", "primeira"));
    // A change of case in the password and an unknown ID are both refused.
    QVERIFY(!serving.checkPassword("7", "Primeira"));
    QVERIFY(!serving.checkPassword("8", "primeira"));

    // A second ChatStore on the same file plays the other process. saveOperator returns false for
    // the existing ID 7, yet the next checks show that it changed the password; nullopt leaves the
    // name alone.
    QVERIFY(!ChatStore(path).saveOperator("7", "segunda", std::nullopt));
    // serving must now refuse the password it had already verified.
    QVERIFY(!serving.checkPassword("7", "primeira"));
    QVERIFY(serving.checkPassword("7", "segunda"));
    // The name is still Ana, because the second save passed nullopt.
    QCOMPARE(QString::fromStdString(serving.findOperator("7")->name), QString("Ana"));

    // A password verified once is still refused for another operator who has the same one.
    QVERIFY(serving.saveOperator("8", "outra", std::nullopt));
    QVERIFY(serving.checkPassword("8", "outra"));
    QVERIFY(!serving.checkPassword("7", "outra"));
}

// A sign-in is opened on the hash its password was verified against: a password changed between
// the check and the opening (add-operator, another instance) leaves no sign-in made with the old
// one.
void tst_ServiceCore::signInNeedsTheHashItVerified() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = TestStore::freshDatabase(dir, "chat.db").toStdString();
    QVERIFY(!path.empty());
    ChatStore serving(path);
    QVERIFY(serving.saveOperator("7", "primeira", "Ana"));
    // signIn returns a verdict together with verifiedHash, the hash the password was checked
    // against.
    const PasswordCheck old = serving.signIn("7", "primeira", "198.51.100.1", false);
    QVERIFY(old.verdict == SignIn::Accepted);

    QVERIFY(!ChatStore(path).saveOperator("7", "segunda", std::nullopt));
    // openSignIn with the hash from before the change gives no token.
    QVERIFY(!serving.openSignIn("7", old.verifiedHash));
    const PasswordCheck current = serving.signIn("7", "segunda", "198.51.100.1", false);
    QVERIFY(current.verdict == SignIn::Accepted);
    // With the current hash, openSignIn gives a token, and signedInOperator maps that token back
    // to operator 7.
    const auto token = serving.openSignIn("7", current.verifiedHash);
    QVERIFY(token);
    QCOMPARE(serving.signedInOperator(*token).value_or(""), std::string("7"));
}

// Only a URI of PostgreSQL's own schemes leaves SQLite: any other value, however it looks, is a
// file name, as it always was.
void tst_ServiceCore::choosesTheBackEnd_data() {
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("postgres");
    QTest::newRow("postgresql URI") << "postgresql://tellumo@db/chat" << true;
    QTest::newRow("postgres URI") << "postgres://db/chat" << true;
    QTest::newRow("file") << "chat.db" << false;
    QTest::newRow("default") << "tellumo-service.db" << false;
    // The scheme is matched in lower case only and needs both slashes; a ./ prefix makes it a
    // path.
    QTest::newRow("scheme in capitals") << "POSTGRESQL://db/chat" << false;
    QTest::newRow("one slash") << "postgresql:/db/chat" << false;
    QTest::newRow("folder named like it") << "./postgresql://db" << false;
    // A key=value connection string is a file name too.
    QTest::newRow("key=value string") << "host=db dbname=chat" << false;
}

void tst_ServiceCore::choosesTheBackEnd() {
    QFETCH(QString, database);
    QFETCH(bool, postgres);
    QCOMPARE(isPostgresUri(database.toStdString()), postgres);
}

void tst_ServiceCore::numbersPostgresParameters_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("numbered");
    // Each ?N placeholder becomes $N, keeping its number.
    QTest::newRow("parameters") << "SELECT 1 WHERE a = ?1 AND b = ?2"
                                << "SELECT 1 WHERE a = $1 AND b = $2";
    // Numbers with more than one digit are carried over whole.
    QTest::newRow("two digits") << "VALUES (?12)"
                                << "VALUES ($12)";
    // Inside single-quoted text ?1 is left alone, while the same placeholder outside it is
    // renumbered.
    QTest::newRow("inside text") << "SELECT '?1' || ?1"
                                 << "SELECT '?1' || $1";
    // A doubled quote keeps the literal open, so the ?1 after it is still text.
    QTest::newRow("doubled quote") << "SELECT 'it''s ?1', ?2"
                                   << "SELECT 'it''s ?1', $2";
    // A ? with no digits after it is not a placeholder and stays as written.
    QTest::newRow("question mark alone") << "SELECT '?' || ?1 || ?"
                                         << "SELECT '?' || $1 || ?";
}

void tst_ServiceCore::numbersPostgresParameters() {
    QFETCH(QString, sql);
    QFETCH(QString, numbered);
    QCOMPARE(QString::fromStdString(PostgresConnection::numberedParameters(sql.toStdString())),
             numbered);
}

// The watchdog's probe answers only once a worker ran it: with the only worker held, it stays
// unanswered; freed, the same queue answers; shut down, nothing answers.
void tst_ServiceCore::workerProbeNeedsAFreeWorker() {
    WorkerProbe probe;
    // With no queue built yet, even a zero wait answers false.
    QVERIFY(!probe.workersAnswer(std::chrono::milliseconds(0)));
    // The test treats this queue as having a single worker; once it is built, the probe answers.
    auto queue = std::make_unique<WorkerProbe::Queue>(probe, 1);
    QVERIFY(probe.workersAnswer(std::chrono::seconds(10)));

    std::promise<void> release;
    std::promise<void> holding;
    // The task signals holding, then blocks on release, tying up the only worker.
    queue->enqueue([&] {
        holding.set_value();
        release.get_future().wait();
    });
    // Waiting on holding makes sure the worker is busy before the probe is tried, so the 200 ms
    // wait cannot be answered by a worker that has not yet taken the task.
    holding.get_future().wait();
    QVERIFY(!probe.workersAnswer(std::chrono::milliseconds(200)));
    release.set_value();
    // Once released, the same queue answers again.
    QVERIFY(probe.workersAnswer(std::chrono::seconds(10)));

    queue->shutdown();
    // After shutdown the probe stays unanswered even over ten seconds.
    QVERIFY(!probe.workersAnswer(std::chrono::seconds(10)));
}

// QTEST_GUILESS_MAIN builds a main that runs the private slots in their declared order without a
// GUI application; the moc include supplies the Q_OBJECT code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_ServiceCore)
#include "tst_service_core.moc"
