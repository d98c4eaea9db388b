// The floor of the start-up and memory figures: the least a Qt program needs to show one web
// view with one page. It prints "bench-mark shown <ns>" once the page has loaded and the window
// is exposed, then stays until it is terminated, so its memory can be read as well.
//
//   bench_minimal_webview <url>

#include <cstdio>

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include "BenchMark.h"
#include "ShownProbe.h"

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <url>\n", argv[0]);
        return 2;
    }

    QWebEngineView view;
    view.setObjectName(QStringLiteral("MinimalView"));
    bool loaded = false;
    bool exposed = false;
    const auto reportWhenBoth = [&] {
        if (loaded && exposed)
            BenchMark::print("shown");
    };
    ShownProbe probe(view.objectName());
    QObject::connect(&probe, &ShownProbe::shown, &view, [&] {
        exposed = true;
        reportWhenBoth();
    });
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&](bool ok) {
        if (loaded)
            return;
        if (!ok)
            BenchMark::print("failed");
        loaded = true;
        reportWhenBoth();
    });
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.resize(800, 600);
    view.show();
    return app.exec();
}
