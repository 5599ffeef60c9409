/*
 * Drives the grouped list of system components through its Qt model interface and compares what it
 * shows as plain strings. Each test feeds a four-item inventory to setItems, then opens groups,
 * selects, searches or swaps the items, and reads the visible rows back. Rows are addressed by
 * position, so a number given to toggle or select holds only for the groups open at that moment.
 * Recorders and signal handlers are attached after the first setItems, which keeps the initial
 * fill out of what they see.
 */
#include <QPersistentModelIndex>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <utility>

#include <gtest/gtest.h>
#include <state/common/ModelChangeRecorder.hpp>

#include <app/state/system/SystemComponentListModel.hpp>

namespace sorvel {
namespace {

using Model = SystemComponentListModel;

SystemItem item(std::string id, std::string name, std::optional<std::string> owner,
                std::optional<std::string> bundleIdentifier,
                StartupAutostartState state = StartupAutostartState::unknown,
                SystemItemStatus status = SystemItemStatus::unknown) {
    // The id is passed without std::move although the other strings are moved: the URL argument
    // reads it too, and C++ leaves the order in which arguments are evaluated open. Id "a" gives
    // the file a.plist.
    return SystemItem::make(
        id, URL::fileURL("/home/me/Library/LaunchAgents/" + id + ".plist"), std::move(name),
        SystemItemKind::launchAgent, std::move(owner), std::move(bundleIdentifier), status, std::nullopt,
        StartupControlSnapshot{state, StartupControlCapability::systemSettings, std::nullopt, std::nullopt});
}

// Four items that make three groups: Agent A and Agent B share the owner Telegram, Helper C stands
// under Zoom, and Lonely D, with neither owner nor bundle identifier, forms a group titled with
// its own name. Only Lonely D has a status other than unknown.
std::vector<SystemItem> inventory() {
    return {item("a", "Agent A", "Telegram", "org.telegram", StartupAutostartState::enabled),
            item("b", "Agent B", "Telegram", "org.telegram"), item("c", "Helper C", "Zoom", "us.zoom"),
            item("d", "Lonely D", std::nullopt, std::nullopt, StartupAutostartState::unknown,
                 SystemItemStatus::requiresApproval)};
}

// "g:<title>" for a header, "i:<name>" for an item row.
QStringList rows(const Model& model) {
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row);
        const bool group = model.data(at, Model::kindRole).toString() == "group";
        result.append((group ? "g:" : "i:") + model.data(at, Model::titleRole).toString());
    }
    return result;
}

// Each row's part of its group's card, with "+" after the row right below a header.
QStringList segments(const Model& model) {
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row);
        result.append(model.data(at, Model::segmentRole).toString() +
                      (model.data(at, Model::followsHeaderRole).toBool() ? "+" : ""));
    }
    return result;
}

TEST(SystemComponentListModel, FirstDisplayOpensTheFirstGroupWithItsFirstItemSelected) {
    Model model;
    model.setItems(inventory());
    EXPECT_EQ(rows(model), (QStringList{"g:Telegram", "i:Agent A", "i:Agent B", "g:Zoom", "g:Lonely D"}));
    EXPECT_EQ(model.selection().selectedID, "a");
    EXPECT_EQ(model.componentCount(), 4);
    EXPECT_EQ(model.groupCount(), 3);
    EXPECT_TRUE(model.data(model.index(1), Model::selectedRole).toBool());
    // Both agents keep the default SystemItemStatus::unknown, and the summary says so even though
    // Agent A's autostart state is enabled.
    EXPECT_EQ(model.data(model.index(0), Model::summaryRole).toString().toStdString(),
              "2 компонента · Статусы компонентов неизвестны");
    EXPECT_EQ(model.data(model.index(0), Model::expandedTextRole).toString(), "Развёрнуто");
    EXPECT_EQ(model.data(model.index(3), Model::expandedTextRole).toString(), "Свёрнуто");
    EXPECT_EQ(model.data(model.index(4), Model::summaryRole).toString().toStdString(),
              "1 компонент · Приложение не найдено");
    EXPECT_EQ(model.data(model.index(1), Model::accessibilityLabelRole).toString(),
              "Agent A, Фоновый компонент пользователя");
    ASSERT_NE(model.selectedItem(), nullptr);
    EXPECT_EQ(model.selectedItem()->id, "a");
}

