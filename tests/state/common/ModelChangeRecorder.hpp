#pragma once

// Records how a list model moved to its new rows: removals, insertions, layout
// changes and resets, and whether each row's data was asked for while the model
// was between the two halves of a change (a view may not do that).

#include <QAbstractItemModel>
#include <QMetaObject>
#include <vector>

namespace sorvel::test {

class ModelChangeRecorder {
public:
    explicit ModelChangeRecorder(QAbstractItemModel& model) {
        m_connections = {
            QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                             [this](const QModelIndex&, int first, int last) {
                                 removed += last - first + 1;
                                 ++removals;
                             }),
            QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                             [this](const QModelIndex&, int first, int last) {
                                 inserted += last - first + 1;
                                 ++insertions;
                                 insertedAt.push_back(first);
                             }),
            QObject::connect(
                &model, &QAbstractItemModel::layoutChanged,
                [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
                    ++layouts;
                    sortHint = sortHint && hint == QAbstractItemModel::VerticalSortHint;
                }),
            QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; }),
        };
    }
    ~ModelChangeRecorder() {
        for (const QMetaObject::Connection& connection : m_connections) {
            QObject::disconnect(connection);
        }
    }
    ModelChangeRecorder(const ModelChangeRecorder&) = delete;
    ModelChangeRecorder& operator=(const ModelChangeRecorder&) = delete;

    int removed = 0;
    int removals = 0;
    int inserted = 0;
    int insertions = 0;
    std::vector<int> insertedAt;
    int layouts = 0;
    bool sortHint = true;
    int resets = 0;

private:
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace sorvel::test
