/*
 * Checks which service address ServiceSetting::Resolve takes from a user folder and a system
 * folder. Each row may write tellumo/tellumo.conf into either folder of a fresh temporary
 * directory, then calls Resolve with both folders and this built-in fallback. It compares the
 * address taken, the file it came from and any refused value. For refused rows it also checks that
 * RefusalText names that file and quotes the value.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ServiceSetting.h"

// Which service address the client takes from the XDG configuration folders: the user's file
// over the system's, the built-in address without either, and a refusal for anything that is
// not the address of a service.
class TestServiceSetting : public QObject {
    Q_OBJECT

private slots:
    void resolve_data();
    void resolve();
};

namespace {

// The fallback handed to Resolve; rows where neither file gives a usable key expect exactly this
// address and an empty file path.
const QString BuiltIn = QStringLiteral("http://127.0.0.1:8090/tellumo/v2");

// Writes "<folder>/tellumo/tellumo.conf" with this text; a null text writes nothing.
void writeConf(const QString& folder, const QString& text) {
    // Only a null text skips the file: an empty but non-null text still writes an empty conf file.
    if (text.isNull())
        return;
    // A failing QVERIFY here returns from this helper only, yet the row is still marked failed.
    QVERIFY(QDir().mkpath(folder + "/tellumo"));
    QFile file(folder + "/tellumo/tellumo.conf");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// For example, urlConf("x") gives the INI text "[service]\nurl=x\n", a single url key in the
// service group.
QString urlConf(const QString& url) {
    return "[service]\nurl=" + url + "\n";
}

}  // namespace

void TestServiceSetting::resolve_data() {
    QTest::addColumn<QString>("user");    // the user's file; null: none
    QTest::addColumn<QString>("system");  // the system's file; null: none
    QTest::addColumn<QString>("url");     // taken; empty when refused
    QTest::addColumn<QString>("from");    // "user", "system" or "" (built in)
    QTest::addColumn<QString>("refused");

    // A null string, unlike "", means "no file" in the text columns and "not refused" in the
    // refused column.
    const QString none;
    const QString company = QStringLiteral("https://chat.empresa.com.br/tellumo/v2");
    QTest::newRow("no file: the built-in address") << none << none << BuiltIn << "" << none;
    QTest::newRow("the system's file") << none << urlConf(company) << company << "system" << none;
    QTest::newRow("the user's file over the system's")
        << urlConf("http://10.1.2.3:8091/tellumo/v2") << urlConf(company)
        << "http://10.1.2.3:8091/tellumo/v2"
        << "user" << none;
    // A url key under another group does not count, so the search goes on to the system file.
    QTest::newRow("a user's file without the key leaves the system's")
        << QStringLiteral("[outro]\nurl=http://x/\n") << urlConf(company) << company << "system"
        << none;
    QTest::newRow("a file without the key: the built-in address")
        << QStringLiteral("[service]\n") << none << BuiltIn << "" << none;
    QTest::newRow("trailing slashes are dropped")
        << urlConf(company + "//") << none << company << "user" << none;
    QTest::newRow("an IPv6 host with a port")
        << urlConf("http://[::1]:8090/tellumo/v2") << none << "http://[::1]:8090/tellumo/v2"
        << "user" << none;
    // Once the user's value is refused, the search stops: the system's valid address is not used,
    // and the file stays the user's.
    QTest::newRow("a refused user's value is not replaced by the system's")
        << urlConf("chat.empresa.com.br") << urlConf(company) << ""
        << "user"
        << "chat.empresa.com.br";

    // Each value becomes the url of a user file with no system file; every one must be refused
    // with an empty address. The last entry is a non-null empty string, so it counts as refused
    // too.
    const QStringList refusedValues{"chat.empresa.com.br/tellumo/v2",
                                    "/tellumo/v2",
                                    "ftp://chat.empresa.com.br/tellumo/v2",
                                    "file:///etc/passwd",
                                    "javascript:alert(1)",
                                    "http://",
                                    "http:///tellumo/v2",
                                    "https://chat.empresa.com.br/tellumo/v2?ID_ZADEDU=1",
                                    "https://chat.empresa.com.br/tellumo/v2#x",
                                    "http://chat empresa/tellumo/v2",
                                    ""};
    for (const QString& value : refusedValues)
        QTest::addRow("refused: \"%s\"", qPrintable(value)) << urlConf(value) << none << ""
                                                            << "user" << value;
}

void TestServiceSetting::resolve() {
    QFETCH(QString, user);
    QFETCH(QString, system);
    QFETCH(QString, url);
    QFETCH(QString, from);
    QFETCH(QString, refused);
    // Each row gets its own temporary directory, removed when the row ends, so no row sees
    // another's files.
    QTemporaryDir dir;
    const QString userFolder = dir.filePath("config");
    const QString systemFolder = dir.filePath("xdg");
    writeConf(userFolder, user);
    writeConf(systemFolder, system);

    // The user folder comes first in the list, which is what lets its file win over the system's.
    const ServiceSetting::Result result =
        ServiceSetting::Resolve({userFolder, systemFolder}, BuiltIn);

    // For the empty-value row, refused is "" but not null, so refused() must be true.
    QCOMPARE(result.refused(), !refused.isNull());
    QCOMPARE(result.refusedValue, refused);
    QCOMPARE(result.url, url);
    // Maps the from column onto the file path Resolve should report: empty gives a null path,
    // "user" and "system" give the conf path in that folder.
    const QString file = from.isEmpty()                  ? QString()
                         : from == QLatin1String("user") ? userFolder + "/tellumo/tellumo.conf"
                                                         : systemFolder + "/tellumo/tellumo.conf";
    QCOMPARE(result.file, file);
    if (result.refused()) {
        const QString text = ServiceSetting::RefusalText(result);
        QVERIFY2(text.contains(file) && text.contains('"' + refused + '"'), qPrintable(text));
    }
}

QTEST_GUILESS_MAIN(TestServiceSetting)
#include "tst_servicesetting.moc"
