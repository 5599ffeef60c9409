/*
 * Gathers system items into owner groups, filters them by a search and supplies the titles,
 * summaries and card shapes of the result. itemGroups does the grouping and yields positions into
 * the item list; groups wraps it and copies the items out. The two forms share summaryOf and
 * reconcileGroups through callbacks, so a rule changed there applies to both. Search keys must
 * stand in the same order as the items, and position-based groups are valid only with the list
 * they were built from. After regrouping, reconcile brings the selection and the expanded groups
 * back in line.
 */
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <app/presentation/system/SystemComponentsPresentation.hpp>
#include <core/model/RussianCount.hpp>
#include <core/model/UnicodeText.hpp>

namespace sorvel {

namespace {

// Blank text counts as absent, so an owner field holding only spaces neither forms a group nor
// names one.
bool present(const std::optional<std::string>& text) {
    return text && !isBlank(*text);
}

// Only the bundle identifier joins items. An item that has just an owner name is keyed by its own
// id and so does not merge with others of that name.
SystemOwnerGroup::Identity key(const SystemItem& item) {
    if (present(item.ownerBundleIdentifier)) {
        return SystemOwnerGroup::Identity::owner(*item.ownerBundleIdentifier);
    }
    return SystemOwnerGroup::Identity::component(item.id);
}

// One matching field is enough. The fields were folded beforehand by searchKeys, which is why the
// folded comparison is used here.
bool passes(const SystemItemSearchKeys& keys, const SearchQuery& query) {
    return query.matchesAll() || query.matchesFolded(keys.name) || query.matchesFolded(keys.ownerName) ||
           query.matchesFolded(keys.ownerBundleIdentifier) || query.matchesFolded(keys.id);
}

// The summary over the items a callback hands out one by one.
template <class ItemAt>
std::string summaryOf(std::size_t count, ItemAt itemAt) {
    // One item suffices for an owner or evidence, but a single known status clears allUnknown.
    // With no items the flags keep these starting values, so the text reports no application and
    // unknown statuses.
    bool anyOwner = false;
    bool anyEvidence = false;
    bool allUnknown = true;
    for (std::size_t index = 0; index < count; ++index) {
        const SystemItem& item = itemAt(index);
        anyOwner = anyOwner || present(item.ownerName) || present(item.ownerBundleIdentifier);
        anyEvidence = anyEvidence || item.ownerEvidence.has_value();
        allUnknown = allUnknown && item.status == SystemItemStatus::unknown;
    }
    std::string text = russianCount(static_cast<long long>(count), counted::components);
    if (!anyOwner) {
        text += " · Приложение не найдено";
    }
    if (anyEvidence) {
        text += " · Есть связи по компонентам в пакете приложения";
    }
    if (allUnknown) {
        text += " · Статусы компонентов неизвестны";
    }
    return text;
}

// The reconcile rule over any group type; `itemID(group, k)` is the id of the
// group's k-th item and `itemCount(group)` its number of items.
template <class Group, class ItemCount, class ItemID>
void reconcileGroups(SystemComponentSelection& selection, std::span<const Group> groups, ItemCount itemCount,
                     ItemID itemID) {
    // A selection that is still listed is left alone, and its group is not expanded again, so a
    // group the user collapsed stays collapsed.
    bool kept = false;
    if (selection.selectedID) {
        for (const Group& group : groups) {
            for (std::size_t index = 0; index < itemCount(group) && !kept; ++index) {
                kept = itemID(group, index) == *selection.selectedID;
            }
            if (kept) {
                break;
            }
        }
    }
    if (!kept) {
        selection.selectedID.reset();
        // Only the first group is tried: if it has no items, the selection stays empty even when
        // later groups have some.
        if (!groups.empty() && itemCount(groups.front()) > 0) {
            selection.selectedID = itemID(groups.front(), 0);
            // The group of the new selection is the first group.
            selection.expanded.insert(groups.front().id);
        }
    }
    // Expanded identities whose groups are gone are dropped, so a group that vanishes under a
    // search and returns in a later reconcile comes back collapsed, unless it receives the new
    // selection.
    std::unordered_set<SystemOwnerGroup::Identity, SystemOwnerGroupIdentityHash> listed;
    listed.reserve(groups.size());
    for (const Group& group : groups) {
        listed.insert(group.id);
    }
    std::erase_if(selection.expanded,
                  [&](const SystemOwnerGroup::Identity& identity) { return !listed.contains(identity); });
}

} // namespace

// The kind flips the lowest bit of the text's hash, so an owner and a component with the same text
// hash differently.
std::size_t
SystemOwnerGroupIdentityHash::operator()(const SystemOwnerGroup::Identity& identity) const noexcept {
    return std::hash<std::string>{}(identity.text) ^
           (identity.kind == SystemOwnerGroup::Identity::Kind::owner);
}

std::string SystemOwnerGroup::summary() const {
    return summaryOf(items.size(), [this](std::size_t index) -> const SystemItem& { return items[index]; });
}

// A missing owner field is folded as empty text. The keys are a snapshot: rebuild them when the
// items change, while a new query can reuse them.
SystemItemSearchKeys searchKeys(const SystemItem& item) {
    return {foldedText(item.name), foldedText(item.ownerName.value_or("")),
            foldedText(item.ownerBundleIdentifier.value_or("")), foldedText(item.id)};
}

void SystemComponentSelection::reconcile(std::span<const SystemOwnerGroup> groups) {
    reconcileGroups(
        *this, groups, [](const SystemOwnerGroup& group) { return group.items.size(); },
        [](const SystemOwnerGroup& group, std::size_t index) -> const std::string& {
            return group.items[index].id;
        });
}

// These groups hold positions, so items must be the very list they were built from; the ids are
// looked up through it.
void SystemComponentSelection::reconcile(std::span<const SystemItemGroup> groups,
                                         std::span<const SystemItem> items) {
    reconcileGroups(
        *this, groups, [](const SystemItemGroup& group) { return group.items.size(); },
        [items](const SystemItemGroup& group, std::size_t index) -> const std::string& {
            return items[group.items[index]].id;
        });
}

namespace SystemPresentation {

// Needs at least one key per item, as keys is indexed without a check. Groups appear in the order
// of their first passing item: owners A, B, A give A with positions 0 and 2, then B with position
// 1.
std::vector<SystemItemGroup> itemGroups(std::span<const SystemItem> items,
                                        std::span<const SystemItemSearchKeys> keys,
                                        const SearchQuery& query) {
    std::vector<SystemItemGroup> result;
    // The group of a key, found in one step instead of a scan over the groups built
    // so far; the groups and their order are the scan's.
    std::unordered_map<SystemOwnerGroup::Identity, std::size_t, SystemOwnerGroupIdentityHash> groupOfKey;
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (!passes(keys[index], query)) {
            continue;
        }
        const SystemItem& item = items[index];
        SystemOwnerGroup::Identity identity = key(item);
        // The size of result is the index the new group is about to take; for a known key nothing
        // is inserted and found keeps the earlier index. The map copies identity, which leaves the
        // local one free to be moved into the group.
        const auto [found, added] = groupOfKey.try_emplace(identity, result.size());
        if (added) {
            // The first passing item names the group, so a query that hides that item can change
            // the title.
            const std::optional<std::string> owner = ownerName(item);
            result.push_back({std::move(identity),
                              owner ? *owner : componentTitle(item),
                              found->first.kind == SystemOwnerGroup::Identity::Kind::owner
                                  ? std::optional(found->first.text)
                                  : std::nullopt,
                              {}});
        }
        result[found->second].items.push_back(index);
    }
    return result;
}

// Folds every item on each call and copies the matches; itemGroups with stored keys avoids both.
std::vector<SystemOwnerGroup> groups(std::span<const SystemItem> items, std::string_view query) {
    std::vector<SystemItemSearchKeys> keys;
    keys.reserve(items.size());
    for (const SystemItem& item : items) {
        keys.push_back(searchKeys(item));
    }
    std::vector<SystemOwnerGroup> result;
    for (SystemItemGroup& group : itemGroups(items, keys, SearchQuery(query))) {
        SystemOwnerGroup owned{
            std::move(group.id), std::move(group.title), std::move(group.ownerBundleIdentifier), {}};
        owned.items.reserve(group.items.size());
        for (const std::size_t index : group.items) {
            owned.items.push_back(items[index]);
        }
        result.push_back(std::move(owned));
    }
    return result;
}

// Falls back from the name to the file name, then the id, then a fixed text, so the title is never
// blank.
std::string componentTitle(const SystemItem& item) {
    if (!isBlank(item.name)) {
        return item.name;
    }
    std::string fileName = item.url.lastPathComponent();
    const std::size_t dot = fileName.rfind('.');
    // "com.example.agent.PLIST" becomes "com.example.agent". Other extensions stay, and a dot at
    // position 0 does not count, so ".plist" is kept whole.
    if (dot != std::string::npos && dot > 0 && unicode::lowercased(fileName.substr(dot + 1)) == "plist") {
        fileName.erase(dot);
    }
    if (!isBlank(fileName)) {
        return fileName;
    }
    if (!isBlank(item.id)) {
        return item.id;
    }
    return "Системный компонент";
}

// The bundle identifier stands in for a missing name, so a result does not imply that a readable
// name exists.
std::optional<std::string> ownerName(const SystemItem& item) {
    if (present(item.ownerName)) {
        return item.ownerName;
    }
    if (present(item.ownerBundleIdentifier)) {
        return item.ownerBundleIdentifier;
    }
    return std::nullopt;
}

// Returns the first exact match or null. The pointer leads into the caller's storage and is valid
// only while that storage stays in place.
const ApplicationRecord* application(const std::optional<std::string>& ownerBundleIdentifier,
                                     std::span<const ApplicationRecord> applications) {
    if (!ownerBundleIdentifier) {
        return nullptr;
    }
    const auto found =
        std::ranges::find(applications, *ownerBundleIdentifier, &ApplicationRecord::bundleIdentifier);
    return found == applications.end() ? nullptr : &*found;
}

const ApplicationRecord* application(const SystemOwnerGroup& group,
                                     std::span<const ApplicationRecord> applications) {
    return application(group.ownerBundleIdentifier, applications);
}

std::string summary(const SystemItemGroup& group, std::span<const SystemItem> items) {
    return summaryOf(group.items.size(),
                     [&](std::size_t index) -> const SystemItem& { return items[group.items[index]]; });
}

// A group with three items is drawn as top, middle, middle, bottom when expanded and as one whole
// card when collapsed. An expanded group without items is also whole, since no row would close it.
SystemCardSegment headerSegment(bool expanded, std::size_t itemCount) {
    return expanded && itemCount > 0 ? SystemCardSegment::top : SystemCardSegment::whole;
}

// The last row closes the card, so a single row is bottom. Adding to position rather than
// subtracting from itemCount avoids unsigned wraparound at a count of 0.
SystemCardSegment rowSegment(std::size_t position, std::size_t itemCount) {
    return position + 1 >= itemCount ? SystemCardSegment::bottom : SystemCardSegment::middle;
}

std::string_view segmentName(SystemCardSegment segment) {
    switch (segment) {
    case SystemCardSegment::whole:
        return "whole";
    case SystemCardSegment::top:
        return "top";
    case SystemCardSegment::middle:
        return "middle";
    case SystemCardSegment::bottom:
        return "bottom";
    }
    std::unreachable();
}

} // namespace SystemPresentation

} // namespace sorvel
