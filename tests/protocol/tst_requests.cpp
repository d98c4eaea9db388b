/*
 * Checks that Requests builds each service address exactly: a fixed page path, a fixed key order
 * and case, and values percent-encoded so that no input can add, drop or reorder query fields.
 * plainValues compares whole built strings with hand-written ones, and valueEncoding passes one
 * message through ChatMessage. hostileValuesKeepKeys parses built addresses back with queryFields
 * and checks that every key survives and every value comes back whole. historyPageKeepsPort covers
 * how HistoryPage derives its address from the scheme, host and port of the base.
 */
#include <QTest>

#include "Requests.h"

namespace {

// Every built address is expected to be this prefix plus a page path, except HistoryPage's, which
// replaces the base's path with its own.
const QString Base = QStringLiteral("http://127.0.0.1:8090/tellumo/v2");

// One parsed query field: the key as written, the value after percent-decoding.
struct Pair {
    QString key;
    QString value;
};

// Splits a query the way the service does: '&' between fields, the first '=' ends the key,
// %XX are UTF-8 bytes.
QList<Pair> queryFields(const QString& url) {
    QList<Pair> fields;
    // section(..., 1) keeps everything after the first '?'; a second raw '?' would stay inside the
    // query.
    const QString query = url.section(QLatin1Char('?'), 1);
    for (const QString& field : query.split(QLatin1Char('&'))) {
        // A field with no '=' gives -1 here, so left(-1) and mid(0) both return the whole field,
        // and it becomes both key and value.
        const qsizetype eq = field.indexOf(QLatin1Char('='));
        // Decoding comes after the split, so an encoded '&' or '=' stays inside its value and
        // cannot start a field. fromPercentEncoding leaves '+' as '+', so a value with '+' only
        // comes back whole if it was sent as %2B.
        fields.append({field.left(eq), QString::fromUtf8(QByteArray::fromPercentEncoding(
                                           field.mid(eq + 1).toUtf8()))});
    }
    return fields;
}

}  // namespace

class TestRequests : public QObject {
    Q_OBJECT

private slots:
    void plainValues_data();
    void plainValues();
    void valueEncoding_data();
    void valueEncoding();
    void hostileValuesKeepKeys_data();
    void hostileValuesKeepKeys();
    void historyPageKeepsPort();
};

