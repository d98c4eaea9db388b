#include "PageView.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <memory>

#include "Timeouts.h"

PageView::PageView(QWidget* parent) : QWebEngineView(parent), m_loadTimer(new QTimer(this)) {
    setPage(new QWebEnginePage(sharedProfile(), this));
    m_loadTimer->setSingleShot(true);
    m_loadTimer->setInterval(Timeouts::PageLoadMs);
    connect(m_loadTimer, &QTimer::timeout, this, &PageView::onLoadTimeout);
    connect(page(), &QWebEnginePage::loadingChanged, this, &PageView::onLoadingChanged);
}

// Off the record and without an HTTP cache: the service sees every navigation, also one to
// the URL already shown, and nothing of a session outlives the process.
QWebEngineProfile* PageView::sharedProfile() {
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(qApp);
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // The service has no icon; asking for one would only add requests to its log.
        profile->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    }
    return profile;
}

void PageView::Navigate(const QString& url) {
    m_location = url;
    m_state = Loading;
    m_lastLoadFailed = false;
    m_staleEventsPending = true;
    const quint64 navigation = ++m_navigation;
    m_loadTimer->start();
    page()->load(QUrl(url, QUrl::TolerantMode));
    QMetaObject::invokeMethod(
        this,
        [this, navigation] {
            if (navigation == m_navigation)
                m_staleEventsPending = false;
        },
        Qt::QueuedConnection);
}

int PageView::ReadyState() const {
    return m_state;
}

bool PageView::LastLoadFailed() const {
    return m_lastLoadFailed;
}

QString PageView::LocationURL() const {
    return m_location;
}

QString PageView::DocumentMarkup() {
    // Shared with the callback, which may still come after the wait has given up.
    auto markup = std::make_shared<QString>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    page()->toHtml([markup, waiting](const QString& html) {
        *markup = html;
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(Timeouts::MarkupWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return *markup;
}

// A navigation that replaces one still loading joins its load: the engine reports one end
// for both, and that end is the one the later navigation waits for.
void PageView::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus || m_staleEventsPending ||
        m_state == Complete)
        return;
    const bool httpError = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                           info.errorCode() >= 400;
    finish(info.status() != QWebEngineLoadingInfo::LoadSucceededStatus || httpError);
}

void PageView::onLoadTimeout() {
    page()->triggerAction(QWebEnginePage::Stop);
    finish(true);
}

void PageView::finish(bool failed) {
    m_loadTimer->stop();
    m_state = Complete;
    m_lastLoadFailed = failed;
}
