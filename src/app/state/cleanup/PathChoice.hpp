#pragma once

// The window's chooser of files and folders as the view side sees it: open while
// a choice awaits the user, the folder shown (the home folder first) and whether
// it can be listed, the ticks made so far in the order made, kept across
// folders, and the two ways out. The chooser screen binds to it and never closes
// itself: "Добавить" hands the ticks to the one who asked, "Отмена" hands none.
// The listing itself is the screen's: this object reads no folder.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <vector>

#include <app/state/cleanup/PathChoosing.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

class PathChoice : public QObject, public PathChoosing {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    // The folder on screen, as a path and as the URL a folder listing takes.
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    Q_PROPERTY(QUrl folderURL READ folderURL NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    // False for a folder that is gone or that the user may not list.
    Q_PROPERTY(bool folderReadable READ isFolderReadable NOTIFY folderChanged)
    // Why the last typed path was not opened; empty once a folder opens.
    Q_PROPERTY(QString pathError READ pathError NOTIFY pathErrorChanged)
    Q_PROPERTY(int count READ count NOTIFY ticksChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY ticksChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY ticksChanged)
    // Changes with every tick: a row's binding on it asks isTicked() again.
    Q_PROPERTY(int revision READ revision NOTIFY ticksChanged)
    Q_PROPERTY(QStringList tickedPaths READ tickedPaths NOTIFY ticksChanged)

public:
    // `home` is an absolute folder.
    explicit PathChoice(const URL& home, QObject* parent = nullptr);

    // A choice still open when another is asked for ends as cancelled first.
    void choose(std::function<void(std::vector<URL>)> done) override;

    bool isOpen() const noexcept { return static_cast<bool>(m_done); }
    QString folder() const { return m_folder; }
    QUrl folderURL() const { return QUrl::fromLocalFile(m_folder); }
    bool canGoUp() const { return m_folder != QStringLiteral("/"); }
    bool isFolderReadable() const noexcept { return m_readable; }
    QString pathError() const { return m_pathError; }
    int count() const noexcept { return static_cast<int>(m_ticks.size()); }
    QString countText() const;
    bool canAdd() const;
    int revision() const noexcept { return m_revision; }
    QStringList tickedPaths() const;

    // Shows a folder of an entry (the ticks stay); the folder's parent; the home folder.
    // A link to a folder opens under its own path.
    Q_INVOKABLE void openFolder(const QString& path);
    Q_INVOKABLE void goUp();
    Q_INVOKABLE void goHome();
    // Opens the folder a typed path names; false, with pathError set, when it is
    // no folder. Blank text does nothing.
    Q_INVOKABLE bool enterPath(const QString& typed);
    // Ticks an entry, or unticks it when ticked; a new tick goes last.
    Q_INVOKABLE void toggle(const QString& path, bool isFolder);
    Q_INVOKABLE bool isTicked(const QString& path) const { return m_ticked.contains(path); }
    // Hands the ticks over and closes; nothing without a tick.
    Q_INVOKABLE void add();
    // Hands nothing over and closes.
    Q_INVOKABLE void cancel();

signals:
    void openChanged();
    void folderChanged();
    void pathErrorChanged();
    void ticksChanged();

private:
    struct Tick {
        QString path;
        bool isFolder = false;
    };

    void finish(std::vector<URL> chosen);
    void clearTicks();
    void setFolder(QString path);
    void setPathError(QString text);

    QString m_home;
    QString m_folder;
    bool m_readable = false;
    QString m_pathError;
    std::function<void(std::vector<URL>)> m_done;
    std::vector<Tick> m_ticks;
    QSet<QString> m_ticked;
    int m_revision = 0;
};

} // namespace sorvel
