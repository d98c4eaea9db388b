#include <QCoreApplication>
#include <QEventLoop>

#include "WebView.h"

// Sleeps in the event dispatcher between events instead of spinning; the view's own load
// timer guarantees an event that ends the wait.
void ReadyWait(WebView& view) {
    while (view.ReadyState() < WebView::Interactive)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
