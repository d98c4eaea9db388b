#pragma once

#include <QString>

// An embedded page view through which the console sends its page requests to the service
// and shows the replies.
class WebView {
public:
    enum State { Uninitialised = 0, Loading = 1, Loaded = 2, Interactive = 3, Complete = 4 };

    virtual ~WebView() = default;

    // Issues an HTTP GET for `url` and shows the reply in place of the current page. Returns
    // once loading has started: ReadyState() is below Interactive when it returns. Every call
    // reaches the service, also when the URL equals the previous one.
    virtual void Navigate(const QString& url) = 0;
    virtual int ReadyState() const = 0;
    // True when the last navigation ended without a page from the service: refused
    // connection, an HTTP error status, or no answer within Timeouts::PageLoadMs.
    virtual bool LastLoadFailed() const = 0;
    // The whole markup of the loaded page, tags included. Waits (processing events) for the
    // page to hand it over.
    virtual QString DocumentMarkup() = 0;
    // The URL of the last navigation.
    virtual QString LocationURL() const = 0;
};

// After a navigation, processes pending events until the view is at least interactive. Ends
// at once when it already is; always ends, because every navigation finishes or is stopped.
void ReadyWait(WebView& view);
