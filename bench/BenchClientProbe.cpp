// Compiled into the benchmark build of the client only: prints the moment the console window is
// first exposed. The console shows its window as the last step of its start-up, after the
// sign-in page and the sign-in record have been read, so that moment is "started and signed in".

#include <QCoreApplication>

#include "BenchMark.h"
#include "ShownProbe.h"

namespace {

void installProbe() {
    auto* probe = new ShownProbe(QStringLiteral("FZADEDU"), QCoreApplication::instance());
    QObject::connect(probe, &ShownProbe::shown, probe, [] { BenchMark::print("shown"); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
