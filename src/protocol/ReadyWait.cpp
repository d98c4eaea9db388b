#include <QCoreApplication>
#include <QEventLoop>

#include "WebView.h"

// Sleeps in the event dispatcher between events instead of spinning; the view's own load
// timer guarantees an event that ends the wait.
void ReadyWait(WebView& view) {
    const quint64 awaited = view.LastNavigation();
    view.HoldAfter(awaited);
    while (!view.Arrived(awaited))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    view.Release();
}
