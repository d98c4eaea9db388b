#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "CommandLine.h"
#include "FormDecoder.h"
#include "Markup.h"
#include "SessionIds.h"
#include "Utf8.h"

// The service's pure pieces: decoding of request values, escaping, the command line.
class tst_ServiceCore : public QObject {
    Q_OBJECT

private slots:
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
};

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
    QTest::newRow("ampersand and hash")
        << QByteArray("A=%26%23%3F%25") << QByteArray("A") << QByteArray("&#?%");
    QTest::newRow("lower-case hex")
        << QByteArray("A=%c3%a9") << QByteArray("A") << QByteArray("\xc3\xa9");
    QTest::newRow("line breaks and tab")
        << QByteArray("A=a%0D%0Ab%09") << QByteArray("A") << QByteArray("a\r\nb\t");
    QTest::newRow("empty value keeps key")
        << QByteArray("A=&B=1") << QByteArray("A") << QByteArray("");
    QTest::newRow("key without equals") << QByteArray("A&B=1") << QByteArray("A") << QByteArray("");
    QTest::newRow("equals inside value")
        << QByteArray("A=x=y") << QByteArray("A") << QByteArray("x=y");
    QTest::newRow("four-byte letter")
        << QByteArray("A=%F0%9F%98%80") << QByteArray("A") << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("U+FFFD, the last before U+FFFE")
        << QByteArray("A=%EF%BF%BD") << QByteArray("A") << QByteArray("\xef\xbf\xbd");
    QTest::newRow("empty pairs skipped")
        << QByteArray("&&A=1&&") << QByteArray("A") << QByteArray("1");
}

void tst_ServiceCore::decodesValues() {
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);

    const FormValues values = FormDecoder::decode(query.toStdString());
    QVERIFY2(values.ok(), values.error.c_str());
    QVERIFY(values.has(key.toStdString()));
    QCOMPARE(QByteArray::fromStdString(*values.get(key.toStdString())), value);
}

void tst_ServiceCore::refusesBadInput_data() {
    QTest::addColumn<QByteArray>("query");

    QTest::newRow("percent without digits") << QByteArray("A=%zz");
    QTest::newRow("percent at the end") << QByteArray("A=abc%");
    QTest::newRow("one hex digit") << QByteArray("A=%4");
    QTest::newRow("bad key encoding") << QByteArray("%G1=1");
    QTest::newRow("lone continuation byte") << QByteArray("A=%80");
    QTest::newRow("invalid byte") << QByteArray("A=%FF");
    QTest::newRow("truncated sequence") << QByteArray("A=%C3");
    QTest::newRow("overlong slash") << QByteArray("A=%C0%AF");
    QTest::newRow("overlong three bytes") << QByteArray("A=%E0%80%AF");
    QTest::newRow("surrogate") << QByteArray("A=%ED%A0%80");
    QTest::newRow("above U+10FFFF") << QByteArray("A=%F4%90%80%80");
    QTest::newRow("raw invalid byte") << QByteArray("A=\xff");
    QTest::newRow("NUL") << QByteArray("A=a%00b");
    QTest::newRow("escape character") << QByteArray("A=%1B");
    QTest::newRow("invalid second pair") << QByteArray("A=1&B=%ZZ");
    QTest::newRow("U+FFFE") << QByteArray("A=a%EF%BF%BEb");
    QTest::newRow("U+FFFF") << QByteArray("A=%EF%BF%BF");
    QTest::newRow("U+FFFF in a key") << QByteArray("%EF%BF%BF=1");
    QTest::newRow("lone low surrogate") << QByteArray("A=%ED%B0%80");
    QTest::newRow("surrogate pair in CESU-8") << QByteArray("A=%ED%A0%BD%ED%B8%80");
    QTest::newRow("DEL") << QByteArray("A=%7F");
}

void tst_ServiceCore::refusesBadInput() {
    QFETCH(QByteArray, query);
    QVERIFY(!FormDecoder::decode(query.toStdString()).ok());
}

void tst_ServiceCore::firstOfRepeatedKeysWins() {
    const FormValues values = FormDecoder::decode("A=1&A=2");
    QCOMPARE(values.get("A").value_or(""), std::string("1"));
}

void tst_ServiceCore::foldsCaseOfEmailKeys_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("ascii") << "Maria@Exemplo.COM.br"
                           << "maria@exemplo.com.br" << true;
    QTest::newRow("latin-1 capitals") << "JOSÉ@ÁGUA.COM"
                                      << "josé@água.com" << true;
    QTest::newRow("multiplication sign kept") << "a×b@x"
                                              << "a÷b@x" << false;
    QTest::newRow("different addresses") << "ana@x.com"
                                         << "ana@y.com" << false;
}

void tst_ServiceCore::foldsCaseOfEmailKeys() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(Utf8::caseKey(a.toStdString()) == Utf8::caseKey(b.toStdString()), same);
}

