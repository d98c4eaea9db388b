#include <QCoreApplication>
#include <QEventLoop>

#include "WebView.h"

namespace {

// Sleeps in the event dispatcher between events instead of spinning; every navigation ends by
// its own bound, so an event always comes that ends the wait.
void waitForArrival(WebView& view, quint64 awaited) {
    while (!view.Arrived(awaited))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace

void ReadyWait(WebView& view) {
    waitForArrival(view, view.LastNavigation());
}

QString ReadyWaitAndRead(WebView& view) {
    const quint64 awaited = view.LastNavigation();
    view.HoldAfter(awaited);
    waitForArrival(view, awaited);
    const QString markup = view.DocumentMarkup();
    view.Release();
    return markup;
}