void TestRequests::plainValues_data() {
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");

    // Each row compares the whole string, so lowercase keys on the sign-in pages, uppercase keys
    // elsewhere, and every key's position are all fixed.
    QTest::newRow("1 sign-in page") << Requests::SignInPage(Base, "OP7", "segredo")
                                    << Base + "/h_login.asp?id_zadedu=OP7&pass_zadedu=segredo";
    QTest::newRow("2 sign-in record") << Requests::SignInRecord(Base, "OP7", "segredo")
                                      << Base + "/h_loginxml.asp?id_zadedu=OP7&pass_zadedu=segredo";
    QTest::newRow("3 conversation refresh") << Requests::ConversationRefresh(Base, "OP7", "S42")
                                            << Base + "/h_getmsg.asp?ID_ZADEDU=OP7&ID_SESSAO=S42";
    // An empty session id still sends the key with an empty value; the key is not omitted.
    QTest::newRow("3 conversation refresh without session")
        << Requests::ConversationRefresh(Base, "OP7", "")
        << Base + "/h_getmsg.asp?ID_ZADEDU=OP7&ID_SESSAO=";
    QTest::newRow("4 visitor list") << Requests::VisitorList(Base, "OP7", "segredo")
                                    << Base + "/h_getguest.asp?ID_ZADEDU=OP7&PASS_ZADEDU=segredo";
    QTest::newRow("5 waiting-visitor record")
        << Requests::WaitingVisitorRecord(Base, "OP7", "segredo")
        << Base + "/h_getguestxml.asp?ID_ZADEDU=OP7&PASS_ZADEDU=segredo";
    QTest::newRow("6 session state")
        << Requests::SessionState(Base, "S42") << Base + "/h_getsessao.asp?ID_SESSAO=S42";
    QTest::newRow("7 chat message")
        << Requests::ChatMessage(Base, "OP7", "S42", "Ola", "MARIA")
        << Base + "/h_putmsg.asp?ID_ZADEDU=OP7&ID_SESSAO=S42&MSG_CHAT=Ola&TALKER_CHAT=MARIA";
    QTest::newRow("8 answer") << Requests::Answer(Base, "OP7", "S42", "Bemvindo", "MARIA", "01")
                              << Base +
                                     "/h_putmsg.asp?ID_ZADEDU=OP7&ID_SESSAO=S42&MSG_CHAT=Bemvindo"
                                     "&TALKER_CHAT=MARIA&ESTACAO_SESSAO=01&DIRETIVA=ATENDER";
    QTest::newRow("9 hold") << Requests::Hold(Base, "OP7", "S42", "Aguarde", "MARIA")
                            << Base +
                                   "/h_putmsg.asp?ID_ZADEDU=OP7&ID_SESSAO=S42&MSG_CHAT=Aguarde"
                                   "&TALKER_CHAT=MARIA&DIRETIVA=ESPERA";
    // CloseCurrent puts DIRETIVA before SESSOES, while CloseAll in row 12 puts SESSOES first; the
    // whole-string comparison fixes both orders.
    QTest::newRow("10 close current: DIRETIVA before SESSOES")
        << Requests::CloseCurrent(Base, "OP7", "S42", "Obrigado", "MARIA", "01", "ATUAL")
        << Base +
               "/h_putmsg.asp?ID_ZADEDU=OP7&ID_SESSAO=S42&MSG_CHAT=Obrigado&TALKER_CHAT=MARIA"
               "&ESTACAO_SESSAO=01&DIRETIVA=FECHAR&SESSOES=ATUAL";
    // TurnAway takes no message argument: MSG_CHAT is its own fixed text, and ESTACAO_SESSAO comes
    // before MSG_CHAT, unlike in Answer.
    QTest::newRow("11 turn away")
        << Requests::TurnAway(Base, "OP7", "S42", "01", "MARIA")
        << Base +
               "/h_putmsg.asp?ID_ZADEDU=OP7&ID_SESSAO=S42&ESTACAO_SESSAO=01"
               "&MSG_CHAT=Nenhum atendente disponível. Por favor, tente mais tarde."
               "&TALKER_CHAT=MARIA&DIRETIVA=FECHAR&SIT_SESSAO=NAOATENDIDO";
    QTest::newRow("12 close all: SESSOES before DIRETIVA")
        << Requests::CloseAll(Base, "OP7")
        << Base + "/h_putmsg.asp?ID_ZADEDU=OP7&SESSOES=TODAS&DIRETIVA=FECHAR";
    // The '@' of the e-mail is sent as %40, and the page lives outside the base's last path
    // segment.
    QTest::newRow("13 history page")
        << Requests::HistoryPage(Base, "OP7", "ana@exemplo.com.br")
        << "http://127.0.0.1:8090/tellumo/adm/conversas_hist.asp?ID=OP7"
           "&EMAILGUEST_SESSAO=ana%40exemplo.com.br";
    // Documentation returns the base unchanged.
    QTest::newRow("14 documentation") << Requests::Documentation(Base) << Base;
}

void TestRequests::plainValues() {
    QFETCH(QString, built);
    QFETCH(QString, expected);
    // Exact comparison: any difference in order, case or encoding fails the row.
    QCOMPARE(built, expected);
}

