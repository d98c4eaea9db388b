#pragma once

#include <stdexcept>

#include <QList>
#include <QUrl>

#include "Desktop.h"

// Records the addresses handed to the desktop's browser; with a failure set, raises it
// instead, as an error that no step of the program handles.
class FakeDesktop : public Desktop {
public:
    void openUrl(const QUrl& url) override {
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        opened << url;
    }
    QList<QUrl> opened;
    QString failure;
};
