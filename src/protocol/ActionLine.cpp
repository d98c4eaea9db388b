/*
 * Places are numbered from 1 upward; the lowest place still open has its turn.
 */
#include "ActionLine.h"

quint64 ActionLine::join() {
    m_open.insert(++m_issued);
    return m_issued;
}

bool ActionLine::isTurnOf(quint64 place) const {
    return !m_open.empty() && *m_open.begin() == place;
}

void ActionLine::leave(quint64 place) {
    if (m_open.erase(place) > 0)
        emit moved();
}