TEST(SystemComponentListModel, OpeningAGroupInsertsItsRowsWithoutTouchingTheSelection) {
    Model model;
    model.setItems(inventory());
    // Lonely D's header. Qt moves a persistent index only by the insertions the model announces,
    // so its shift from row 4 to 5 below shows that the opening was reported at the right place.
    const QPersistentModelIndex lonely = model.index(4);
    test::ModelChangeRecorder changes(model);
    model.toggle(3); // Zoom
    EXPECT_EQ(rows(model),
              (QStringList{"g:Telegram", "i:Agent A", "i:Agent B", "g:Zoom", "i:Helper C", "g:Lonely D"}));
    EXPECT_EQ(changes.resets, 0);
    EXPECT_EQ(changes.insertedAt, (std::vector<int>{4}));
    EXPECT_EQ(lonely.row(), 5);
    EXPECT_EQ(model.selection().selectedID, "a");

    model.select(4);
    EXPECT_EQ(model.selection().selectedID, "c");
    model.toggle(0); // closing the selected item's group keeps the selection
    EXPECT_EQ(rows(model), (QStringList{"g:Telegram", "g:Zoom", "i:Helper C", "g:Lonely D"}));
    EXPECT_EQ(model.selection().selectedID, "c");
    EXPECT_EQ(changes.removed, 2);
    EXPECT_EQ(changes.resets, 0);
    model.select(0); // a header is not selectable
    EXPECT_EQ(model.selection().selectedID, "c");
}

TEST(SystemComponentListModel, ASearchReconcilesAndMovesRowsInPlace) {
    Model model;
    model.setItems(inventory());
    // Has to come before the selection: Helper C has no row until its group is open.
    model.toggle(3); // Zoom open too
    model.select(4); // Helper C
    {
        test::ModelChangeRecorder changes(model);
        // Neither agent has this word in its name; it is found in their owner and bundle
        // identifier.
        model.setQuery("telegram");
        EXPECT_EQ(changes.resets, 0);
        EXPECT_EQ(changes.layouts, 0);
    }
    // The selection was filtered out: the first item of the first group, which opens.
    EXPECT_EQ(rows(model), (QStringList{"g:Telegram", "i:Agent A", "i:Agent B"}));
    EXPECT_EQ(model.selection().selectedID, "a");
    EXPECT_EQ(model.componentCount(), 2);
    EXPECT_TRUE(model.searching());

    model.setQuery("nothing at all");
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.selection().selectedID, std::nullopt);
    // With no match the open groups are forgotten along with the selection.
    EXPECT_TRUE(model.selection().expanded.empty());

    // Clearing the search: only the first group open, its first item selected.
    model.setQuery("");
    // Zoom, open before the searches, comes back closed: the state from before the search is not
    // restored.
    EXPECT_EQ(rows(model), (QStringList{"g:Telegram", "i:Agent A", "i:Agent B", "g:Zoom", "g:Lonely D"}));
    EXPECT_EQ(model.selection().selectedID, "a");

    model.setQuery("   ");
    EXPECT_FALSE(model.searching());
    EXPECT_EQ(model.componentCount(), 4);
}

