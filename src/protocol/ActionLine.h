#pragma once

#include <set>

#include <QObject>

// The operator's actions leave one at a time, in the order they were made, whatever view
// carries each: the service judges an action by what it did with the one before (a message to a
// visitor not yet answered is refused, a hold after a close finds no session), so two views
// must never overtake each other. Every action takes a place when it is issued and leaves the
// line when its page has arrived or it has failed; an action is handed to its view only when
// every place before its own has left. Polls take no place.
class ActionLine : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    quint64 join();
    // True once every place issued before `place` has left the line.
    bool isTurnOf(quint64 place) const;
    void leave(quint64 place);

signals:
    // A place has left: the view holding the next action may hand it over.
    void moved();

private:
    quint64 m_issued = 0;
    std::set<quint64> m_open;
};
