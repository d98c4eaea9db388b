#include "XmlDocument.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "ProgramEnd.h"

#include <memory>
#include <mutex>

namespace {

constexpr int MaxRedirects = 3;
// How often a blocked load looks whether the program's end has begun.
constexpr int EndWatchMs = 20;

struct FetchResult {
    QByteArray body;
    QString error;  // empty on success
};

// Reads the whole reply into `result`, or stops it with an error once it grows past the cap.
void collect(QNetworkReply* reply, FetchResult& result) {
    result.body += reply->readAll();
    if (result.body.size() > Timeouts::XmlReplyMaxBytes) {
        result.error = QStringLiteral("Reply larger than %1 bytes").arg(Timeouts::XmlReplyMaxBytes);
        reply->abort();
    }
}

QString replyError(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return QStringLiteral("HTTP status %1").arg(status.toInt());
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    return {};
}

QNetworkRequest freshGet(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // The manager outlives the load: nothing one reply sets may travel with the next.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    return request;
}

// Runs one GET to its end in the calling thread's own event loop. Only called on the loader's
// thread, so the caller's window events stay queued.
FetchResult fetchHere(QNetworkAccessManager& manager, const QUrl& url, int timeoutMs) {
    FetchResult result;
    std::unique_ptr<QNetworkReply> reply(manager.get(freshGet(url)));
    QEventLoop loop;
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the bound is a promise in both directions.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop,
                     [&] { collect(reply.get(), result); });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The program's end may begin from a signal while the load runs: give up then.
    QTimer endWatch;
    QObject::connect(&endWatch, &QTimer::timeout, &loop, [&] {
        if (ProgramEnd::begun())
            reply->abort();
    });
    endWatch.start(EndWatchMs);
    deadline.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();
    if (timedOut)
        result.error = QStringLiteral("No reply within %1 ms").arg(timeoutMs);
    else if (result.error.isEmpty())
        result.error = replyError(reply.get());
    if (result.error.isEmpty())
        collect(reply.get(), result);
    return result;
}

// One thread with one network manager serves every load of the program. A thread and a manager
// (which starts a thread of its own) made for each load cost more than a load from a service
// on the same network, and the kept manager can reuse the service's kept-alive connections.
// Loads asked for by several threads at once run one after another.
class Loader {
public:
    static Loader& instance() {
        const std::lock_guard lock(s_mutex);
        if (!s_loader) {
            s_loader = new Loader;
            // Ends the thread while the application still exists: a thread still running
            // when the program's statics are destroyed would abort it.
            qAddPostRoutine(&Loader::end);
        }
        return *s_loader;
    }

    // Blocks the calling thread, without running its event loop, until the GET has ended or
    // the program's end has begun.
    FetchResult fetch(const QUrl& url, int timeoutMs) {
        // Shared with the loader's thread, which may finish after the caller has given up.
        struct Load {
            FetchResult result;
            QSemaphore done;
        };
        auto load = std::make_shared<Load>();
        QMetaObject::invokeMethod(
            m_context,
            [this, load, url, timeoutMs] {
                load->result = fetchHere(*m_manager, url, timeoutMs);
                load->done.release();
            },
            Qt::QueuedConnection);
        while (!load->done.tryAcquire(1, EndWatchMs)) {
            if (ProgramEnd::begun())
                return {{}, QStringLiteral("The program is ending")};
        }
        return load->result;
    }

private:
    Loader() {
        m_thread.setObjectName(QStringLiteral("XmlDocument loader"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
        // The manager must be made in the thread that uses it.
        QMetaObject::invokeMethod(
            m_context, [this] { m_manager = new QNetworkAccessManager(m_context); },
            Qt::BlockingQueuedConnection);
    }

    ~Loader() {
        m_thread.quit();
        m_thread.wait();
    }

    static void end() {
        const std::lock_guard lock(s_mutex);
        delete s_loader;
        s_loader = nullptr;
    }

    static inline std::mutex s_mutex;
    static inline Loader* s_loader = nullptr;

    QThread m_thread;
    QObject* m_context = nullptr;                // lives in m_thread
    QNetworkAccessManager* m_manager = nullptr;  // child of m_context
};

// The parser never reads external entities and refuses internal ones that expand beyond its
// limit, so a reply can neither pull in local files nor blow up in memory.
template <typename Text>
void setContentOrThrow(QDomDocument& document, const Text& text) {
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(text, false, &message, &line, &column)) {
        document.clear();
        throw XmlError(QStringLiteral("Malformed XML at line %1, column %2: %3")
                           .arg(line)
                           .arg(column)
                           .arg(message));
    }
}

}  // namespace

XmlNode XmlNode::First() const {
    if (m_node.isNull())
        throw XmlError(QStringLiteral("Node not found"));
    return XmlNode(m_node.firstChild());
}

XmlNode XmlNode::ChildNodes(const QString& name) {
    if (!m_node.isElement())
        throw XmlError(QStringLiteral("Node not found"));
    for (QDomNode child = m_node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.nodeName() == name)
            return XmlNode(child);
    }
    return XmlNode(m_node.appendChild(m_node.ownerDocument().createElement(name)));
}

QString XmlNode::Text() const {
    if (!m_node.isElement())
        throw XmlError(QStringLiteral("Node not found"));
    const QDomNode child = m_node.firstChild();
    if (child.isNull())
        return {};
    // A CDATA section is a text node to the DOM, but not a plain one.
    if (child.nodeType() != QDomNode::TextNode || !child.nextSibling().isNull())
        throw XmlError(QStringLiteral("Element does not contain a single text node"));
    return child.nodeValue();
}

XmlDocument::XmlDocument(int timeoutMs) : m_timeoutMs(timeoutMs) {}

void XmlDocument::LoadFromFile(const QString& url) {
    m_document.clear();
    const QUrl target(url, QUrl::TolerantMode);
    if (!target.isValid() ||
        (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https")))
        throw XmlError(QStringLiteral("Not a web address: %1").arg(url));
    if (ProgramEnd::begun())
        throw XmlError(QStringLiteral("The program is ending: %1 not loaded").arg(url));
    const FetchResult result = Loader::instance().fetch(target, m_timeoutMs);
    if (!result.error.isEmpty())
        throw XmlError(QStringLiteral("No reply from %1: %2").arg(url, result.error));
    parse(result.body);
}

QString XmlDocument::XML() const {
    return m_document.isNull() ? QString() : m_document.toString(-1);
}

void XmlDocument::LoadFromXML(const QString& text) {
    m_document.clear();
    parse(text);
}

XmlNode XmlDocument::DocumentElement() const {
    return XmlNode(m_document.documentElement());
}

bool XmlDocument::isEmpty() const {
    return m_document.documentElement().isNull();
}

void XmlDocument::parse(const QByteArray& body) {
    setContentOrThrow(m_document, body);
}

void XmlDocument::parse(const QString& text) {
    setContentOrThrow(m_document, text);
}
