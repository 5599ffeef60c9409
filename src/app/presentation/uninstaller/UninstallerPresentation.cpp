/*
 * Works out the texts, order and numbers that the uninstaller's lists, sort menu and history show.
 * The two total() overloads feed candidates one by one into a shared running sum, and
 * applicationSubtitle() shows such a total unless the list is sorted by a date. Both newestFirst()
 * overloads go through one template that drops repeated ids before it sorts. Nothing is kept
 * between calls.
 */
#include <algorithm>
#include <unordered_set>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/DateText.hpp>
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>

namespace sorvel {

std::string_view rawValue(Module module) {
    switch (module) {
    case Module::applications:
        return "Приложения";
    case Module::leftovers:
        return "Остатки";
    case Module::startup:
        return "Автозапуск";
    case Module::extensions:
        return "Расширения";
    case Module::history:
        return "История";
    }
    return "";
}

std::string_view rawValue(SortOrder order) {
    switch (order) {
    case SortOrder::name:
        return "Имя";
    case SortOrder::size:
        return "Общий размер";
    case SortOrder::lastUse:
        return "Последний запуск";
    case SortOrder::added:
        return "Дата добавления";
    }
    // With no default label, a compiler that checks enum switches can point out an enumerator that
    // has no title yet.
    return "";
}

std::span<const SortOrder> sortOptions(Module module) {
    // Static storage is required: the returned span refers to these arrays and would dangle if
    // they were ordinary locals.
    static constexpr std::array<SortOrder, 4> applications{SortOrder::name, SortOrder::size,
                                                           SortOrder::lastUse, SortOrder::added};
    static constexpr std::array<SortOrder, 2> leftovers{SortOrder::name, SortOrder::size};
    if (module == Module::applications) {
        return applications;
    }
    // Every module other than applications ends up here, startup, extensions and history included.
    return leftovers;
}

std::string_view directionTitle(SortOrder sort, bool ascending) {
    switch (sort) {
    case SortOrder::name:
        return ascending ? "От А до Я" : "От Я до А";
    case SortOrder::size:
        return ascending ? "Сначала маленькие" : "Сначала большие";
    case SortOrder::lastUse:
    case SortOrder::added:
        return ascending ? "Сначала старые" : "Сначала новые";
    }
    return "";
}

namespace {

// The confirmed candidates' sizes added up, as total() tells them.
class ConfirmedSum {
public:
    // False once the sum is unknown (a size missing, or more than 64 bits).
    bool add(const FileCandidate& candidate) {
        // An unconfirmed candidate leaves the sum untouched, so a size missing on it does not make
        // the total unknown.
        if (!candidate.eligibility.isConfirmed()) {
            return true;
        }
        m_anyConfirmed = true;
        // The size is tested first, so a missing one is not dereferenced. On overflow the builtin
        // still stores the wrapped result, so m_sum means something only while m_known is true.
        // This assignment replaces the earlier m_known instead of combining with it, so a caller
        // must stop at the first false.
        m_known = candidate.size && !__builtin_add_overflow(m_sum, *candidate.size, &m_sum);
        return m_known;
    }
    std::optional<std::uint64_t> value() const {
        // Tells "nothing confirmed" from a sum of zero: one confirmed candidate of size 0 gives 0,
        // no confirmed candidate gives none.
        return m_anyConfirmed && m_known ? std::optional<std::uint64_t>(m_sum) : std::nullopt;
    }

private:
    bool m_anyConfirmed = false;
    bool m_known = true;
    std::uint64_t m_sum = 0;
};

} // namespace

std::optional<std::uint64_t> total(std::span<const FileCandidate> candidates) {
    ConfirmedSum sum;
    for (const FileCandidate& candidate : candidates) {
        if (!sum.add(candidate)) {
            // Needed for the result, not just for speed: with confirmed sizes 100, missing, 50,
            // going on would mark the sum as known again and report 150.
            break;
        }
    }
    return sum.value();
}

std::optional<std::uint64_t> total(std::span<const FileCandidate> candidates,
                                   std::span<const std::size_t> positions) {
    ConfirmedSum sum;
    // Each position must be below candidates.size(), as indexing a span is not checked. A position
    // listed twice is added twice.
    for (const std::size_t position : positions) {
        if (!sum.add(candidates[position])) {
            break;
        }
    }
    return sum.value();
}

std::string applicationSubtitle(SortOrder sort, const ApplicationRecord& application,
                                const RelatedFilesReport* report, const AbbreviatedDateFormatter& dates) {
    // Dates come from the application record itself, so these two orders show their text even
    // while the report is still null.
    if (sort == SortOrder::added || sort == SortOrder::lastUse) {
        const std::optional<Date>& date =
            sort == SortOrder::added ? application.addedAt : application.lastUsedAt;
        return date ? dates.format(*date) : std::string(texts::dateUnknown);
    }
    if (report == nullptr) {
        return std::string(texts::measuring);
    }
    return sizeText(total(report->candidates));
}

int listHeaderCount(Module module, std::size_t applicationCount, std::size_t leftoverCount) {
    return static_cast<int>(module == Module::applications ? applicationCount : leftoverCount);
}

bool showsEmptyListNote(Module module, bool loading, std::size_t filteredApplicationCount,
                        std::size_t leftoverCount) {
    if (loading) {
        return false;
    }
    return module == Module::applications ? filteredApplicationCount == 0 : leftoverCount == 0;
}

std::string warningLine(const ScanWarning& warning) {
    if (!warning.path) {
        return warning.message;
    }
    return warning.message + "\n" + warning.path->path();
}

namespace {

// This overload and the next let the template below read id and date alike from a plain result and
// from a shared one; a shared pointer must not be null.
const RemovalResult& resultOf(const RemovalResult& result) {
    return result;
}

const RemovalResult& resultOf(const std::shared_ptr<const RemovalResult>& result) {
    return *result;
}

// Repeats are dropped in input order, before sorting, so the first occurrence wins even over a
// later date: A of day 1, B of day 3, A of day 5 becomes B of day 3, A of day 1. The id is read
// before the element is moved out.
template <class Result>
std::vector<Result> uniqueNewestFirst(std::vector<Result> results) {
    std::unordered_set<UUID> seen;
    std::vector<Result> unique;
    unique.reserve(results.size());
    for (Result& result : results) {
        if (seen.insert(resultOf(result).id).second) {
            unique.push_back(std::move(result));
        }
    }
    std::ranges::stable_sort(
        unique, [](const Result& a, const Result& b) { return resultOf(a).date > resultOf(b).date; });
    return unique;
}

} // namespace

std::vector<RemovalResult> newestFirst(std::vector<RemovalResult> results) {
    return uniqueNewestFirst(std::move(results));
}

std::vector<std::shared_ptr<const RemovalResult>>
newestFirst(std::vector<std::shared_ptr<const RemovalResult>> results) {
    return uniqueNewestFirst(std::move(results));
}

int permanentlyDeletedCount(const RemovalResult& result) {
    return static_cast<int>(std::ranges::count_if(result.items, [](const RemovalItemResult& item) {
        return item.status.kind == RemovalStatus::Kind::deleted;
    }));
}

// Both searches stop at the first match; an empty history gives false.
bool containsTrashHistory(const std::vector<RemovalResult>& history) {
    return std::ranges::any_of(history, [](const RemovalResult& result) {
        return std::ranges::any_of(result.items, [](const RemovalItemResult& item) {
            return item.status.kind == RemovalStatus::Kind::trashed;
        });
    });
}

} // namespace sorvel
