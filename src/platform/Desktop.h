#pragma once

#include <QDesktopServices>
#include <QUrl>

// Hands addresses to the desktop's web browser.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void openUrl(const QUrl& url) = 0;
};

class SystemDesktop : public Desktop {
public:
    // The result is not looked at: the desktop tells the user itself when it cannot open it.
    void openUrl(const QUrl& url) override { QDesktopServices::openUrl(url); }
};
