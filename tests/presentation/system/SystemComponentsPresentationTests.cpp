/*
 * Checks how system items become owner groups, how those groups are titled, searched and
 * summarised, how a selection adapts to a changed list, and how a group's entries join into one
 * card. Items come from item() and mostly pass through groups(), whose second argument is the
 * search query; itemIDs() then reduces a group to ids that can be compared in order. Tables of
 * cases add the case's name or numbers to the failure message. The summary and card tests skip
 * groups() and use hand-built groups or bare counts instead.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/presentation/system/SystemComponentsPresentation.hpp>

namespace sorvel {
namespace {

using Identity = SystemOwnerGroup::Identity;
using SystemPresentation::groups;

// Builds an item from only the fields a test cares about. Items share one default path, so a test
// that depends on the URL has to pass its own, and the kind is launchAgent even when the path
// points elsewhere.
SystemItem item(std::string id, std::string name, std::optional<std::string> ownerName = std::nullopt,
                std::optional<std::string> ownerBundleIdentifier = std::nullopt,
                SystemItemStatus status = SystemItemStatus::unknown,
                std::optional<SystemItemOwnerEvidence> evidence = std::nullopt,
                std::string path = "/Users/me/Library/LaunchAgents/agent.plist") {
    return SystemItem::make(std::move(id), URL::fileURL(path), std::move(name), SystemItemKind::launchAgent,
                            std::move(ownerName), std::move(ownerBundleIdentifier), status, evidence);
}

// Keeps the group's order, so one comparison checks both which items are in the group and how they
// are sorted.
std::vector<std::string> itemIDs(const SystemOwnerGroup& group) {
    std::vector<std::string> result;
    for (const SystemItem& member : group.items) {
        result.push_back(member.id);
    }
    return result;
}

TEST(SystemPresentation, GroupsByOwnerInInputOrder) {
    // The two "org.telegram" items are separated by "solo", so grouping can't rely on neighbours.
    // Their group takes the place of its first member, "b", and the six items give five groups.
    const std::vector<SystemItem> items = {
        item("b", "B", "Telegram", "org.telegram"),
        item("solo", "Solo"),
        item("a", "A", "Telegram Desktop", "org.telegram"),
        item("spaced", "Spaced", "Telegram", " org.telegram"),
        item("blank", "Blank", "Telegram", "  "),
        item("byID", "ByID", std::nullopt, "com.example.tool"),
    };
    const std::vector<SystemOwnerGroup> listed = groups(items, "");
    // Stops the test here on a wrong count, because the checks below index up to listed[4].
    ASSERT_EQ(listed.size(), 5u);
    // B then A, titled by the first item's owner name.
    EXPECT_EQ(listed[0].id, Identity::owner("org.telegram"));
    EXPECT_EQ(listed[0].title, "Telegram");
    EXPECT_EQ(listed[0].ownerBundleIdentifier, "org.telegram");
    EXPECT_EQ(itemIDs(listed[0]), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(listed[1].id, Identity::component("solo"));
    // An item without an owner identifier gets a group keyed by its own id, and the group carries
    // no bundle identifier.
    EXPECT_EQ(listed[1].ownerBundleIdentifier, std::nullopt);
    // The key is the stored identifier, not the trimmed one.
    EXPECT_EQ(listed[2].id, Identity::owner(" org.telegram"));
    // A blank identifier stands alone even beside another item of the same owner name.
    EXPECT_EQ(listed[3].id, Identity::component("blank"));
    // The blank identifier is dropped rather than passed on as two spaces, while the owner name
    // still serves as the title.
    EXPECT_EQ(listed[3].ownerBundleIdentifier, std::nullopt);
    EXPECT_EQ(listed[3].title, "Telegram");
    // Without an owner name the identifier is the title.
    EXPECT_EQ(listed[4].title, "com.example.tool");
}

// A query is trimmed and matched without regard to case against the name, the owner name, the
// owner identifier and the id. The URL is left out of the search.
TEST(SystemPresentation, SearchesNameOwnerIdentifierAndID) {
    // The first item's id is itself a path, which lets a path fragment match it. The third has the
    // plain id "three" and a separate path, so a search for "Hidden.app" shows that the path alone
    // doesn't count.
    const std::vector<SystemItem> items = {
        item("/Users/me/Library/LaunchAgents/one.plist", "One", "фоновый помощник", "com.first"),
        item("two", "Two", std::nullopt, "com.second.updater"),
        item("three", "Three", std::nullopt, std::nullopt, SystemItemStatus::unknown, std::nullopt,
             "/Applications/Hidden.app/Contents/Library/LoginItems/hidden.app"),
    };
    struct Case {
        const char* name;
        const char* query;
        std::vector<std::string> expected;
    };
    // The Cyrillic query in capitals needs case folding beyond ASCII: "ФОНОВЫЙ" has to find
    // "фоновый помощник". A query of only spaces, tabs and line breaks is the same as no query and
    // lists everything.
    const Case cases[] = {
        {"blank query", " \t\n ", {"/Users/me/Library/LaunchAgents/one.plist", "two", "three"}},
        {"owner name in capitals", "ФОНОВЫЙ", {"/Users/me/Library/LaunchAgents/one.plist"}},
        {"identifier", "UPDATER", {"two"}},
        {"the id", "LaunchAgents/one", {"/Users/me/Library/LaunchAgents/one.plist"}},
        {"a path that is not the id is not searched", "Hidden.app", {}},
        {"trimmed", "  three ", {"three"}},
    };
    for (const Case& c : cases) {
        // The three items have different owners or none, so each forms its own group and the
        // flattened ids come out in input order.
        std::vector<std::string> found;
        for (const SystemOwnerGroup& group : groups(items, c.query)) {
            for (const std::string& id : itemIDs(group)) {
                found.push_back(id);
            }
        }
        EXPECT_EQ(found, c.expected) << c.name;
    }
}

// The title is the first of these that isn't blank: the name, the URL's last component without
// .plist, the id, a fixed text. The owner is the owner name, then the identifier, then nothing.
TEST(SystemPresentation, ComponentTitleAndOwnerName) {
    struct Case {
        const char* name;
        SystemItem item;
        std::string title;
        std::optional<std::string> owner;
    };
    // In the last case the name is empty, " .plist" without its extension leaves a single space,
    // and the id is a space too, so only the fixed text remains. The extension is removed whatever
    // its case, but only .plist: "Share.appex" stays whole.
    const Case cases[] = {
        {"name", item("id", "Agent", "Owner", "com.owner"), "Agent", "Owner"},
        {"blank name, PLIST in capitals",
         item("id", "  ", std::nullopt, "com.owner", SystemItemStatus::unknown, std::nullopt,
              "/x/com.vendor.Helper.PLIST"),
         "com.vendor.Helper", "com.owner"},
        {"appex keeps its extension",
         item("id", "", " ", std::nullopt, SystemItemStatus::unknown, std::nullopt, "/x/Share.appex"),
         "Share.appex", std::nullopt},
        {"id when the URL's name is blank",
         item("the-id", "", std::nullopt, std::nullopt, SystemItemStatus::unknown, std::nullopt, "/x/ "),
         "the-id", std::nullopt},
        {"all blank",
         item(" ", "", std::nullopt, std::nullopt, SystemItemStatus::unknown, std::nullopt, "/x/ .plist"),
         "Системный компонент", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemPresentation::componentTitle(c.item), c.title) << c.name;
        EXPECT_EQ(SystemPresentation::ownerName(c.item), c.owner) << c.name;
    }
}

// A group finds its application by owner bundle identifier, and the result is a pointer that is
// null when nothing matches.
TEST(SystemPresentation, ApplicationOfAGroup) {
    // The name is used three times in the record, for both name fields and the path, so it is
    // copied; only the identifier can be moved.
    const auto application = [](std::string name, std::string bundleIdentifier) {
        return ApplicationRecord{name,
                                 URL::fileURL("/Applications/" + name + ".app", true),
                                 std::move(bundleIdentifier),
                                 name,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 false};
    };
    // Two records share "com.owner" to show that the first one wins. The third has the bundle
    // identifier "solo", equal to an item's id, and must not be taken for that item's owner.
    const std::vector<ApplicationRecord> applications = {application("First", "com.owner"),
                                                         application("Second", "com.owner"),
                                                         application("Named after the item", "solo")};
    const std::vector<SystemItem> items = {item("a", "A", "Owner", "com.owner"), item("solo", "Solo")};
    const std::vector<SystemOwnerGroup> listed = groups(items, "");
    // Has to be fatal, since the next line dereferences the same result.
    ASSERT_NE(SystemPresentation::application(listed[0], applications), nullptr);
    EXPECT_EQ(SystemPresentation::application(listed[0], applications)->name, "First");
    EXPECT_EQ(SystemPresentation::application(listed[1], applications), nullptr);
    EXPECT_EQ(SystemPresentation::application(listed[0], {}), nullptr);
}

// The word follows the last digit, except that 11 to 14 take the plural for many. So 21 and 101
// read like 1, and 104 like 4, but 111 ends in 11 and reads "компонентов".
TEST(SystemOwnerGroup, SummaryCountsWithTheRussianPlural) {
    struct Case {
        int count;
        const char* word;
    };
    const Case cases[] = {{1, "компонент"},     {2, "компонента"},   {4, "компонента"},   {5, "компонентов"},
                          {11, "компонентов"},  {12, "компонентов"}, {14, "компонентов"}, {21, "компонент"},
                          {22, "компонента"},   {25, "компонентов"}, {101, "компонент"},  {104, "компонента"},
                          {111, "компонентов"}, {112, "компонентов"}};
    for (const Case& c : cases) {
        // An owned group of enabled items without evidence earns no notes, so the summary is just
        // the number and the word.
        SystemOwnerGroup group{Identity::owner("com.owner"), "Owner", "com.owner", {}};
        for (int index = 0; index < c.count; ++index) {
            group.items.push_back(
                item(std::to_string(index), "x", "Owner", "com.owner", SystemItemStatus::enabled));
        }
        EXPECT_EQ(group.summary(), std::to_string(c.count) + " " + c.word) << c.count;
    }
}

// Notes follow the count, separated by " · ", and a note appears only when its condition holds.
TEST(SystemOwnerGroup, SummaryNotes) {
    // An owner name of one space and an empty identifier count as no owner, just like missing
    // ones, and the default status gives the note about unknown statuses.
    SystemOwnerGroup unowned{Identity::component("a"),
                             "A",
                             std::nullopt,
                             {item("a", "A"), item("b", "B", " "), item("c", "C", std::nullopt, "")}};
    EXPECT_EQ(unowned.summary(), "3 компонента · Приложение не найдено · Статусы компонентов неизвестны");
    SystemOwnerGroup evidenced{Identity::owner("com.owner"),
                               "Owner",
                               "com.owner",
                               {item("a", "A", "Owner", "com.owner", SystemItemStatus::enabled,
                                     SystemItemOwnerEvidence::bundledHelperName)}};
    EXPECT_EQ(evidenced.summary(), "1 компонент · Есть связи по компонентам в пакете приложения");
    // With no items there is no known status either, so both notes appear, and 0 takes the same
    // word form as 5.
    SystemOwnerGroup empty{Identity::component("x"), "X", std::nullopt, {}};
    EXPECT_EQ(empty.summary(), "0 компонентов · Приложение не найдено · Статусы компонентов неизвестны");
}

// After the list changes, a selected item that is still listed stays selected; otherwise the first
// listed item is selected and its group opened. Open groups that are no longer listed are dropped.
TEST(SystemComponentSelection, ReconcileKeepsSelectionAndOpenGroupsConsistent) {
    const std::vector<SystemItem> items = {item("a", "A", "One", "g1"), item("b", "B", "One", "g1"),
                                           item("c", "C", "Two", "g2")};
    const std::vector<SystemOwnerGroup> both = groups(items, "");
    // "One" matches the owner name of a and b, so g2 and its item c disappear from the list.
    const std::vector<SystemOwnerGroup> onlyFirst = groups(items, "One");
    const Identity g1 = Identity::owner("g1");
    const Identity g2 = Identity::owner("g2");
    struct Case {
        const char* name;
        SystemComponentSelection before;
        // A pointer, because the loop below compares addresses to tell which list a case uses.
        const std::vector<SystemOwnerGroup>* groups;
        SystemComponentSelection expected;
    };
    const std::vector<SystemOwnerGroup> none;
    // In the second case c is hidden: the selection moves to a, g2 leaves the open set and g1
    // enters it. In the third, b is still listed, so its closed group stays closed and a group the
    // user has closed isn't reopened.
    const Case cases[] = {
        {"first run selects the first item and opens its group", {std::nullopt, {}}, &both, {"a", {g1}}},
        {"a search hides the selection", {"c", {g2}}, &onlyFirst, {"a", {g1}}},
        {"a kept selection never opens its group", {"b", {}}, &both, {"b", {}}},
        {"a kept selection keeps the open groups", {"c", {g1, g2}}, &both, {"c", {g1, g2}}},
        {"no groups", {"a", {g1, g2}}, &none, {std::nullopt, {}}},
    };
    for (const Case& c : cases) {
        SystemComponentSelection selection = c.before;
        selection.reconcile(*c.groups);
        EXPECT_EQ(selection, c.expected) << c.name;

        // The positional groups of the lists reconcile the same way.
        std::vector<SystemItemSearchKeys> keys;
        // One set of keys per item in the same order, because itemGroups() receives items and keys
        // as two parallel lists.
        for (const SystemItem& member : items) {
            keys.push_back(searchKeys(member));
        }
        const std::string query = c.groups == &onlyFirst ? "One" : "";
        // The empty list has to be built by hand: an empty query would list all items instead of
        // none.
        std::vector<SystemItemGroup> positional =
            c.groups == &none ? std::vector<SystemItemGroup>{}
                              : SystemPresentation::itemGroups(items, keys, SearchQuery(query));
        // Starts from the original state again, since the first reconcile has already changed its
        // own copy.
        SystemComponentSelection again = c.before;
        again.reconcile(positional, items);
        EXPECT_EQ(again, c.expected) << c.name;
    }
}

// The header and the visible rows form one card: the first entry has the top shape, the last the
// bottom one, and a header without visible rows is "whole".
TEST(SystemPresentation, TheEntriesOfAGroupJoinIntoOneCard) {
    struct Case {
        bool expanded;
        std::size_t items;
        std::vector<std::string> card; // the header's segment, then each row's
    };
    // An open group with no items looks like a closed one. With four items the header is "top",
    // rows 0 to 2 are "middle" and row 3 is "bottom", five entries in total.
    const Case cases[] = {
        {false, 3, {"whole"}},
        {false, 1, {"whole"}},
        {true, 0, {"whole"}},
        {true, 1, {"top", "bottom"}},
        {true, 2, {"top", "middle", "bottom"}},
        {true, 4, {"top", "middle", "middle", "middle", "bottom"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> card{std::string(
            SystemPresentation::segmentName(SystemPresentation::headerSegment(c.expanded, c.items)))};
        // Rows are added only for an open group; a closed one contributes its header alone,
        // however many items it has.
        for (std::size_t position = 0; c.expanded && position < c.items; ++position) {
            card.emplace_back(
                SystemPresentation::segmentName(SystemPresentation::rowSegment(position, c.items)));
        }
        EXPECT_EQ(card, c.card) << (c.expanded ? "open, " : "closed, ") << c.items << " items";
    }
}

} // namespace
} // namespace sorvel
