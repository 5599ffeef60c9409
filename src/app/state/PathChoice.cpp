/*
 * Holds one pending request for files or folders, with the stored callback itself as the open
 * state: a choice is open while m_done holds a callable. The ticks are kept twice, in a vector for
 * their order and folder flag and in a set for quick lookup, so both must change together. add()
 * and cancel() both end in finish(), which empties this state before it answers the one who asked.
 */
#include <algorithm>
#include <utility>

#include <app/presentation/PathChooserPresentation.hpp>
#include <app/state/PathChoice.hpp>
#include <app/state/QtStrings.hpp>

namespace sorvel {

PathChoice::PathChoice(const URL& home, QObject* parent)
    : QObject(parent), m_home(QUrl::fromLocalFile(QString::fromStdString(home.path()))) {
}

void PathChoice::choose(std::function<void(std::vector<URL>)> done) {
    if (m_done) {
        finish({});
    }
    clearTicks();
    m_done = std::move(done);
    emit openChanged();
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
    // remove() tells whether the path was ticked, so one call both tests and unticks: /a, /b, then
    // /a again leaves /b alone.
    if (m_ticked.remove(path)) {
        std::erase_if(m_ticks, [&](const Tick& tick) { return tick.path == path; });
    } else {
        m_ticked.insert(path);
        m_ticks.push_back({path, isFolder});
    }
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
    auto done = std::exchange(m_done, nullptr);
    clearTicks();
    emit openChanged();
    done(std::move(chosen));
}

void PathChoice::clearTicks() {
    // With no ticks there is nothing for bindings to read again, so the revision stays.
    if (m_ticks.empty()) {
        return;
    }
    m_ticks.clear();
    m_ticked.clear();
    ++m_revision;
    emit ticksChanged();
}

} // namespace sorvel
