#include <QTemporaryDir>
#include <QTest>

#include "LoadTrial.h"
#include "MessageLedger.h"

using Fate = MessageLedger::Fate;
using Stored = std::map<std::string, std::vector<std::string>>;

// Many operators and visitors at once, a SIGKILL while they write, a restart: every message the
// service acknowledged is there exactly once, and nothing it refused or never received is.
class tst_ServiceLoad : public QObject {
    Q_OBJECT

private slots:
    void ledgerFindsFaults_data();
    void ledgerFindsFaults();
    void keepsEveryAcknowledgedMessageOnceUnderLoad();
};

void tst_ServiceLoad::ledgerFindsFaults_data() {
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("duplicated");
    QTest::addColumn<int>("refusedStored");
    QTest::addColumn<int>("strays");
    QTest::addColumn<int>("unreadable");

    QTest::newRow("sound") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("acknowledged text missing") << 1 << 0 << 0 << 0 << 0;
    QTest::newRow("acknowledged text twice") << 0 << 1 << 0 << 0 << 0;
    QTest::newRow("refused text stored") << 0 << 0 << 1 << 0 << 0;
    QTest::newRow("unanswered text twice") << 0 << 1 << 0 << 0 << 0;
    QTest::newRow("text in the wrong session") << 1 << 0 << 0 << 1 << 0;
    QTest::newRow("text never sent") << 0 << 0 << 0 << 1 << 0;
    QTest::newRow("session unreadable") << 0 << 0 << 0 << 0 << 1;
}

// The count the load relies on must see each kind of fault, on a fixture of two sessions.
void tst_ServiceLoad::ledgerFindsFaults() {
    QFETCH(int, lost);
    QFETCH(int, duplicated);
    QFETCH(int, refusedStored);
    QFETCH(int, strays);
    QFETCH(int, unreadable);

    MessageLedger ledger;
    ledger.openedSession("A");
    ledger.openedSession("B");
    ledger.sent("A", "a1", Fate::Acknowledged);
    ledger.sent("A", "a2", Fate::Refused);
    ledger.sent("A", "a3", Fate::Unknown);
    ledger.sent("B", "b1", Fate::Acknowledged);
    ledger.sent("B", "b2", Fate::Unknown);
    Stored stored = {{"A", {"a1", "a3"}}, {"B", {"b1"}}};

    const QByteArray row = QTest::currentDataTag();
    if (row == "acknowledged text missing")
        stored["A"] = {"a3"};
    else if (row == "acknowledged text twice")
        stored["B"].push_back("b1");
    else if (row == "refused text stored")
        stored["A"].push_back("a2");
    else if (row == "unanswered text twice")
        stored["A"].push_back("a3");
    else if (row == "text in the wrong session")
        stored = {{"A", {"a3"}}, {"B", {"b1", "a1"}}};
    else if (row == "text never sent")
        stored["B"].push_back("b9");
    else if (row == "session unreadable")
        stored.erase("B");

    const MessageLedger::Verdict verdict = ledger.verify(stored);
    QCOMPARE(verdict.lost.size(), size_t(lost));
    QCOMPARE(verdict.duplicated.size(), size_t(duplicated));
    QCOMPARE(verdict.refusedStored.size(), size_t(refusedStored));
    QCOMPARE(verdict.strays.size(), size_t(strays));
    QCOMPARE(verdict.unreadable.size(), size_t(unreadable));
    QCOMPARE(verdict.sound(), lost + duplicated + refusedStored + strays + unreadable == 0);
    QCOMPARE(verdict.acknowledged, size_t(2));
    QCOMPARE(verdict.refused, size_t(1));
    QCOMPARE(verdict.unknown, size_t(2));
}

void tst_ServiceLoad::keepsEveryAcknowledgedMessageOnceUnderLoad() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Short visits and short sessions, so answers, closes, leaves and late messages all happen
    // well within the bounded time, beside the steady polling.
    LoadSettings settings;
    settings.duration = std::chrono::seconds(20);
    settings.messagesPerVisit = 2;
    settings.operatorMessagesPerSession = 1;
    settings.sessionsPerOperator = 4;

    const LoadTrial::Outcome outcome = LoadTrial(settings, dir.path()).run();
    const QByteArray report = QByteArray::fromStdString(outcome.report());
    qInfo().noquote() << report;
    QVERIFY2(outcome.failure.empty(), report.constData());
    QVERIFY2(outcome.verdict.sound(), report.constData());

    // Before the kill the service answered everything, and every kind of request got through.
    const LatencyBook& book = outcome.book;
    QVERIFY2(book.total().unanswered == 0, report.constData());
    for (const RequestKind kind : AllRequestKinds) {
        const LatencyBook::Summary s = book.summary(kind);
        if (kind == RequestKind::LateMessage)
            QVERIFY2(s.answered > 0 && s.refused == s.answered, report.constData());
        else
            QVERIFY2(s.answered > s.refused, report.constData());
    }
    for (const RequestKind kind :
         {RequestKind::SignIn, RequestKind::GuestRecord, RequestKind::GuestList, RequestKind::Conversation,
          RequestKind::SessionState, RequestKind::Enter, RequestKind::VisitorPoll})
        QVERIFY2(book.summary(kind).refused == 0, report.constData());
    QVERIFY2(outcome.verdict.acknowledged >= size_t(settings.visitors), report.constData());
}

QTEST_GUILESS_MAIN(tst_ServiceLoad)
#include "tst_service_load.moc"