// Rows cover each character that could end a value ('&', '='), cut the query ('#', '?'), be read
// as a space ('+') or be decoded twice ('%'), plus UTF-8 text and the characters that must pass
// unchanged.
void TestRequests::valueEncoding_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("ampersand") << "a&b"
                               << "a%26b";
    QTest::newRow("injected directive") << "&DIRETIVA=FECHAR"
                                        << "%26DIRETIVA%3DFECHAR";
    QTest::newRow("hash") << "#12"
                          << "%2312";
    QTest::newRow("question mark") << "tudo bem?"
                                   << "tudo%20bem%3F";
    QTest::newRow("percent") << "50%"
                             << "50%25";
    // An existing percent sequence is escaped again, '%' becoming %25, so the service decodes the
    // three literal characters and not the byte they spell.
    QTest::newRow("percent before hex digits") << "%41"
                                               << "%2541";
    QTest::newRow("plus") << "1+1"
                          << "1%2B1";
    QTest::newRow("equals") << "a=b"
                            << "a%3Db";
    QTest::newRow("blanks") << " dois  espaços "
                            << "%20dois%20%20espa%C3%A7os%20";
    QTest::newRow("line breaks") << "linha 1\r\nlinha 2\n"
                                 << "linha%201%0D%0Alinha%202%0A";
    QTest::newRow("accented letters") << "é í"
                                      << "%C3%A9%20%C3%AD";
    QTest::newRow("slash and colon") << "http://x/y"
                                     << "http%3A%2F%2Fx%2Fy";
    // Letters, digits, '-', '.', '_' and '~' are the unreserved set and stay as they are.
    QTest::newRow("unreserved kept") << "Az09-._~"
                                     << "Az09-._~";
    QTest::newRow("whole order") << "Pedido #12 & 50% + frete"
                                 << "Pedido%20%2312%20%26%2050%25%20%2B%20frete";
    // An empty message still sends MSG_CHAT= with an empty value.
    QTest::newRow("empty") << ""
                           << "";
}

void TestRequests::valueEncoding() {
    QFETCH(QString, message);
    QFETCH(QString, encoded);
    // Only MSG_CHAT varies, so the encoded text is checked in place, between fixed neighbours.
    QCOMPARE(Requests::ChatMessage(Base, "OP7", "S42", message, "MARIA"),
             Base + "/h_putmsg.asp?ID_ZADEDU=OP7&ID_SESSAO=S42&MSG_CHAT=" + encoded +
                 "&TALKER_CHAT=MARIA");
}

