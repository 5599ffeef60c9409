// How the rows model moves its list to a new layout without starting the view's
// delegates over: which entries stay, which go and come, and which roles of the
// ones that stay show other values now.

#include <cstdint>
#include <unordered_map>
#include <utility>

#include <app/state/cleanup/CleanupRowsModel.hpp>

namespace sorvel {

namespace {

// What an entry stands for, as far as telling it from the others goes: a row its
// report row, a warning its place, any other entry its kind and category. A new
// report's row at the same place is the same entry, repainted where its item differs.
struct CleanupEntryIdentity {
    CleanupEntryKind kind = CleanupEntryKind::row;
    CleanupCategory category = CleanupCategory::caches;
    std::uint32_t index = 0;

    bool operator==(const CleanupEntryIdentity&) const = default;
};

CleanupEntryIdentity cleanupEntryIdentity(const CleanupListEntry& entry) {
    const bool placed = entry.kind == CleanupEntryKind::row || entry.kind == CleanupEntryKind::warning;
    return {entry.kind, entry.category, placed ? entry.index : 0};
}

std::uint64_t cleanupEntryHash(const CleanupEntryIdentity& identity) {
    return ((static_cast<std::uint64_t>(identity.kind) << 40U) ^
            (static_cast<std::uint64_t>(identity.category) << 32U) ^ identity.index) *
           0x9E3779B97F4A7C15ULL;
}

// Whether two items make the same row texts, whatever their reports.
bool sameCleanupCandidate(const CleanupCandidate& a, const CleanupCandidate& b) {
    return a.id == b.id && a.url == b.url && a.name == b.name && a.category == b.category &&
           a.ownerBundleIdentifier == b.ownerBundleIdentifier && a.ownerName == b.ownerName &&
           a.size == b.size && a.modifiedAt == b.modifiedAt && a.recreationNote == b.recreationNote &&
           a.containsPersonalData == b.containsPersonalData && a.eligibility == b.eligibility &&
           a.decisionReason == b.decisionReason && a.sizeIsPartial == b.sizeIsPartial;
}

// Consecutive [first, last] runs of the positions where `marked` holds.
std::vector<std::pair<int, int>> cleanupEntryRuns(const std::vector<bool>& marked) {
    std::vector<std::pair<int, int>> runs;
    for (std::size_t position = 0; position < marked.size(); ++position) {
        if (!marked[position]) {
            continue;
        }
        const int at = static_cast<int>(position);
        if (!runs.empty() && runs.back().second == at - 1) {
            runs.back().second = at;
        } else {
            runs.emplace_back(at, at);
        }
    }
    return runs;
}

} // namespace

// The entries that stay, as pairs of their old and new positions, both rising.
struct CleanupRowsModel::Update {
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    std::vector<std::pair<int, int>> removals;  // old positions
    std::vector<std::pair<int, int>> additions; // new positions
    bool reset = false;
};

CleanupRowsModel::Update CleanupRowsModel::planUpdate(const std::vector<CleanupListEntry>& entries,
                                                      const JudgedCleanupReport* judged) const {
    Update update;
    if (m_entries.empty() || entries.empty() || judged == nullptr || !m_judged) {
        update.removals = cleanupEntryRuns(std::vector<bool>(m_entries.size(), true));
        update.additions = cleanupEntryRuns(std::vector<bool>(entries.size(), true));
        return update;
    }
    std::unordered_map<std::uint64_t, std::size_t> placeOf;
    placeOf.reserve(entries.size());
    for (std::size_t position = 0; position < entries.size(); ++position) {
        placeOf.try_emplace(cleanupEntryHash(cleanupEntryIdentity(entries[position])), position);
    }
    std::vector<bool> removed(m_entries.size(), true);
    std::vector<bool> added(entries.size(), true);
    // The entries kept in their order: one that came before another kept one goes
    // and comes again.
    std::size_t next = 0;
    for (std::size_t position = 0; position < m_entries.size(); ++position) {
        const CleanupEntryIdentity was = cleanupEntryIdentity(m_entries[position]);
        const auto found = placeOf.find(cleanupEntryHash(was));
        if (found == placeOf.end() || found->second < next ||
            cleanupEntryIdentity(entries[found->second]) != was) {
            continue;
        }
        update.kept.emplace_back(position, found->second);
        removed[position] = false;
        added[found->second] = false;
        next = found->second + 1;
    }
    update.removals = cleanupEntryRuns(removed);
    update.additions = cleanupEntryRuns(added);
    update.reset = update.kept.empty() || update.removals.size() + update.additions.size() > maximumRuns;
    return update;
}

QList<int> CleanupRowsModel::movedRoles(const View& before, const CleanupListEntry& was, const View& after,
                                        const CleanupListEntry& now) const {
    if (was.kind == CleanupEntryKind::row && now.kind == CleanupEntryKind::row) {
        // Most rows stay as they were: their texts are compared only when what they
        // are made of moved.
        if (was.divider == now.divider && was.category == now.category &&
            before.judged.availability[was.index] == after.judged.availability[now.index] &&
            selectedIn(before.judged, was.index) == selectedIn(after.judged, now.index) &&
            ((before.judged.report == after.judged.report && was.index == now.index) ||
             sameCleanupCandidate(before.judged.report->items()[was.index],
                                  after.judged.report->items()[now.index]))) {
            return {};
        }
    } else if (was.kind == CleanupEntryKind::header && now.kind == CleanupEntryKind::header) {
        // A header's face counts and measures its category's rows: rather than that
        // twice over, every role it shows is repainted when any of its inputs moved,
        // and the view asks again only for the headers it shows.
        const auto category = static_cast<std::size_t>(now.category);
        if (&before.judged == &after.judged && before.options.filter == after.options.filter &&
            before.options.exactFiles == after.options.exactFiles &&
            before.options.expanded[category] == after.options.expanded[category]) {
            return {};
        }
        return {sizeRole,  boxSymbolRole, boxToneRole,    boxEnabledRole, boxLabelRole,   boxValueRole,
                titleRole, detailRole,    detailToneRole, chevronRole,    expandLabelRole};
    }
    const std::vector<QVariant> old = valuesOf(before, was);
    const std::vector<QVariant> current = valuesOf(after, now);
    QList<int> roles;
    for (std::size_t at = 0; at < old.size(); ++at) {
        if (old[at] != current[at]) {
            roles.append(firstRole + static_cast<int>(at));
        }
    }
    return roles;
}

void CleanupRowsModel::resetTo(std::optional<JudgedCleanupReport>* next,
                               std::vector<CleanupListEntry> entries) {
    const bool countMoves = entries.size() != m_entries.size();
    beginResetModel();
    if (next != nullptr) {
        m_judged = std::move(*next);
    }
    m_entries = std::move(entries);
    m_shown = {m_filter, m_exactFiles, m_expanded};
    m_sectionFaces = {};
    m_rowFace.reset();
    endResetModel();
    if (countMoves) {
        emit countChanged();
    }
}

void CleanupRowsModel::moveTo(std::optional<JudgedCleanupReport>* next) {
    const LayoutOptions options{m_filter, m_exactFiles, m_expanded};
    const std::optional<JudgedCleanupReport>& target = next != nullptr ? *next : m_judged;
    std::vector<CleanupListEntry> entries =
        target ? layoutOf(*target, options) : std::vector<CleanupListEntry>{};
    // A list still being listed shows none of its entries: it starts over.
    const bool wasListed = listed();
    if (!wasListed) {
        dropListing();
    }
    const Update update = planUpdate(entries, target ? &*target : nullptr);
    if (m_listsInTurns && (m_entries.empty() || update.reset) && entries.size() > entriesPerTurn) {
        listInTurns(next, std::move(entries));
        return;
    }
    if (!wasListed) {
        emit listedChanged();
    }
    if (update.reset) {
        resetTo(next, std::move(entries));
        return;
    }
    // What each kept entry shows now against what it showed, before anything moves.
    std::vector<QList<int>> moved;
    moved.reserve(update.kept.size());
    for (const auto& [was, now] : update.kept) {
        moved.push_back(movedRoles({*m_judged, m_shown}, m_entries[was], {*target, options}, entries[now]));
    }
    const std::size_t before = m_entries.size();

    // The entries gone, from the last run, while the old report still answers for them.
    for (auto run = update.removals.rbegin(); run != update.removals.rend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        m_entries.erase(m_entries.begin() + run->first, m_entries.begin() + run->second + 1);
        endRemoveRows();
    }
    // The kept entries as the new layout names them.
    if (next != nullptr) {
        m_judged = std::move(*next);
    }
    m_shown = options;
    m_sectionFaces = {};
    m_rowFace.reset();
    for (std::size_t kept = 0; kept < update.kept.size(); ++kept) {
        m_entries[kept] = entries[update.kept[kept].second];
    }
    // The new ones, from the first run: each run's place is its place in the new layout.
    for (const auto& [first, last] : update.additions) {
        beginInsertRows({}, first, last);
        m_entries.insert(m_entries.begin() + first, entries.begin() + first, entries.begin() + last + 1);
        endInsertRows();
    }
    // The kept entries whose values moved, in runs of the same roles.
    for (std::size_t kept = 0; kept < update.kept.size();) {
        std::size_t end = kept + 1;
        while (end < update.kept.size() && moved[end] == moved[kept] &&
               update.kept[end].second == update.kept[end - 1].second + 1) {
            ++end;
        }
        if (!moved[kept].isEmpty()) {
            emit dataChanged(index(static_cast<int>(update.kept[kept].second)),
                             index(static_cast<int>(update.kept[end - 1].second)), moved[kept]);
        }
        kept = end;
    }
    if (m_entries.size() != before) {
        emit countChanged();
    }
    if (!update.removals.empty() || !update.additions.empty()) {
        emit entriesMoved();
    }
}

} // namespace sorvel
