/*
 * Holds one open choice of files and folders: choose() stores the callback that marks it as open,
 * the navigation calls move the shown folder through setFolder(), and toggle() collects ticks that
 * outlast those moves. add() and cancel() both end in finish(), which clears the state and then
 * answers the callback. The ticks live in a vector for their order and in a set for quick lookup,
 * and the two must change together.
 */
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <utility>

#include <app/presentation/cleanup/PathChooserPresentation.hpp>
#include <app/state/cleanup/PathChoice.hpp>
#include <app/state/common/QtStrings.hpp>

namespace sorvel {

namespace {

// Follows links, as the listing does.
bool isFolder(const QString& path) {
    return QFileInfo(path).isDir();
}

bool canList(const QString& path) {
    const QFileInfo info(path);
    // Listing a directory takes read permission, and reaching its entries takes execute permission
    // as well.
    return info.isDir() && info.isReadable() && info.isExecutable();
}

} // namespace

// The initializers build on one another in the order the members are declared, home, folder,
// readable, so that order must stay. Cleaning drops a trailing slash: "/home/user/" becomes
// "/home/user".
PathChoice::PathChoice(const URL& home, QObject* parent)
    : QObject(parent), m_home(QDir::cleanPath(qString(home.path()))), m_folder(m_home),
      m_readable(canList(m_home)) {
}

void PathChoice::choose(std::function<void(std::vector<URL>)> done) {
    if (m_done) {
        finish({});
    }
    clearTicks();
    // Set before the callback is stored and openChanged is emitted, so the chooser opens already
    // on the home folder.
    setFolder(m_home);
    m_done = std::move(done);
    emit openChanged();
}

void PathChoice::openFolder(const QString& path) {
    // A relative path would be resolved against the process's working directory, so it is ignored.
    if (path.startsWith(u'/') && isFolder(path)) {
        setFolder(QDir::cleanPath(path));
    }
}

void PathChoice::goUp() {
    if (canGoUp()) {
        // The parent is cut from the text: "/home/user" gives "/home". It may be unreadable, which
        // setFolder() records.
        setFolder(QFileInfo(m_folder).path());
    }
}

void PathChoice::goHome() {
    setFolder(m_home);
}

bool PathChoice::enterPath(const QString& typed) {
    const auto path = PathChooserPresentation::enteredPath(utf8(typed), utf8(m_home), utf8(m_folder));
    if (!path) {
        return false;
    }
    const QString folder = qString(*path);
    if (!isFolder(folder)) {
        // The folder on screen stays as it was; only the error changes.
        setPathError(qString(PathChooserPresentation::missingFolderText(*path)));
        return false;
    }
    setFolder(folder);
    return true;
}

// Asked again on every showing: a folder may have gone or changed its mode since.
void PathChoice::setFolder(QString path) {
    const bool readable = canList(path);
    setPathError({});
    // Also signals when the folder is the same but its readability has changed.
    if (path != m_folder || readable != m_readable) {
        m_folder = std::move(path);
        m_readable = readable;
        emit folderChanged();
    }
}

void PathChoice::setPathError(QString text) {
    if (text != m_pathError) {
        m_pathError = std::move(text);
        emit pathErrorChanged();
    }
}

QString PathChoice::countText() const {
    return qString(PathChooserPresentation::chosenCountText(m_ticks.size()));
}

bool PathChoice::canAdd() const {
    return isOpen() && PathChooserPresentation::canAdd(m_ticks.size());
}

QStringList PathChoice::tickedPaths() const {
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(m_ticks.size()));
    for (const Tick& tick : m_ticks) {
        paths.append(tick.path);
    }
    return paths;
}

void PathChoice::toggle(const QString& path, bool isFolder) {
    if (!isOpen() || !path.startsWith(u'/')) {
        return;
    }
    // The removal itself tells whether the path was ticked. Unticking b in a, b, c leaves a, c;
    // ticking it again gives a, c, b.
    if (m_ticked.remove(path)) {
        std::erase_if(m_ticks, [&](const Tick& tick) { return tick.path == path; });
    } else {
        m_ticked.insert(path);
        m_ticks.push_back({path, isFolder});
    }
    // Raised before the signal, so bindings that read it there see a new value.
    ++m_revision;
    emit ticksChanged();
}

void PathChoice::add() {
    if (!canAdd()) {
        return;
    }
    std::vector<URL> chosen;
    chosen.reserve(m_ticks.size());
    for (const Tick& tick : m_ticks) {
        chosen.push_back(URL::fileURL(utf8(tick.path), tick.isFolder));
    }
    finish(std::move(chosen));
}

void PathChoice::cancel() {
    if (isOpen()) {
        finish({});
    }
}

// Closed and cleared before the answer, so that the one who asked may ask again.
void PathChoice::finish(std::vector<URL> chosen) {
    // Callers make sure a choice is open, as calling an empty std::function throws.
    auto done = std::exchange(m_done, nullptr);
    clearTicks();
    emit openChanged();
    done(std::move(chosen));
}

void PathChoice::clearTicks() {
    if (m_ticks.empty()) {
        return;
    }
    m_ticks.clear();
    m_ticked.clear();
    ++m_revision;
    emit ticksChanged();
}

} // namespace sorvel