TEST(SystemComponentListModel, EachRowDrawsItsPartOfItsGroupsCardAndIsToldWhenItChanges) {
    Model model;
    model.setItems(inventory());
    std::vector<std::pair<int, QList<int>>> changed; // each row told of a change, with the roles
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                         // One signal may cover a range of rows; it is unrolled so that a change
                         // of rows 0 to 2 is found when asking for row 1.
                         for (int row = first.row(); row <= last.row(); ++row) {
                             changed.emplace_back(row, roles);
                         }
                     });
    // An empty role list in dataChanged means, by Qt's convention, that any role may have changed,
    // so it counts as news of the segment.
    const auto toldOfSegment = [&](int row) {
        return std::ranges::any_of(changed, [&](const auto& change) {
            return change.first == row &&
                   (change.second.isEmpty() || change.second.contains(Model::segmentRole));
        });
    };
    struct Step {
        const char* name;
        std::function<void()> action;
        QStringList rows;
        QStringList segments;
        int told; // a row whose part changed: its view must hear of it
    };
    // The steps share one model and run in order, each starting from the rows the one before left;
    // toggle(3) means Zoom only because Telegram is still open then.
    const Step steps[] = {
        {"first display",
         [] {},
         {"g:Telegram", "i:Agent A", "i:Agent B", "g:Zoom", "g:Lonely D"},
         {"top", "middle+", "bottom", "whole", "whole"},
         -1},
        {"a closed group opens: its header becomes the top, its one row the bottom",
         [&] { model.toggle(3); },
         {"g:Telegram", "i:Agent A", "i:Agent B", "g:Zoom", "i:Helper C", "g:Lonely D"},
         {"top", "middle+", "bottom", "top", "bottom+", "whole"},
         3},
        {"an open group closes: its header is a whole card again",
         [&] { model.toggle(0); },
         {"g:Telegram", "g:Zoom", "i:Helper C", "g:Lonely D"},
         {"whole", "top", "bottom+", "whole"},
         0},
        {"a search that leaves only the first item makes it the bottom too",
         [&] {
             // Telegram was closed by the step before and is opened again first, so Agent A is
             // listed as "middle" when the search drops Agent B and turns it into "bottom".
             model.toggle(0);
             model.setQuery("agent a");
         },
         {"g:Telegram", "i:Agent A"},
         {"top", "bottom+"},
         1},
    };
    for (const Step& step : steps) {
        changed.clear();
        step.action();
        EXPECT_EQ(rows(model), step.rows) << step.name;
        EXPECT_EQ(segments(model), step.segments) << step.name;
        if (step.told >= 0) {
            EXPECT_TRUE(toldOfSegment(step.told)) << step.name;
        }
    }
}

TEST(SystemComponentListModel, BadgesFollowTheTabAndIconsTheInstalledApplications) {
    Model model;
    model.setItems(inventory());
    model.toggle(4); // Lonely D
    // The header stays at row 4, and its one item opens right below it.
    const int lonely = 5;
    EXPECT_EQ(model.data(model.index(lonely), Model::statusTextRole).toString(),
              "Состояние автозапуска неизвестно");
    // Off the startup tab, the badge text follows the item's status, requiresApproval, in place of
    // its autostart state, unknown.
    model.setStartup(false);
    EXPECT_EQ(model.data(model.index(lonely), Model::statusTextRole).toString(), "Нужно разрешение");
    EXPECT_EQ(model.data(model.index(lonely), Model::badgeTextLightRole).toUInt(), 0x885D12u);
    EXPECT_EQ(model.data(model.index(lonely), Model::badgeBackgroundLightRole).toUInt(), 0xFFF4DFu);

    EXPECT_FALSE(model.data(model.index(0), Model::hasApplicationRole).toBool());
    ApplicationRecord telegram{"tg",           URL::fileURL("/Applications/Telegram.app", true),
                               "org.telegram", "Telegram",
                               std::nullopt,   std::nullopt,
                               std::nullopt,   std::nullopt,
                               false};
    // Set after the items, so a header already listed has to pick the application up. The record
    // matches the Telegram group in both name and bundle identifier.
    model.setApplications({telegram});
    EXPECT_TRUE(model.data(model.index(0), Model::hasApplicationRole).toBool());
    EXPECT_EQ(model.data(model.index(0), Model::applicationPathRole).toString(),
              "/Applications/Telegram.app");
    // Agent A is still selected from the first display, so this is its group's application.
    // Asserted because the next line dereferences it.
    ASSERT_NE(model.selectedApplication(), nullptr);
    EXPECT_EQ(model.selectedApplication()->name, "Telegram");

    // A refreshed inventory keeps the selection and the open groups that stay listed.
    std::vector<SystemItem> refreshed = inventory();
    refreshed.erase(refreshed.begin() + 2); // Zoom's helper is gone
    model.setItems(refreshed);
    // Lonely D, opened above, stays open while its header moves from row 4 to 3.
    EXPECT_EQ(rows(model), (QStringList{"g:Telegram", "i:Agent A", "i:Agent B", "g:Lonely D", "i:Lonely D"}));
    EXPECT_EQ(model.selection().selectedID, "a");
}

} // namespace
} // namespace sorvel
