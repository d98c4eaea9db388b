// The floor of the start-up and memory figures: the least a Qt program needs to show one web
// view with one page. It prints "bench-mark shown <ns>" once the page has loaded and the window
// is exposed, then stays until it is terminated, so its memory can be read as well.
//
//   bench_minimal_webview <url> [--poll <ms> <url A> <url B>]
//
// With --poll it is also the floor of the idle cost: every <ms> it loads url A into the view and
// url B into a second view, the page loads of one polling cycle and nothing else.

#include <cstdio>

#include <QApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>

#include "BenchMark.h"
#include "ShownProbe.h"

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool polling = arguments.size() == 6 && arguments[2] == QLatin1String("--poll");
    if (arguments.size() != 2 && !polling) {
        std::fprintf(stderr, "usage: %s <url> [--poll <ms> <url A> <url B>]\n", argv[0]);
        return 2;
    }

    QWidget window;
    window.setObjectName(QStringLiteral("MinimalWindow"));
    auto* layout = new QHBoxLayout(&window);
    auto* view = new QWebEngineView;
    layout->addWidget(view);
    bool loaded = false;
    bool exposed = false;
    const auto reportWhenBoth = [&] {
        if (loaded && exposed)
            BenchMark::print("shown");
    };
    ShownProbe probe(window.objectName());
    QObject::connect(&probe, &ShownProbe::shown, view, [&] {
        exposed = true;
        reportWhenBoth();
    });
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&](bool ok) {
        if (loaded)
            return;
        if (!ok)
            BenchMark::print("failed");
        loaded = true;
        reportWhenBoth();
    });
    view->load(QUrl(arguments[1]));

    QTimer poll;
    if (polling) {
        auto* second = new QWebEngineView;
        layout->addWidget(second);
        poll.setInterval(arguments[3].toInt());
        QObject::connect(&poll, &QTimer::timeout, view, [&, second] {
            view->load(QUrl(arguments[4]));
            second->load(QUrl(arguments[5]));
        });
        poll.start();
    }
    window.resize(800, 600);
    window.show();
    return app.exec();
}