void tst_ServiceCore::escapesMarkup() {
    QCOMPARE(Markup::escape("<script>a&b\"c'd</script>"),
             std::string("&lt;script&gt;a&amp;b&quot;c&#39;d&lt;/script&gt;"));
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

    const QByteArray r = "\xef\xbf\xbd";
    QTest::newRow("U+FFFE and U+FFFF")
        << QByteArray("a\xef\xbf\xbe b\xef\xbf\xbf") << "a" + r + " b" + r;
    QTest::newRow("C0 controls") << QByteArray(
                                        "a\x01\x1b\x00"
                                        "b",
                                        5)
                                 << "a" + r + r + r + "b";
    QTest::newRow("lone surrogate, byte by byte") << QByteArray("a\xed\xa0\x80") << "a" + r + r + r;
    QTest::newRow("invalid byte") << QByteArray("\xff!") << r + "!";
    QTest::newRow("truncated sequence at the end") << QByteArray("x\xc3") << "x" + r;
    QTest::newRow("allowed text unchanged")
        << QByteArray("t\tl\nc é \xef\xbf\xbd \xf0\x9f\x98\x80")
        << QByteArray("t\tl\nc é \xef\xbf\xbd \xf0\x9f\x98\x80");
}

void tst_ServiceCore::repliesNeverCarryWhatXmlForbids() {
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, written);

    QCOMPARE(QByteArray::fromStdString(Markup::escape(stored.toStdString())), written);
    QCOMPARE(QByteArray::fromStdString(Markup::jsonString(stored.toStdString())),
             QByteArray::fromStdString(Markup::jsonString(written.toStdString())));
}

// Twenty thousand IDs: each well-formed, none repeated, every symbol of the alphabet used.
void tst_ServiceCore::drawsSessionIds() {
    const QRegularExpression shape("^[0-9A-HJ-NP-Z]{20}$");
    QSet<QString> seen;
    QSet<QChar> symbols;
    for (int n = 0; n < 20000; ++n) {
        const QString id = QString::fromStdString(SessionIds::generate());
        QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
        QVERIFY2(!seen.contains(id), qPrintable(id));
        seen.insert(id);
        for (const QChar c : id)
            symbols.insert(c);
    }
    QCOMPARE(symbols.size(), qsizetype(SessionIds::Alphabet.size()));
}

void tst_ServiceCore::readsCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("operators");  // id|password|name, name "-" when absent

    QTest::newRow("defaults") << QStringList{} << 8090 << "127.0.0.1"
                              << "tellumo-service.db" << QStringList{};
    QTest::newRow("all options") << QStringList{"--port",     "0",
                                                "--bind",     "0.0.0.0",
                                                "--db",       "/tmp/x.db",
                                                "--operator", "7:pw:Ana Maria",
                                                "--operator", "8:pw2"}
                                 << 0 << "0.0.0.0"
                                 << "/tmp/x.db" << QStringList{"7|pw|Ana Maria", "8|pw2|-"};
    QTest::newRow("equals form") << QStringList{"--port=9000", "--operator=9:p:N:with:colons"}
                                 << 9000 << "127.0.0.1"
                                 << "tellumo-service.db" << QStringList{"9|p|N:with:colons"};
}

void tst_ServiceCore::readsCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, port);
    QFETCH(QString, address);
    QFETCH(QString, database);
    QFETCH(QStringList, operators);

    std::vector<std::string> args;
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    const CommandLine line(args);
    QVERIFY2(line.error().empty(), line.error().c_str());
    QCOMPARE(line.options().port, port);
    QCOMPARE(QString::fromStdString(line.options().address), address);
    QCOMPARE(QString::fromStdString(line.options().database), database);
    QStringList seen;
    for (const OperatorOption& op : line.options().operators) {
        seen << QString::fromStdString(op.id + "|" + op.password + "|" + op.name.value_or("-"));
    }
    QCOMPARE(seen, operators);
}

void tst_ServiceCore::refusesCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("unknown option") << QStringList{"--verbose"};
    QTest::newRow("missing value") << QStringList{"--port"};
    QTest::newRow("port not a number") << QStringList{"--port", "80a"};
    QTest::newRow("port too large") << QStringList{"--port", "65536"};
    QTest::newRow("operator without password") << QStringList{"--operator", "7"};
    QTest::newRow("operator with empty password") << QStringList{"--operator", "7:"};
    QTest::newRow("operator with empty id") << QStringList{"--operator", ":pw"};
    QTest::newRow("empty database") << QStringList{"--db="};
}

void tst_ServiceCore::refusesCommandLine() {
    QFETCH(QStringList, arguments);
    std::vector<std::string> args;
    for (const QString& a : arguments)
        args.push_back(a.toStdString());
    QVERIFY(!CommandLine(args).error().empty());
}

QTEST_GUILESS_MAIN(tst_ServiceCore)
#include "tst_service_core.moc"
