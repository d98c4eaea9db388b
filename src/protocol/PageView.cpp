#include "PageView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <algorithm>
#include <memory>

#include "ActionLine.h"
#include "ProgramEnd.h"
#include "Timeouts.h"

namespace {

// The operator's words for the network errors a service that is down or unreachable gives;
// any other error keeps the engine's own text.
QString networkErrorText(const QWebEngineLoadingInfo& info) {
    // The engine's network errors are negative; HTTP statuses, positive, are read elsewhere.
    if (info.errorCode() < 0) {
        switch (info.errorCode()) {
            case -102:
                return QStringLiteral("conexão recusada");
            case -101:
            case -100:
                return QStringLiteral("conexão interrompida");
            case -324:
                return QStringLiteral("resposta vazia");
            case -105:
                return QStringLiteral("endereço desconhecido");
            case -106:
                return QStringLiteral("sem rede");
            case -109:
                return QStringLiteral("endereço inalcançável");
            case -118:
                return QStringLiteral("tempo de conexão esgotado");
        }
    }
    return info.errorString().isEmpty() ? QString::number(info.errorCode()) : info.errorString();
}

QString failureOf(const QWebEngineLoadingInfo& info) {
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
        info.errorCode() >= 400)
        return QStringLiteral("o serviço respondeu com o erro HTTP %1.").arg(info.errorCode());
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
        return {};
    return QStringLiteral("não foi possível falar com o serviço (%1).").arg(networkErrorText(info));
}

QDeadlineTimer pageBound() {
    return QDeadlineTimer(Timeouts::PageLoadMs, Qt::PreciseTimer);
}

}  // namespace

PageView::PageView(QWidget* parent, ActionLine* line)
    : QWebEngineView(parent),
      m_loadTimer(new QTimer(this)),
      m_giveUpTimer(new QTimer(this)),
      m_line(line ? line : new ActionLine(this)) {
    setPage(new QWebEnginePage(sharedProfile(), this));
    for (QTimer* timer : {m_loadTimer, m_giveUpTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(m_loadTimer, &QTimer::timeout, this, &PageView::onLoadTimeout);
    connect(m_giveUpTimer, &QTimer::timeout, this, &PageView::giveUpWhileBusy);
    connect(m_line, &ActionLine::moved, this, &PageView::startNextSoon);
    connect(page(), &QWebEnginePage::loadingChanged, this, &PageView::onLoadingChanged);
    connect(page(), &QWebEnginePage::certificateError, this, &PageView::onCertificateError);
}

// Off the record and without an HTTP cache: the service sees every navigation, also one to
// the URL already shown, and nothing of a session outlives the process. Every view shares it,
// so the sign-in cookie the service sets on the sign-in page goes with the requests of the
// console's two views and of the history window.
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
    enqueue({++m_issued, url, false, 0, {}, pageBound()});
}

void PageView::Deliver(const QString& url, DeliveryFailed onFailed) {
    enqueue({++m_issued, url, true, 0, std::move(onFailed), pageBound()});
}

// A poll still waiting its turn is pointless once a newer poll or an action follows it: the
// later page replaces the one it would show, and the next cycle polls again. An action takes
// its place in the console's line of actions the moment it is issued.
void PageView::enqueue(Navigation navigation) {
    m_location = navigation.url;
    if (ProgramEnd::begun())
        return;
    if (navigation.kept)
        navigation.place = m_line->join();
    std::erase_if(m_waiting, [](const Navigation& waiting) { return !waiting.kept; });
    m_waiting.push_back(std::move(navigation));
    startNext();
}

// The engine joins a load that replaces one still on its way: it reports one end, the later
// one's, and events of the dropped load queued before then are stale (see startNext).
void PageView::dropCurrentPoll() {
    m_loadTimer->stop();
    m_current.reset();
}

int PageView::ReadyState() const {
    return m_current || !m_waiting.empty() ? Loading : (m_issued == 0 ? Uninitialised : Complete);
}

quint64 PageView::LastNavigation() const {
    return m_issued;
}

bool PageView::Arrived(quint64 number) const {
    if (ProgramEnd::begun())
        return true;
    if (m_current && m_current->number <= number)
        return false;
    return m_waiting.empty() || m_waiting.front().number > number;
}

bool PageView::LastLoadFailed() const {
    return m_lastLoadFailed;
}

QString PageView::CertificateRefused() const {
    return m_lastCertificateRefused;
}

QString PageView::LocationURL() const {
    return m_location;
}

void PageView::HoldAfter(quint64 number) {
    m_holdAfter = number;
}

void PageView::Release() {
    m_holdAfter = 0;
    m_held = false;
    startNextSoon();
}

QString PageView::DocumentMarkup() {
    m_reading = true;
    armGiveUp();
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
    m_reading = false;
    startNextSoon();
    return *markup;
}

// Not from inside the engine's own report of a load's end: the next load starts from a clean
// call of the event loop.
void PageView::startNextSoon() {
    QMetaObject::invokeMethod(this, &PageView::startNext, Qt::QueuedConnection);
}

// Navigations leave in the order issued. An action leaves only on its turn in the console's
// line, and then does not wait for a poll already on its way either: it takes the poll's place,
// so a slow poll never delays what the operator did. A poll waits behind every action issued
// before it on its own view, never for one of another view.
void PageView::startNext() {
    while (!m_waiting.empty() && !busy() && !ProgramEnd::begun()) {
        const Navigation& front = m_waiting.front();
        if (front.kept && !m_line->isTurnOf(front.place))
            break;
        if (m_current) {
            if (m_current->kept || !front.kept)
                break;
            dropCurrentPoll();
        }
        Navigation next = std::move(m_waiting.front());
        m_waiting.pop_front();
        // The bound runs from the moment the navigation was issued: the operator hears of an
        // action the service did not take within it, also when it waited for another.
        const qint64 remainingMs = next.deadline.remainingTime();
        if (remainingMs < Timeouts::PageStartMinMs)
            end(next, QStringLiteral("o serviço não atendeu em %1 segundos; o pedido não chegou "
                                     "a ser enviado.")
                          .arg(Timeouts::PageLoadMs / 1000));
        else
            start(std::move(next), remainingMs);
    }
    armGiveUp();
}

// A view held for a caller who reads its page, or reading it, starts nothing; a caller's wait
// can in turn hold up another wait (a box inside a ready wait, a polling cycle inside the box).
// So what waits behind the view keeps its bound: it is given up, unsent, when the bound comes,
// and the operator is told that the console, not the service, kept it.
void PageView::giveUpWhileBusy() {
    while (busy() && !m_waiting.empty() &&
           m_waiting.front().deadline.remainingTime() < Timeouts::PageStartMinMs) {
        Navigation expired = std::move(m_waiting.front());
        m_waiting.pop_front();
        end(expired, QStringLiteral("o pedido não chegou a ser enviado: o console estava ocupado "
                                    "com outra página por %1 segundos.")
                         .arg(Timeouts::PageLoadMs / 1000));
    }
    armGiveUp();
}

// The front of the line was issued first, so its bound comes first.
void PageView::armGiveUp() {
    if (!busy() || m_waiting.empty()) {
        m_giveUpTimer->stop();
        return;
    }
    const qint64 untilMs = m_waiting.front().deadline.remainingTime() - Timeouts::PageStartMinMs;
    m_giveUpTimer->start(std::chrono::milliseconds(std::max<qint64>(untilMs, 0)));
}

void PageView::start(Navigation navigation, qint64 boundMs) {
    m_current = std::move(navigation);
    m_lastLoadFailed = false;
    m_certificateRefused.clear();
    m_staleEventsPending = true;
    const quint64 number = m_current->number;
    m_started = number;
    m_loadTimer->start(std::chrono::milliseconds(boundMs));
    page()->load(QUrl(m_current->url, QUrl::TolerantMode));
    QMetaObject::invokeMethod(
        this,
        [this, number] {
            if (number == m_started)
                m_staleEventsPending = false;
        },
        Qt::QueuedConnection);
}

void PageView::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus || m_staleEventsPending ||
        !m_current)
        return;
    if (!m_certificateRefused.isEmpty() &&
        info.status() != QWebEngineLoadingInfo::LoadSucceededStatus)
        finish(QStringLiteral("o certificado do serviço não foi aceito (%1).")
                   .arg(m_certificateRefused));
    else
        finish(failureOf(info));
}

