/*
 * Serves a fixed set of rows in which the row number is also the position of the category in
 * EnumCases, so the faces given to assign() must follow that order. assign() compares them with
 * the stored ones and announces just the differences, and data() and shownFaces() read the stored
 * faces together with the category's constant title and symbol. Rows are not inserted or removed;
 * a hidden category only has its shown flag cleared.
 */
#include <QVariantMap>
#include <algorithm>

#include <app/presentation/cleanup/CleanupListPresentation.hpp>
#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/state/cleanup/CleanupColumnRows.hpp>
#include <app/state/common/QtStrings.hpp>

namespace sorvel {

bool CleanupColumnRows::assign(const CleanupColumnFaces& faces) {
    bool moved = false;
    for (std::size_t row = 0; row < faces.size(); ++row) {
        const CleanupColumnFace& old = m_faces[row];
        const CleanupColumnFace& face = faces[row];
        QList<int> roles;
        if (old.shown != face.shown) {
            roles.append(shownRole);
        }
        if (old.size != face.size) {
            roles.append(sizeRole);
        }
        if (old.selected != face.selected) {
            roles.append(selectedRole);
        }
        if (roles.isEmpty()) {
            continue;
        }
        // Stored before the signal, because a view may call data() from within dataChanged and
        // must get the new values.
        m_faces[row] = face;
        moved = true;
        const QModelIndex changed = index(static_cast<int>(row));
        emit dataChanged(changed, changed, roles);
    }
    // Counted over the whole column after the loop: if one category appears and another goes, the
    // count is the same and no signal is sent.
    const auto shown = static_cast<int>(std::ranges::count(m_faces, true, &CleanupColumnFace::shown));
    if (shown != m_shownCount) {
        m_shownCount = shown;
        emit shownCountChanged();
    }
    return moved;
}

QVariantList CleanupColumnRows::shownFaces() const {
    QVariantList faces;
    for (std::size_t row = 0; row < m_faces.size(); ++row) {
        if (!m_faces[row].shown) {
            continue;
        }
        const CleanupCategory category = EnumCases<CleanupCategory>::all[row];
        faces.append(QVariantMap{{"category", static_cast<int>(category)},
                                 {"title", qString(title(category))},
                                 {"symbol", qString(categorySymbol(category))},
                                 {"size", m_faces[row].size},
                                 {"selected", m_faces[row].selected}});
    }
    return faces;
}

int CleanupColumnRows::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children, so a valid parent gives zero.
    return parent.isValid() ? 0 : static_cast<int>(m_faces.size());
}

QVariant CleanupColumnRows::data(const QModelIndex& index, int role) const {
    // Also turns away indexes past the last row, which would otherwise read beyond the arrays
    // below.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const CleanupCategory category = EnumCases<CleanupCategory>::all[row];
    const CleanupColumnFace& face = m_faces[row];
    switch (role) {
    case categoryRole:
        return static_cast<int>(category);
    case titleRole:
        return qString(title(category));
    case symbolRole:
        return qString(categorySymbol(category));
    case sizeRole:
        return face.size;
    case selectedRole:
        return face.selected;
    case shownRole:
        return face.shown;
    default:
        return {};
    }
}

QHash<int, QByteArray> CleanupColumnRows::roleNames() const {
    return {{categoryRole, "category"}, {titleRole, "title"},       {symbolRole, "symbol"},
            {sizeRole, "size"},         {selectedRole, "selected"}, {shownRole, "shown"}};
}

} // namespace sorvel
