// The service address from the configuration files, on the real test build of the client: the
// requests go where the setting says, and a value that is no service address stops the start
// with a box, before anything is sent anywhere.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "ClientProcess.h"
#include "TestCertificates.h"
#include "TestHttpServer.h"

namespace {

constexpr quint16 BuiltInPort = TELLUMO_E2E_PORT;
constexpr int StartTimeout = 30000;
const QString SignInPage = QStringLiteral("/tellumo/v2/h_login.asp");

ProfileFile::Values operatorProfile() {
    return {QStringLiteral("e2e"),       QStringLiteral("segredo"), QStringLiteral("02"),
            QStringLiteral("Ana Teste"), QStringLiteral("Olá!"),    QStringLiteral("Até logo!")};
}

}  // namespace

class tst_E2eSetting : public QObject {
    Q_OBJECT

private slots:
    void requestsGoWhereTheSettingSays_data();
    void requestsGoWhereTheSettingSays();
};

void tst_E2eSetting::requestsGoWhereTheSettingSays_data() {
    QTest::addColumn<QString>("user");     // the user's url; "-": no file
    QTest::addColumn<QString>("system");   // the system's url; "-": no file
    QTest::addColumn<QString>("reached");  // "built-in", "set", "tls" or "" (nothing)
    QTest::addColumn<QString>("box");      // a part of the box shown at start-up
    // "SET" stands for the address of a local server on a port of its own.
    QTest::newRow("no file: the built-in address") << "-"
                                                   << "-"
                                                   << "built-in"
                                                   << "";
    QTest::newRow("the system's file") << "-"
                                       << "SET"
                                       << "set"
                                       << "";
    QTest::newRow("the user's file over the system's") << "SET"
                                                       << "http://127.0.0.1:1/tellumo/v2"
                                                       << "set"
                                                       << "";
    QTest::newRow("a malformed value: a box, nothing sent")
        << "127.0.0.1/tellumo/v2"
        << "-"
        << ""
        << "não é válido: \"127.0.0.1/tellumo/v2\"";
    QTest::newRow("https: the client speaks TLS to that address")
        << "SET-TLS"
        << "-"
        << "tls"
        << "o certificado do serviço não foi aceito";
}

void tst_E2eSetting::requestsGoWhereTheSettingSays() {
    QFETCH(QString, user);
    QFETCH(QString, system);
    QFETCH(QString, reached);
    QFETCH(QString, box);
    QTemporaryDir dir;
    TestHttpServer builtIn(BuiltInPort);
    TestHttpServer set;
    const TestCertificates certificates(QStringLiteral("Autoridade de teste do Tellumo"));
    QVERIFY(certificates.made());
    TestHttpServer tls(0, certificates.serverConfiguration());
    for (TestHttpServer* server : {&builtIn, &set, &tls})
        server->setDefaultReply(TestHttpServer::Reply::html("<html><body>Bem-vindo</body></html>"));

    ClientProcess client(dir.path());
    QVERIFY(client.install(operatorProfile()));
    const auto writeSetting = [&](const QString& folder, QString url) {
        if (url == QLatin1String("-"))
            return;
        url.replace(QLatin1String("SET-TLS"), tls.baseUrl());
        url.replace(QLatin1String("SET"), set.baseUrl());
        QVERIFY(QDir().mkpath(dir.filePath(folder + "/tellumo")));
        QFile file(dir.filePath(folder + "/tellumo/tellumo.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[service]\nurl=" + url.toUtf8() + "\n");
    };
    writeSetting(QStringLiteral("config"), user);
    writeSetting(QStringLiteral("xdg"), system);
    QVERIFY(client.start());

    if (box.isEmpty()) {
        QVERIFY2(client.waitUntilShown(), qPrintable(client.errors()));
    } else {
        QVERIFY2(
            QTest::qWaitFor([&] { return client.state().value("box").toString().contains(box); },
                            StartTimeout),
            qPrintable(client.errors()));
    }
    TestHttpServer* expected = reached == QLatin1String("built-in") ? &builtIn
                               : reached == QLatin1String("set")    ? &set
                                                                    : nullptr;
    if (expected)
        QTRY_VERIFY_WITH_TIMEOUT(!expected->requestsTo(SignInPage).isEmpty(), StartTimeout);
    for (TestHttpServer* server : {&builtIn, &set, &tls})
        if (server != expected)
            QCOMPARE(server->requests().size(), 0);

    if (reached.isEmpty()) {
        // The box is the last thing the start does: answered, the program ends, unstarted.
        client.command(QStringLiteral("answer OK"));
        QTRY_VERIFY_WITH_TIMEOUT(!client.running(), 10000);
    } else {
        QCOMPARE(client.terminate(), 0);
    }
}

QTEST_MAIN(tst_E2eSetting)
#include "tst_e2e_setting.moc"