// A certificate that does not verify against the system's trust store is never accepted: the
// page is not loaded, and nothing is sent to a service that cannot prove who it is.
void PageView::onCertificateError(const QWebEngineCertificateError& error) {
    QWebEngineCertificateError refused = error;
    refused.rejectCertificate();
    if (m_current)
        m_certificateRefused = error.description();
}

void PageView::onLoadTimeout() {
    // The end the stop reports belongs to this navigation, which ends here with its own reason.
    m_staleEventsPending = true;
    page()->triggerAction(QWebEnginePage::Stop);
    if (m_current)
        finish(QStringLiteral("o serviço não respondeu em %1 segundos; o pedido pode ter chegado "
                              "a ele.")
                   .arg(Timeouts::PageLoadMs / 1000));
}

void PageView::finish(const QString& failure) {
    m_loadTimer->stop();
    Navigation ended = std::move(*m_current);
    m_current.reset();
    end(ended, failure);
    startNextSoon();
}

void PageView::end(const Navigation& navigation, const QString& failure) {
    // What a held view reports is the page it holds for its caller; a navigation given up
    // behind it does not change that.
    if (!m_held) {
        m_lastLoadFailed = !failure.isEmpty();
        m_lastCertificateRefused = m_lastLoadFailed ? m_certificateRefused : QString();
    }
    if (navigation.number == m_holdAfter)
        m_held = true;
    if (!failure.isEmpty() && navigation.onFailed && !ProgramEnd::begun()) {
        // The caller hears of it from the event loop, not from inside the engine's report, and
        // before the next action of the line leaves.
        QMetaObject::invokeMethod(
            this, [report = navigation.onFailed, failure] { report(failure); },
            Qt::QueuedConnection);
    }
    if (navigation.place != 0)
        m_line->leave(navigation.place);
}
