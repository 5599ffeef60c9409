#pragma once

// The components browser's lists: the search filter, the owner groups (every item
// whose owner is known by bundle identifier joins that owner's group, every other
// item stands alone), the title and owner of a component, the installed
// application of a group, a group's summary, and the browser's selection with the
// rule that keeps it and the open groups consistent with the listed groups.
//
// Groups come in the order of their first item and items keep the input order;
// nothing is sorted. Identifiers compare exactly (no trimming, no case folding);
// blankness is tested on trimmed texts, and stored texts stay untrimmed.

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <app/presentation/common/SearchText.hpp>
#include <core/model/Models.hpp>
#include <system/startup/SystemItem.hpp>

namespace sorvel {

struct SystemOwnerGroup {
    struct Identity {
        enum class Kind { owner, component };

        // An owner's bundle identifier exactly as stored in the group's first item.
        static Identity owner(std::string bundleIdentifier) {
            return {Kind::owner, std::move(bundleIdentifier)};
        }
        // The id of the one item the group stands for.
        static Identity component(std::string itemID) { return {Kind::component, std::move(itemID)}; }

        Kind kind = Kind::component;
        std::string text;

        bool operator==(const Identity&) const = default;
        auto operator<=>(const Identity&) const = default;
    };

    Identity id;
    std::string title;
    // The owner's identifier for an owner group; none for a single component.
    std::optional<std::string> ownerBundleIdentifier;
    std::vector<SystemItem> items;

    // "3 компонента · Приложение не найдено · Статусы компонентов неизвестны".
    std::string summary() const;
};

struct SystemOwnerGroupIdentityHash {
    std::size_t operator()(const SystemOwnerGroup::Identity& identity) const noexcept;
};

// A group as positions in the item list, so that a list of 2,000 items is grouped
// on every keystroke without copying one.
struct SystemItemGroup {
    SystemOwnerGroup::Identity id;
    std::string title;
    std::optional<std::string> ownerBundleIdentifier;
    std::vector<std::size_t> items;
};

// The four searched texts of an item, folded: name, owner name, owner bundle
// identifier (absent ones empty) and id. The URL, kind and status are not searched.
struct SystemItemSearchKeys {
    std::string name;
    std::string ownerName;
    std::string ownerBundleIdentifier;
    std::string id;
};
SystemItemSearchKeys searchKeys(const SystemItem& item);

struct SystemComponentSelection {
    std::optional<std::string> selectedID;
    std::set<SystemOwnerGroup::Identity> expanded;

    // Keeps a listed selection; otherwise selects the first item of the first group
    // and opens that group. Then forgets the open state of every group that is no
    // longer listed.
    void reconcile(std::span<const SystemOwnerGroup> groups);
    void reconcile(std::span<const SystemItemGroup> groups, std::span<const SystemItem> items);

    bool operator==(const SystemComponentSelection&) const = default;
};

// Where an entry of the browser's flat list lies on its owner group's card, so
// that each entry draws its own part and the parts of a group join into one card:
// a closed group's header is the whole card; an open group's header is its top,
// its item rows the middle and its last item row the bottom.
enum class SystemCardSegment { whole, top, middle, bottom };

namespace SystemPresentation {

std::vector<SystemOwnerGroup> groups(std::span<const SystemItem> items, std::string_view query);
// `keys` holds searchKeys() of each item, in the items' order.
std::vector<SystemItemGroup> itemGroups(std::span<const SystemItem> items,
                                        std::span<const SystemItemSearchKeys> keys, const SearchQuery& query);

// The name to show: the name, else the file name of the URL without a ".plist"
// extension (any case), else the id, else "Системный компонент".
std::string componentTitle(const SystemItem& item);
// The owner's name, else its bundle identifier; none when both are blank or absent.
std::optional<std::string> ownerName(const SystemItem& item);
// The first application with the group's owner bundle identifier; none for a
// single-component group.
const ApplicationRecord* application(const SystemOwnerGroup& group,
                                     std::span<const ApplicationRecord> applications);
const ApplicationRecord* application(const std::optional<std::string>& ownerBundleIdentifier,
                                     std::span<const ApplicationRecord> applications);

// The summary of a group of positions in `items`, as SystemOwnerGroup::summary().
std::string summary(const SystemItemGroup& group, std::span<const SystemItem> items);

// The header of a group of `itemCount` items: an open group without items (never
// listed) has nothing below its header, so it stays a whole card.
SystemCardSegment headerSegment(bool expanded, std::size_t itemCount);
// The item row at `position` of an open group of `itemCount` items.
SystemCardSegment rowSegment(std::size_t position, std::size_t itemCount);
// "whole", "top", "middle" or "bottom", as the list's delegates read it.
std::string_view segmentName(SystemCardSegment segment);

} // namespace SystemPresentation

} // namespace sorvel
