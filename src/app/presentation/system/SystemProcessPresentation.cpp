/*
 * Turns a snapshot of process records into the ordered rows of a table, finds the selected process
 * in a later snapshot and words its figures. Filtering and sorting work on positions in the
 * caller's records, so the records are neither moved nor copied until a caller asks for the rows
 * themselves. A position is therefore meaningful only together with the span it was computed from.
 * Each sort order falls back to the process id, and the sorts are stable, so the same input gives
 * the same rows.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <utility>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/system/SystemProcessPresentation.hpp>
#include <app/presentation/system/SystemStatusPresentation.hpp>

namespace sorvel {

namespace {

// Besides a missing figure this rejects NaN and infinity. NaN compares false with everything, so
// letting it into the sort would break the consistent ordering that std::stable_sort requires.
bool validCPU(const WorkspaceProcessRecord& record) {
    return record.cpuPercent && std::isfinite(*record.cpuPercent);
}

// Matches the query anywhere in the decimal digits: "12" finds both 412 and 1200.
bool idContains(std::int32_t id, std::string_view query) {
    // The longest 32-bit value, -2147483648, takes 11 characters, so the conversion cannot run out
    // of room. std::to_chars writes no terminator, which is why the view's length comes from the
    // returned end.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    return std::string_view(digits, static_cast<std::size_t>(end - digits)).find(query) !=
           std::string_view::npos;
}

// Whether a comes before b by CPU share, largest first; the valid before the rest.
// Nullopt when the two tie.
std::optional<bool> cpuOrder(const WorkspaceProcessRecord& a, const WorkspaceProcessRecord& b) {
    const bool aValid = validCPU(a);
    const bool bValid = validCPU(b);
    if (aValid != bValid) {
        return aValid;
    }
    // Past the check above both figures are valid or both are not, so testing one side is enough
    // to read the two.
    if (aValid && *a.cpuPercent != *b.cpuPercent) {
        return *a.cpuPercent > *b.cpuPercent;
    }
    return std::nullopt;
}

// Same shape as cpuOrder: a record with a figure precedes one without, larger figures come first,
// and nullopt leaves the tie to the caller.
std::optional<bool> memoryOrder(const WorkspaceProcessRecord& a, const WorkspaceProcessRecord& b) {
    if (a.memoryBytes.has_value() != b.memoryBytes.has_value()) {
        return a.memoryBytes.has_value();
    }
    if (a.memoryBytes && *a.memoryBytes != *b.memoryBytes) {
        return *a.memoryBytes > *b.memoryBytes;
    }
    return std::nullopt;
}

// The rank of every row's name in the collator's order, equal names of the
// collator equal ranks: the distinct names are sorted once, so a list where many
// processes share a name costs few comparisons.
std::vector<std::size_t> nameRanks(std::span<const WorkspaceProcessRecord> records,
                                   const std::vector<std::size_t>& rows, const LocalizedCollator& collator) {
    // The keys are views into the records' own strings, so the records must stay unchanged while
    // this function runs.
    std::unordered_map<std::string_view, std::size_t> distinct;
    std::vector<std::string_view> names;
    for (const std::size_t row : rows) {
        // Only the first occurrence of a name inserts, and the value stored is the index that name
        // is about to take in `names`.
        if (distinct.try_emplace(records[row].name, names.size()).second) {
            names.push_back(records[row].name);
        }
    }
    std::vector<std::size_t> order(names.size());
    for (std::size_t index = 0; index < order.size(); ++index) {
        order[index] = index;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return collator.compare(names[a], names[b]) < 0; });
    std::vector<std::size_t> rankOfName(names.size());
    std::size_t rank = 0;
    for (std::size_t position = 0; position < order.size(); ++position) {
        // Neighbours that the collator finds equal share a rank. With case ignored, the names b,
        // A, a sort as A, a, b and get the ranks 1, 0, 0 in their original order.
        if (position > 0 && collator.compare(names[order[position - 1]], names[order[position]]) != 0) {
            ++rank;
        }
        rankOfName[order[position]] = rank;
    }
    // Sized by records rather than rows, so that a record's position indexes it directly; entries
    // of filtered-out records stay 0 and are not read.
    std::vector<std::size_t> ranks(records.size());
    for (const std::size_t row : rows) {
        ranks[row] = rankOfName[distinct.at(records[row].name)];
    }
    return ranks;
}

} // namespace

std::string_view rawValue(SystemProcessSort sort) {
    switch (sort) {
    case SystemProcessSort::cpu:
        return "cpu";
    case SystemProcessSort::memory:
        return "memory";
    case SystemProcessSort::name:
        return "name";
    }
    // Reaching this is undefined behaviour, so a new enumerator needs its own case here and in the
    // other switches over this type.
    std::unreachable();
}

std::string_view title(SystemProcessSort sort) {
    switch (sort) {
    case SystemProcessSort::cpu:
        return "CPU";
    case SystemProcessSort::memory:
        return "Память";
    case SystemProcessSort::name:
        return "Имя";
    }
    std::unreachable();
}

SystemProcessIdentity identity(const WorkspaceProcessRecord& record) {
    return {record.id, record.startTime};
}

const LocalizedCollator& processNameCollator() {
    // The locale is read once, on the first call; the language initialises a local static once
    // even when threads race to it.
    static const LocalizedCollator collator(
        LocalizedCollator::environmentLocale(),
        LocalizedCollator::Options{.strength = LocalizedCollator::Strength::secondary, .numeric = true});
    return collator;
}

namespace SystemMonitorPresentation {

std::vector<std::size_t> processOrder(std::span<const WorkspaceProcessRecord> records,
                                      std::span<const std::string> foldedNames, const SearchQuery& query,
                                      SystemProcessSort sort, const LocalizedCollator& collator,
                                      std::span<const std::string> sortKeys) {
    std::vector<std::size_t> rows;
    rows.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) {
        // The folded name is read only when the query does not match everything; `foldedNames`
        // must then cover every record.
        if (query.matchesAll() || query.matchesFolded(foldedNames[index]) ||
            idContains(records[index].id, query.trimmed())) {
            rows.push_back(index);
        }
    }
    const auto byID = [&](std::size_t a, std::size_t b) {
        return records[a].id < records[b].id;
    };
    switch (sort) {
    case SystemProcessSort::cpu:
        std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
            // Records with ids 20 and 7 at 3.4 % and id 1 without a figure come out as 7, 20, 1.
            return cpuOrder(records[a], records[b]).value_or(byID(a, b));
        });
        break;
    case SystemProcessSort::memory:
        std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
            return memoryOrder(records[a], records[b]).value_or(byID(a, b));
        });
        break;
    case SystemProcessSort::name: {
        // The keys are indexed by record position, not by row, so a non-empty span must cover all
        // the records.
        if (!sortKeys.empty()) {
            // Keys equal exactly when the collator finds the names equal.
            std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
                const int order = sortKeys[a].compare(sortKeys[b]);
                return order != 0 ? order < 0 : byID(a, b);
            });
            break;
        }
        // Ranked after filtering, so the collator compares only names that matched.
        const std::vector<std::size_t> ranks = nameRanks(records, rows, collator);
        std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
            return ranks[a] != ranks[b] ? ranks[a] < ranks[b] : byID(a, b);
        });
        break;
    }
    }
    return rows;
}

std::vector<WorkspaceProcessRecord> processes(std::span<const WorkspaceProcessRecord> records,
                                              std::string_view query, SystemProcessSort sort) {
    std::vector<std::string> folded;
    folded.reserve(records.size());
    for (const WorkspaceProcessRecord& record : records) {
        folded.push_back(foldedText(record.name));
    }
    std::vector<WorkspaceProcessRecord> rows;
    // The temporary SearchQuery lives only until processOrder returns; the loop runs over the
    // returned vector of positions, which does not refer to it.
    for (const std::size_t index :
         processOrder(records, folded, SearchQuery(query), sort, processNameCollator())) {
        rows.push_back(records[index]);
    }
    return rows;
}

std::optional<std::size_t> selectedIndex(const std::optional<SystemProcessIdentity>& selection,
                                         std::span<const WorkspaceProcessRecord> records) {
    if (!selection) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (identity(records[index]) == *selection) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<WorkspaceProcessRecord> selected(const std::optional<SystemProcessIdentity>& selection,
                                               std::span<const WorkspaceProcessRecord> records) {
    if (const auto index = selectedIndex(selection, records)) {
        return records[*index];
    }
    return std::nullopt;
}

std::string processCPU(const WorkspaceProcessRecord& record) {
    return SystemStatusPresentation::percent(record.cpuPercent);
}

std::string processMemory(const WorkspaceProcessRecord& record) {
    return metricSize(record.memoryBytes);
}

std::string processFacts(const WorkspaceProcessRecord& record) {
    return "PID " + std::to_string(record.id) + "  ·  CPU " + processCPU(record) + "  ·  RSS " +
           processMemory(record);
}

double processListHeight(std::size_t rowCount) {
    // Three rows give 97.5; eight or more give 260.
    return static_cast<double>(std::min<std::size_t>(rowCount, 8)) * 32.5;
}

} // namespace SystemMonitorPresentation

} // namespace sorvel
