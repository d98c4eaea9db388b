// Compiled into the benchmark build of the client only: prints the moment the console window is
// first exposed. The console shows its window as the last step of its start-up, after the
// sign-in page and the sign-in record have been read, so that moment is "started and signed in".
//
// TELLUMO_BENCH_CURSOR_FLASH_MS, when set, replaces the desktop's caret blinking period (0: no
// blinking): the benchmark shows with it what the focused field's blinking caret costs.

#include <QApplication>

#include "BenchMark.h"
#include "ShownProbe.h"

namespace {

void installProbe() {
    bool valid = false;
    const int flashMs = qEnvironmentVariableIntValue("TELLUMO_BENCH_CURSOR_FLASH_MS", &valid);
    if (valid)
        QApplication::setCursorFlashTime(flashMs);
    auto* probe = new ShownProbe(QStringLiteral("FZADEDU"), QCoreApplication::instance());
    QObject::connect(probe, &ShownProbe::shown, probe, [] { BenchMark::print("shown"); });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
