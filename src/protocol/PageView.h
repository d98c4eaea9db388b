#pragma once

#include <deque>
#include <optional>

#include <QDeadlineTimer>
#include <QWebEngineView>

#include "WebView.h"

class ActionLine;
class QTimer;
class QWebEngineCertificateError;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

// WebView on the Qt web engine. All page views share one off-the-record profile with the HTTP
// cache switched off, so that every navigation reaches the service.
//
// The engine cancels a load when its page is asked for the next one, also before the first
// load's request has left; so this view keeps its own line of navigations and hands the engine
// the next one only once the page of the one before has arrived or has failed. The one
// exception is a poll on its way, which an action replaces at once. Actions also keep the
// order of an ActionLine shared with other views: one waits in this view's line, ahead of the
// polls issued after it, until every action issued before it on any view has ended.
//
// The whole order of delivery lives here: enqueue, startNext and giveUpWhileBusy.
class PageView : public QWebEngineView, public WebView {
    Q_OBJECT

public:
    // Without a line of its own the view orders only its own actions.
    explicit PageView(QWidget* parent = nullptr, ActionLine* line = nullptr);

    void Navigate(const QString& url) override;
    void Deliver(const QString& url, DeliveryFailed onFailed = {}) override;
    int ReadyState() const override;
    quint64 LastNavigation() const override;
    bool Arrived(quint64 number) const override;
    bool LastLoadFailed() const override;
    QString CertificateRefused() const override;
    QString DocumentMarkup() override;
    QString LocationURL() const override;
    void HoldAfter(quint64 number) override;
    void Release() override;

    static QWebEngineProfile* sharedProfile();

private:
    struct Navigation {
        quint64 number = 0;
        QString url;
        bool kept = false;  // delivered: never replaced by a newer poll
        quint64 place = 0;  // in the action line; 0 for a poll
        DeliveryFailed onFailed;
        QDeadlineTimer deadline;  // Timeouts::PageLoadMs from the moment it was issued
    };

    void enqueue(Navigation navigation);
    void dropCurrentPoll();
    void startNextSoon();
    void startNext();
    bool busy() const { return m_held || m_reading; }
    void giveUpWhileBusy();
    void armGiveUp();
    void start(Navigation navigation, qint64 boundMs);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onLoadTimeout();
    void onCertificateError(const QWebEngineCertificateError& error);
    void finish(const QString& failure);
    void end(const Navigation& navigation, const QString& failure);

    std::deque<Navigation> m_waiting;
    std::optional<Navigation> m_current;  // handed to the engine, its page not yet arrived
    quint64 m_issued = 0;
    quint64 m_holdAfter = 0;
    bool m_held = false;     // the awaited page arrived: start nothing until Release
    bool m_reading = false;  // DocumentMarkup is waiting for the page's markup
    bool m_lastLoadFailed = false;
    QString m_certificateRefused;      // of the navigation on its way
    QString m_lastCertificateRefused;  // of the navigation that ended last
    // The engine reports load events through queued calls. Those queued before a navigation
    // began (the end of a load stopped at its bound, say) arrive after it started and must not
    // count as its end; startNext queues a marker behind them, and this flag stays set until
    // it runs.
    bool m_staleEventsPending = false;
    quint64 m_started = 0;  // number of the navigation handed to the engine last
    QString m_location;
    QTimer* m_loadTimer;
    // Fires when a navigation waiting behind a held or reading view reaches its bound.
    QTimer* m_giveUpTimer;
    ActionLine* m_line;
};
