#pragma once

#include <functional>

#include <QString>

// An embedded page view through which the console sends its page requests to the service
// and shows the replies.
//
// Polling and the operator's actions share a view, and the two are not alike. A poll is
// disposable: a newer poll or an action replaces one still waiting its turn, and an action
// replaces one already on its way. An action is not: once issued, its request reaches the
// service exactly once, after every action issued before it on any view of the console,
// whatever navigations follow; or its failure is reported. A navigation issued while an action
// of its view is on its way or waiting its turn waits until the action's page has arrived or
// has failed. Every navigation ends within Timeouts::PageLoadMs of being issued.
class WebView {
public:
    enum State { Uninitialised = 0, Loading = 1, Loaded = 2, Interactive = 3, Complete = 4 };

    // Told, once, why a delivered request has no page from the service: no connection or no
    // answer within Timeouts::PageLoadMs, an HTTP status of 400 or more, or its bound came
    // before its turn. The request may still have reached the service, so it is never sent
    // again.
    using DeliveryFailed = std::function<void(const QString& reason)>;

    virtual ~WebView() = default;

    // A poll: issues an HTTP GET for `url` and shows the reply in place of the current page,
    // once the navigations before it have ended. Every call that is not replaced by a newer
    // poll reaches the service, also when the URL equals the previous one.
    virtual void Navigate(const QString& url) = 0;
    // A request that must reach the service: an operator's action, the sign-in. It is never
    // replaced or dropped, and is sent once, after every action issued before it.
    virtual void Deliver(const QString& url, DeliveryFailed onFailed = {}) = 0;

    // Complete once every navigation issued has ended; below Interactive while one is on its
    // way or waiting its turn, so right after Navigate or Deliver.
    virtual int ReadyState() const = 0;
    // Navigations are numbered from 1 in the order issued; this is the newest one's number.
    virtual quint64 LastNavigation() const = 0;
    // True once navigation `number` has ended, its page arrived or failed, or it was replaced
    // by a newer poll; and always once the program's end has begun.
    virtual bool Arrived(quint64 number) const = 0;
    // True when the navigation that ended last got no page from the service: refused
    // connection, an HTTP error status, or no answer within Timeouts::PageLoadMs.
    virtual bool LastLoadFailed() const = 0;
    // Why the service's certificate was refused, when that is why the navigation that ended
    // last failed; empty otherwise.
    virtual QString CertificateRefused() const = 0;
    // The whole markup of the loaded page, tags included. Waits (processing events) for the
    // page to hand it over; no waiting navigation starts meanwhile, so the markup is that of
    // the page that arrived last.
    virtual QString DocumentMarkup() = 0;
    // The URL of the newest navigation issued.
    virtual QString LocationURL() const = 0;

    // Keeps the view from starting its next navigation between the arrival of page `number`
    // and the caller's reading of it (ReadyWaitAndRead); what waits meanwhile keeps its bound.
    virtual void HoldAfter(quint64 number) = 0;
    virtual void Release() = 0;
};

// After a navigation, processes pending events until the page of the navigation issued last
// has arrived or failed, so navigations issued meanwhile (a polling cycle during the wait) do
// not extend it. Ends at once when that page is already there; always ends, because every
// navigation ends by its bound, and at once when the program's end begins.
void ReadyWait(WebView& view);
// The same wait, then the markup of that navigation's page: nothing else is loaded into the
// view between the page's arrival and its reading.
QString ReadyWaitAndRead(WebView& view);
