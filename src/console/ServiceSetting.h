#pragma once

#include <QString>
#include <QStringList>

// The service address an administrator deploys, or a user sets, in place of the one the client
// was built with: key "url" of group "[service]" in "tellumo/tellumo.conf" under the XDG
// configuration folders ($XDG_CONFIG_HOME, ~/.config by default, over $XDG_CONFIG_DIRS,
// /etc/xdg by default). The first folder holding the key decides; none means the built-in
// address. A value that is not an address of a service is refused, never replaced by another.
namespace ServiceSetting {

struct Result {
    QString url;           // the service's base URL, without a trailing slash
    QString file;          // the file it came from; empty: the built-in address
    QString refusedValue;  // set when the file's value is not a service address
    bool refused() const { return !refusedValue.isNull(); }
};

// The configuration folders in their order of precedence, as the environment names them.
QStringList ConfigFolders();
Result Resolve(const QStringList& configFolders, const QString& builtIn);
// An absolute http or https URL with a host and without query or fragment.
bool IsServiceAddress(const QString& value);
// The box's text for a refused value.
QString RefusalText(const Result& result);

}  // namespace ServiceSetting
