/*
 * Finds the address of the service. Resolve walks the configuration folders in order and reads the
 * first tellumo.conf that holds service/url. It accepts that value without trailing slashes, or
 * records it as refused. When no file holds the key, it falls back to the built-in address.
 * RefusalText builds the message shown for a refused value, naming its file.
 */
#include "ServiceSetting.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace ServiceSetting {

namespace {

const QString FileInFolder = QStringLiteral("/tellumo/tellumo.conf");
const QString Key = QStringLiteral("service/url");

QString withoutTrailingSlashes(QString url) {
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

}  // namespace

QStringList ConfigFolders() {
    return QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
}

bool IsServiceAddress(const QString& value) {
    // StrictMode rejects text that QUrl would otherwise tolerate and repair, so such a value
    // counts as invalid.
    const QUrl url(value, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
           !value.contains(QLatin1Char('?')) && !value.contains(QLatin1Char('#'));
}

Result Resolve(const QStringList& configFolders, const QString& builtIn) {
    for (const QString& folder : configFolders) {
        const QString file = folder + FileInFolder;
        // A folder without the file, or whose file lacks the key, passes the decision on to the
        // next folder.
        if (!QFileInfo(file).isFile())
            continue;
        const QSettings settings(file, QSettings::IniFormat);
        if (!settings.contains(Key))
            continue;
        const QString value = settings.value(Key).toString().trimmed();
        // An invalid value ends the search; no later folder or built-in address is tried instead.
        // A null value becomes an empty, non-null string, so refused() still reports it.
        if (!IsServiceAddress(value))
            return {QString(), file, value.isNull() ? QStringLiteral("") : value};
        return {withoutTrailingSlashes(value), file, QString()};
    }
    // No folder held the key: the built-in address is used as given, with no file and nothing
    // refused.
    return {builtIn, QString(), QString()};
}

QString RefusalText(const Result& result) {
    return QStringLiteral(
               "O endereço do serviço em %1 não é válido: \"%2\".\nUse um endereço "
               "completo, começando por http:// ou https://, sem \"?\" nem \"#\"; "
               "por exemplo: https://chat.exemplo.com.br/tellumo/v2\nO Tellumo não "
               "será iniciado.")
        .arg(result.file, result.refusedValue);
}

}  // namespace ServiceSetting
