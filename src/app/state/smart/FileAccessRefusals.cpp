/*
 * Keeps one shared list of refused places and exposes it as a row model, a count and a short list
 * of first paths. The list comes either from setPaths or from the workspace's report for the
 * chosen mode, which follow() looks up again whenever the workspace, the mode or that mode's
 * report changes. Both ways end in FileAccessRefusals::reset, the single place where the rows are
 * replaced and countChanged is emitted. Lists are compared by pointer, not by content.
 */
#include <utility>

#include <app/state/common/QtStrings.hpp>
#include <app/state/smart/FileAccessRefusals.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

FileAccessRefusals::FileAccessRefusals(QObject* parent) : QObject(parent) {
}

// Disconnecting first keeps a later report of the old workspace from replacing the given places.
// The mode is left as it was, so setting a workspace again resumes with it.
void FileAccessRefusals::setPaths(std::shared_ptr<const std::vector<URL>> paths) {
    if (m_workspace) {
        disconnect(m_reportConnection);
        m_workspace = nullptr;
        emit workspaceChanged();
    }
    reset(std::move(paths));
}

QObject* FileAccessRefusals::workspaceObject() const {
    return m_workspace.data();
}

void FileAccessRefusals::setWorkspace(QObject* workspace) {
    // An object of another type casts to null and so ends the following, as passing null does.
    auto* state = qobject_cast<WorkspaceState*>(workspace);
    if (state == m_workspace) {
        return;
    }
    disconnect(m_reportConnection);
    m_workspace = state;
    if (state) {
        m_reportConnection =
            connect(state, &WorkspaceState::reportChanged, this, [this](CleanupScanMode mode) {
                if (static_cast<int>(mode) == m_mode) {
                    follow();
                }
            });
    }
    emit workspaceChanged();
    follow();
}

void FileAccessRefusals::setMode(int mode) {
    if (mode == m_mode) {
        return;
    }
    m_mode = mode;
    emit modeChanged();
    follow();
}

void FileAccessRefusals::follow() {
    const auto& modes = EnumCases<CleanupScanMode>::all;
    const WorkspaceState* const workspace = m_workspace.data();
    // The mode is an index into the enum's cases: with two cases, 0 and 1 pass, while -1 and 2
    // clear the list.
    if (workspace == nullptr || m_mode < 0 || static_cast<std::size_t>(m_mode) >= modes.size()) {
        reset(nullptr);
        return;
    }
    SharedCleanupReport report = workspace->report(modes[static_cast<std::size_t>(m_mode)]);
    if (!report) {
        reset(nullptr);
        return;
    }
    // The report's own list, kept alive with the report.
    const std::vector<URL>* const places = &report->report().accessDeniedPaths;
    // The aliasing constructor points at the list but owns the whole report, so the rows keep the
    // report alive. The address was taken beforehand because report is moved from here.
    reset(std::shared_ptr<const std::vector<URL>>(std::move(report), places));
}

void FileAccessRefusals::reset(std::shared_ptr<const std::vector<URL>> paths) {
    // An empty list becomes null, so having no places takes one form and going from one empty
    // report to another emits nothing.
    if (paths && paths->empty()) {
        paths = nullptr;
    }
    if (paths == m_rows.paths()) {
        return;
    }
    m_rows.reset(std::move(paths));
    emit countChanged();
}

QStringList FileAccessRefusals::shownPaths() const {
    QStringList paths;
    if (const auto& places = m_rows.paths()) {
        for (std::size_t index = 0; index < places->size() && index < shownPlaces; ++index) {
            paths << qString((*places)[index].path());
        }
    }
    return paths;
}

void FileAccessRefusalRows::reset(std::shared_ptr<const std::vector<URL>> paths) {
    beginResetModel();
    m_paths = std::move(paths);
    endResetModel();
}

int FileAccessRefusalRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_paths ? 0 : static_cast<int>(m_paths->size());
}

QVariant FileAccessRefusalRows::data(const QModelIndex& index, int role) const {
    if (role != pathRole || !index.isValid() || index.row() >= rowCount()) {
        // A row past the end, or any row while there is no list, gives an empty value, since
        // rowCount() is 0 without a list.
        return {};
    }
    return qString((*m_paths)[static_cast<std::size_t>(index.row())].path());
}

QHash<int, QByteArray> FileAccessRefusalRows::roleNames() const {
    return {{pathRole, QByteArrayLiteral("path")}};
}

} // namespace sorvel
