#pragma once

// The places a scan was refused, as the file-access strip lists them: one row per
// place, in the report's order, its path read only when a row asks. The list is the
// report's own (kept alive, never copied), so that a report of 100,000 refusals
// costs nothing until it scrolls into view. Either it follows a mode's report of the
// workspace view model, or it is given its places.

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

class WorkspaceState;

// The rows: one role, `path`.
class FileAccessRefusalRows final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { pathRole = Qt::UserRole + 1 };

    explicit FileAccessRefusalRows(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    const std::shared_ptr<const std::vector<URL>>& paths() const noexcept { return m_paths; }
    void reset(std::shared_ptr<const std::vector<URL>> paths);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::shared_ptr<const std::vector<URL>> m_paths;
};

// Not final: QML makes its own through a subclass.
class FileAccessRefusals : public QObject {
    Q_OBJECT
    // The workspace view model and the mode whose report is followed; -1: none.
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspace NOTIFY workspaceChanged)
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The first places, the ones the file manager is asked to show.
    Q_PROPERTY(QStringList shownPaths READ shownPaths NOTIFY countChanged)
    // The list model of the places.
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)

public:
    static constexpr int shownPlaces = 3;

    explicit FileAccessRefusals(QObject* parent = nullptr);

    // Given places; the report is no longer followed.
    void setPaths(std::shared_ptr<const std::vector<URL>> paths);

    QObject* workspaceObject() const;
    void setWorkspace(QObject* workspace);
    int mode() const noexcept { return m_mode; }
    void setMode(int mode);
    int count() const noexcept { return m_rows.rowCount(); }
    QStringList shownPaths() const;
    const FileAccessRefusalRows& rows() const noexcept { return m_rows; }
    QObject* rowsObject() { return &m_rows; }

signals:
    void workspaceChanged();
    void modeChanged();
    void countChanged();

private:
    void follow();
    void reset(std::shared_ptr<const std::vector<URL>> paths);

    QPointer<WorkspaceState> m_workspace;
    QMetaObject::Connection m_reportConnection;
    int m_mode = -1;
    FileAccessRefusalRows m_rows;
};

} // namespace sorvel
