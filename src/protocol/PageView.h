#pragma once

#include <QUrl>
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
    // Set by Navigate until the engine reports that navigation's start: the end of a load
    // it replaced may still arrive in between and must not count as its end.
    bool m_awaitingStart = false;
    QUrl m_startedUrl;  // the navigation now loading, as the engine reported its start
    QString m_location;
    QTimer* m_loadTimer;
};
