#pragma once

// The window's chooser of files and folders as the view side sees it: open while
// a choice awaits the user, the ticks made so far in the order made, kept across
// folders, and the two ways out. The chooser screen binds to it and never closes
// itself: "Добавить" hands the ticks to the one who asked, "Отмена" hands none.

#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <vector>

#include <app/state/PathChoosing.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

class PathChoice : public QObject, public PathChoosing {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    // The folder the chooser shows first and its home button returns to.
    Q_PROPERTY(QUrl home READ homeFolder CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY ticksChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY ticksChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY ticksChanged)
    // Changes with every tick: a row's binding on it asks isTicked() again.
    Q_PROPERTY(int revision READ revision NOTIFY ticksChanged)
    Q_PROPERTY(QStringList tickedPaths READ tickedPaths NOTIFY ticksChanged)

public:
    explicit PathChoice(const URL& home, QObject* parent = nullptr);

    // A choice still open when another is asked for ends as cancelled first.
    void choose(std::function<void(std::vector<URL>)> done) override;

    bool isOpen() const noexcept { return static_cast<bool>(m_done); }
    QUrl homeFolder() const { return m_home; }
    int count() const noexcept { return static_cast<int>(m_ticks.size()); }
    QString countText() const;
    bool canAdd() const;
    int revision() const noexcept { return m_revision; }
    QStringList tickedPaths() const;

    // Ticks an entry, or unticks it when ticked; a new tick goes last.
    Q_INVOKABLE void toggle(const QString& path, bool isFolder);
    Q_INVOKABLE bool isTicked(const QString& path) const { return m_ticked.contains(path); }
    // Hands the ticks over and closes; nothing without a tick.
    Q_INVOKABLE void add();
    // Hands nothing over and closes.
    Q_INVOKABLE void cancel();

signals:
    void openChanged();
    void ticksChanged();

private:
    struct Tick {
        QString path;
        bool isFolder = false;
    };

    void finish(std::vector<URL> chosen);
    void clearTicks();

    QUrl m_home;
    std::function<void(std::vector<URL>)> m_done;
    std::vector<Tick> m_ticks;
    QSet<QString> m_ticked;
    int m_revision = 0;
};

} // namespace sorvel
