#pragma once

// Whether the application is the active one, as the screens that sample or re-check
// only while the user looks at them need to know. The program entry follows the GUI
// application's state changes; a test sets it by hand. Starts active.

#include <QObject>

namespace sorvel {

class ApplicationActivity final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit ApplicationActivity(QObject* parent = nullptr) : QObject(parent) {}

    bool active() const noexcept { return m_active; }
    // Announced only when it changes: a listener acts on the edge.
    void setActive(bool active) {
        if (active == m_active) {
            return;
        }
        m_active = active;
        emit activeChanged();
    }

signals:
    void activeChanged();

private:
    bool m_active = true;
};

} // namespace sorvel
