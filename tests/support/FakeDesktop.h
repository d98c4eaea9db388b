#pragma once

#include <QList>
#include <QUrl>

#include "Desktop.h"

// Records the addresses handed to the desktop's browser.
class FakeDesktop : public Desktop {
public:
    void openUrl(const QUrl& url) override { opened << url; }
    QList<QUrl> opened;
};
