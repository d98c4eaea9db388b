#pragma once

#include <QWebEngineView>

#include "WebView.h"

class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

// WebView on the Qt web engine. All page views share one off-the-record profile with the HTTP
// cache switched off, so that every navigation reaches the service.
class PageView : public QWebEngineView, public WebView {
    Q_OBJECT

public:
    explicit PageView(QWidget* parent = nullptr);

    void Navigate(const QString& url) override;
    int ReadyState() const override;
    bool LastLoadFailed() const override;
    QString DocumentMarkup() override;
    QString LocationURL() const override;

    static QWebEngineProfile* sharedProfile();

private:
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onLoadTimeout();

    void finish(bool failed);

    int m_state = Uninitialised;
    bool m_lastLoadFailed = false;
    // The engine reports load events through queued calls. Those queued before a navigation
    // began (the end of a load it replaced, say) arrive after Navigate and must not count as
    // its end; Navigate queues a marker behind them, and this flag stays set until it runs.
    bool m_staleEventsPending = false;
    quint64 m_navigation = 0;
    QString m_location;
    QTimer* m_loadTimer;
};