// Every value of every request, set to one hostile text, must come back whole and leave the
// keys of the request as they are.
void TestRequests::hostileValuesKeepKeys_data() {
    // v holds '&', '=', '#', '?', a space, '+', a non-ASCII letter and CR LF, so every raw
    // character that could split, cut or alter a field is present. It also carries a would-be
    // DIRETIVA field.
    const QString v = QStringLiteral("x&DIRETIVA=FECHAR#? %+é\r\n");
    QTest::addColumn<QString>("built");
    QTest::addColumn<QStringList>("keys");
    // Keys in fixed get a value from the builder itself, so for them only presence and position
    // are checked.
    QTest::addColumn<QStringList>("fixed");  // keys whose value is not the hostile text

    const QStringList none;
    QTest::newRow("1") << Requests::SignInPage(Base, v, v)
                       << QStringList{"id_zadedu", "pass_zadedu"} << none;
    QTest::newRow("2") << Requests::SignInRecord(Base, v, v)
                       << QStringList{"id_zadedu", "pass_zadedu"} << none;
    QTest::newRow("3") << Requests::ConversationRefresh(Base, v, v)
                       << QStringList{"ID_ZADEDU", "ID_SESSAO"} << none;
    QTest::newRow("4") << Requests::VisitorList(Base, v, v)
                       << QStringList{"ID_ZADEDU", "PASS_ZADEDU"} << none;
    QTest::newRow("5") << Requests::WaitingVisitorRecord(Base, v, v)
                       << QStringList{"ID_ZADEDU", "PASS_ZADEDU"} << none;
    QTest::newRow("6") << Requests::SessionState(Base, v) << QStringList{"ID_SESSAO"} << none;
    QTest::newRow("7") << Requests::ChatMessage(Base, v, v, v, v)
                       << QStringList{"ID_ZADEDU", "ID_SESSAO", "MSG_CHAT", "TALKER_CHAT"} << none;
    QTest::newRow("8") << Requests::Answer(Base, v, v, v, v, v)
                       << QStringList{"ID_ZADEDU",   "ID_SESSAO",      "MSG_CHAT",
                                      "TALKER_CHAT", "ESTACAO_SESSAO", "DIRETIVA"}
                       << QStringList{"DIRETIVA"};
    QTest::newRow("9") << Requests::Hold(Base, v, v, v, v)
                       << QStringList{"ID_ZADEDU", "ID_SESSAO", "MSG_CHAT", "TALKER_CHAT",
                                      "DIRETIVA"}
                       << QStringList{"DIRETIVA"};
    QTest::newRow("10") << Requests::CloseCurrent(Base, v, v, v, v, v, v)
                        << QStringList{"ID_ZADEDU",      "ID_SESSAO", "MSG_CHAT", "TALKER_CHAT",
                                       "ESTACAO_SESSAO", "DIRETIVA",  "SESSOES"}
                        << QStringList{"DIRETIVA"};
    QTest::newRow("11") << Requests::TurnAway(Base, v, v, v, v)
                        << QStringList{"ID_ZADEDU",   "ID_SESSAO", "ESTACAO_SESSAO", "MSG_CHAT",
                                       "TALKER_CHAT", "DIRETIVA",  "SIT_SESSAO"}
                        << QStringList{"MSG_CHAT", "DIRETIVA", "SIT_SESSAO"};
    QTest::newRow("12") << Requests::CloseAll(Base, v)
                        << QStringList{"ID_ZADEDU", "SESSOES", "DIRETIVA"}
                        << QStringList{"SESSOES", "DIRETIVA"};
    QTest::newRow("13") << Requests::HistoryPage(Base, v, v)
                        << QStringList{"ID", "EMAILGUEST_SESSAO"} << none;
}

void TestRequests::hostileValuesKeepKeys() {
    QFETCH(QString, built);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, fixed);
    const QString v = QStringLiteral("x&DIRETIVA=FECHAR#? %+é\r\n");
    // A raw '#' would start a fragment and cut off the rest of the query.
    QVERIFY(!built.contains(QLatin1Char('#')));
    // Exactly one '?', so the query starts where queryFields expects and no value leaks a raw '?'.
    QCOMPARE(built.count(QLatin1Char('?')), 1);
    const QList<Pair> fields = queryFields(built);
    QStringList builtKeys;
    for (const Pair& field : fields) {
        builtKeys << field.key;
        // Every value the caller supplied must decode back to v exactly, '+' and CR LF included.
        if (!fixed.contains(field.key))
            QCOMPARE(field.value, v);
    }
    // Compared as an ordered list, so an extra field from an unescaped '&', a lost field or a
    // reordering fails.
    QCOMPARE(builtKeys, keys);
}

void TestRequests::historyPageKeepsPort() {
    // Scheme and host are kept and the base's path is replaced by the fixed page path.
    QCOMPARE(Requests::HistoryPage("https://chat.example.com/tellumo/v2", "7", "a@b"),
             "https://chat.example.com/tellumo/adm/conversas_hist.asp?ID=7"
             "&EMAILGUEST_SESSAO=a%40b");
    // User info and the leading /x path segment are dropped, port 81 is kept, and an empty e-mail
    // still sends the key.
    QCOMPARE(Requests::HistoryPage("http://user:pw@10.0.0.5:81/x/tellumo/v2", "7", ""),
             "http://10.0.0.5:81/tellumo/adm/conversas_hist.asp?ID=7&EMAILGUEST_SESSAO=");
}

QTEST_GUILESS_MAIN(TestRequests)
#include "tst_requests.moc"
