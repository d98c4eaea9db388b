// A service address in https: the page views and the XML loads speak TLS and verify the
// service's certificate. One local TLS server presents a certificate from an authority the test
// trusts (in the web engine's user certificate database and in the XML loads' configuration),
// another one from an authority nothing trusts.

#include <QApplication>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "ConsoleFixture.h"
#include "PageView.h"
#include "TestCertificates.h"
#include "XmlDocument.h"

namespace {

const QByteArray Record =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><record><SitSessao>ATENDIDO</SitSessao>"
    "</record></root>";

}  // namespace

class TestTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pageViewVerifiesTheCertificate_data();
    void pageViewVerifiesTheCertificate();
    void xmlLoadVerifiesTheCertificate_data();
    void xmlLoadVerifiesTheCertificate();
    void refusedCertificateAtSignInIsTold();

private:
    TestHttpServer& server(bool trusted) { return trusted ? *m_trusted : *m_untrusted; }

    QTemporaryDir m_home;
    std::unique_ptr<TestCertificates> m_trustedAuthority;
    std::unique_ptr<TestCertificates> m_strangeAuthority;
    std::unique_ptr<TestHttpServer> m_trusted;
    std::unique_ptr<TestHttpServer> m_untrusted;
};

void TestTls::initTestCase() {
    m_trustedAuthority = std::make_unique<TestCertificates>(QStringLiteral("Tellumo Test CA"));
    m_strangeAuthority = std::make_unique<TestCertificates>(QStringLiteral("Nobody's CA"));
    QVERIFY(m_trustedAuthority->made() && m_strangeAuthority->made());
    // The web engine reads the user's certificate database from $HOME when it first verifies.
    QVERIFY(
        TestCertificates::trustInWebEngine(m_home.path(), {m_trustedAuthority->authorityFile()}));
    qputenv("HOME", QFile::encodeName(m_home.path()));
    // The XML loads take the process's default configuration: the system's authorities and,
    // for this test only, its own.
    QSslConfiguration xml = QSslConfiguration::defaultConfiguration();
    xml.addCaCertificate(m_trustedAuthority->authority());
    QSslConfiguration::setDefaultConfiguration(xml);

    m_trusted = std::make_unique<TestHttpServer>(0, m_trustedAuthority->serverConfiguration());
    m_untrusted = std::make_unique<TestHttpServer>(0, m_strangeAuthority->serverConfiguration());
    for (TestHttpServer* s : {m_trusted.get(), m_untrusted.get()}) {
        s->setDefaultReply(TestHttpServer::Reply::html("<html><body>Bem-vindo</body></html>"));
        s->setReply("/tellumo/v2/h_getsessao.asp", TestHttpServer::Reply::xml(Record));
        QVERIFY(s->baseUrl().startsWith("https://127.0.0.1:"));
    }
}

void TestTls::pageViewVerifiesTheCertificate_data() {
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted authority") << true;
    QTest::newRow("unknown authority") << false;
}

void TestTls::pageViewVerifiesTheCertificate() {
    QFETCH(bool, trusted);
    TestHttpServer& s = server(trusted);
    s.clearRequests();
    PageView view;
    QStringList reports;
    view.Deliver(s.baseUrl() + "/h_putmsg.asp?MSG_CHAT=oi",
                 [&reports](const QString& why) { reports << why; });
    ReadyWait(view);

    QCOMPARE(view.LastLoadFailed(), !trusted);
    if (trusted) {
        QCOMPARE(s.requests().size(), 1);
        QVERIFY(view.DocumentMarkup().contains("Bem-vindo"));
        QVERIFY(view.CertificateRefused().isEmpty());
        return;
    }
    // Nothing reaches a service that cannot prove who it is, and the caller hears why.
    QVERIFY(!view.CertificateRefused().isEmpty());
    QTRY_COMPARE(reports.size(), 1);
    QVERIFY2(reports.first().startsWith("o certificado do serviço não foi aceito ("),
             qPrintable(reports.first()));
    QCOMPARE(s.requests().size(), 0);
}

void TestTls::xmlLoadVerifiesTheCertificate_data() {
    pageViewVerifiesTheCertificate_data();
}

void TestTls::xmlLoadVerifiesTheCertificate() {
    QFETCH(bool, trusted);
    TestHttpServer& s = server(trusted);
    s.clearRequests();
    XmlDocument document;
    bool loaded = true;
    try {
        document.LoadFromFile(s.baseUrl() + "/h_getsessao.asp?ID_SESSAO=S1");
    } catch (const XmlError&) {
        loaded = false;
    }
    QCOMPARE(loaded, trusted);
    QCOMPARE(document.XML().contains("ATENDIDO"), trusted);
    QCOMPARE(s.requests().size(), trusted ? 1 : 0);
}

// The sign-in counts as not reached, and the operator is told why.
void TestTls::refusedCertificateAtSignInIsTold() {
    ConsoleFixture f;
    f.serviceBaseUrl = m_untrusted->baseUrl();
    f.writeProfile({QStringLiteral("7"), QStringLiteral("segredo"), QStringLiteral("03"),
                    QStringLiteral("ana"), QString(), QString()});
    TFZADEDU& c = f.start();
    c.Timer1->stop();

    QVERIFY(c.state().connectionState.isEmpty());
    const QStringList told = f.boxes.log.filter(QStringLiteral("certificado"));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith("error: Não foi possível conectar: o certificado do serviço "
                                     "não foi aceito ("),
             qPrintable(told.first()));
    QVERIFY(c.isVisible());
}

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestTls test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tls.moc"
