/*
 * Runs the inventory service over launchd folders and application bundles built in a temporary
 * root, and checks the items, their order, their owners and the warnings. Fixture supplies the
 * folders and a service configured for them, with CountingControl in place of the real startup
 * control. That stand-alone control returns a recognisable snapshot for each item and counts how
 * often it is asked. The introduction arrives as the first warning of an inventory, so expected
 * message lists begin with it and real warnings start at index 1.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/startup/StartupTestSupport.hpp>
#include <system/startup/SystemInventoryService.hpp>

namespace sorvel::system_inventory_service_test {
namespace {

using test::TemporaryFolder;

class SystemInventoryServiceTest : public test::LeakCheckedTest {};

// Counts its calls and marks every item it is shown as directly controllable.
class CountingControl final : public StartupControlServicing {
public:
    // Snapshots are keyed by item id, which is how a result finds its way back to its item. The
    // counter goes up once per call, however many items are passed.
    std::map<std::string, StartupControlSnapshot> inspect(const std::vector<SystemItem>& items,
                                                          std::stop_token) override {
        ++inspections;
        std::map<std::string, StartupControlSnapshot> snapshots;
        for (const SystemItem& item : items) {
            snapshots[item.id] = {StartupAutostartState::enabled, StartupControlCapability::direct,
                                  std::nullopt, "r"};
        }
        return snapshots;
    }
    // The tests here only list items, so switching needs no more than a default result.
    StartupControlResult setEnabled(bool, const SystemItem&, std::stop_token) override { return {}; }
    int inspections = 0;
};

ApplicationRecord application(const std::string& path, const std::string& identifier,
                              const std::string& name) {
    return ApplicationRecord{path, URL::fileURL(path, true), identifier, name, {}, {}, {}, {}, false};
}

// One control is shared by all services made from the same fixture, so its count adds up across
// them until a test resets it.
struct Fixture {
    TemporaryFolder root;
    std::shared_ptr<CountingControl> control = std::make_shared<CountingControl>();

    Fixture() {
        for (const char* folder : {"UserAgents", "Agents", "Daemons", "Helpers"}) {
            test::makeFolder(root / folder);
        }
    }
    // The order of the roots matters: UserAgents, then Agents, then Daemons. The item limit test
    // relies on it to know which folders come after the first. The helper folder exists but stays
    // empty in these tests.
    SystemInventoryService service(std::size_t maximum = 2000) const {
        return SystemInventoryService(
            SystemInventoryConfiguration(
                {URL::fileURL(root / "UserAgents", true), URL::fileURL(root / "Agents", true)},
                {URL::fileURL(root / "Daemons", true)}, maximum, true, URL::fileURL(root / "Helpers", true),
                true),
            control);
    }
};

std::vector<std::string> messages(const SystemInventory& inventory) {
    std::vector<std::string> texts;
    for (const ScanWarning& warning : inventory.warnings) {
        texts.push_back(warning.message);
    }
    return texts;
}

// The entry, then count - 1 further links, then the list: `count` links in all.
std::function<void(const Fixture&)> linkChain(int count) {
    // For a count of 3, l0 is the real list, l1 points to l0, l2 to l1, and a.plist to l2, which
    // makes three links. The count is captured by value because the returned function runs after
    // linkChain has finished.
    return [count](const Fixture& f) {
        test::writeFile(f.root / "l0.plist", test::agentPlist("org.a"));
        for (int index = 1; index < count; ++index) {
            // The target is a bare file name, which the system resolves from the folder that holds
            // the link, so the chain mixes relative links with one absolute link at the end.
            test::makeSymlink("l" + std::to_string(index - 1) + ".plist",
                              f.root / ("l" + std::to_string(index) + ".plist"));
        }
        test::makeSymlink(f.root / ("l" + std::to_string(count - 1) + ".plist"),
                          f.root / "UserAgents/a.plist");
    };
}

// A warning is a general text followed by its reason, so the expected strings are joined from the
// same two parts.
const std::string invalid =
    std::string(inventoryTexts::startupMetadataFailed) + inventoryTexts::invalidMetadata;
const std::string linkSkipped =
    std::string(inventoryTexts::startupMetadataFailed) + inventoryTexts::symbolicLink;

TEST_F(SystemInventoryServiceTest, LaunchdFoldersTable) {
    struct Case {
        std::string name;
        std::function<void(const Fixture&)> arrange;
        std::vector<std::string> labels;
        std::vector<std::string> warnings;
    };
    // Everything written through this helper lands in UserAgents, which is why the loop below can
    // expect launchAgent for each item found.
    const auto write = [](const Fixture& fixture, const std::string& name, const std::string& bytes) {
        test::writeFile(fixture.root / ("UserAgents/" + name), bytes);
    };
    const std::vector<Case> cases{
        {"plain", [&](const Fixture& f) { write(f, "a.plist", test::agentPlist("org.a")); }, {"org.a"}, {}},
        {"ignored names",
         [&](const Fixture& f) {
             // The extension is compared with case, so .PLIST is passed over just like .bak and a
             // hidden name. None of the three causes a warning.
             write(f, "a.PLIST", test::agentPlist("org.a"));
             write(f, "a.plist.bak", test::agentPlist("org.b"));
             write(f, ".hidden.plist", test::agentPlist("org.c"));
         },
         {},
         {}},
        {"no Label",
         [&](const Fixture& f) {
             // The dictionary has content but no Label, which is reported as invalid metadata. An
             // empty Label is treated the same way.
             write(f, "a.plist",
                   "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>X</key><true/></dict></plist>");
         },
         {},
         {invalid}},
        {"empty Label", [&](const Fixture& f) { write(f, "a.plist", test::agentPlist("")); }, {}, {invalid}},
        {"empty dictionary",
         [&](const Fixture& f) {
             // A dictionary with nothing in it yields neither an item nor a warning, unlike one
             // that has keys but lacks a Label.
             write(f, "a.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
         },
         {},
         {}},
        {"1,048,577 bytes",
         [&](const Fixture& f) {
             // The size limit is inclusive: a list of 1024 * 1024 = 1,048,576 bytes is read, and
             // this one, a single byte longer, is reported as invalid.
             write(f, "a.plist", test::xmlPlist({{"Label", "org.a"}}, 1'048'577));
         },
         {},
         {invalid}},
        {"1,048,576 bytes",
         [&](const Fixture& f) {
             write(f, "a.plist", test::xmlPlist({{"Label", "org.a"}}, 1'048'576));
         },
         {"org.a"},
         {}},
        {"a link to a list elsewhere",
         [&](const Fixture& f) {
             test::writeFile(f.root / "elsewhere.plist", test::agentPlist("org.a"));
             test::makeSymlink(f.root / "elsewhere.plist", f.root / "UserAgents/a.plist");
         },
         {"org.a"},
         {}},
        {"16 links", linkChain(16), {"org.a"}, {}},
        {"17 links", linkChain(17), {}, {linkSkipped}},
        {"a loop",
         [&](const Fixture& f) {
             // The first argument is the target and the second the link, so loop1 and loop2 point
             // at each other. The loop ends in the same warning as a chain of 17 links.
             test::makeSymlink(f.root / "loop2.plist", f.root / "loop1.plist");
             test::makeSymlink(f.root / "loop1.plist", f.root / "loop2.plist");
             test::makeSymlink(f.root / "loop1.plist", f.root / "UserAgents/a.plist");
         },
         {},
         {linkSkipped}},
        {"a missing folder is silent",
         [&](const Fixture& f) { ::rmdir((f.root / "Daemons").c_str()); },
         {},
         {}},
        {"sorted with numbers and case",
         [&](const Fixture& f) {
             // Sorting goes by label, not by file name. Case is ignored and digits compare as
             // numbers, so Item9 comes before item10 because 9 < 10. A plain byte comparison would
             // put Item9 ahead of alpha.
             write(f, "a.plist", test::agentPlist("item10"));
             write(f, "b.plist", test::agentPlist("Item9"));
             write(f, "c.plist", test::agentPlist("alpha"));
         },
         {"alpha", "Item9", "item10"},
         {}},
    };
    for (const Case& item : cases) {
        // Each row gets a new root and a new control, so neither files nor the call count carry
        // over.
        Fixture fixture;
        item.arrange(fixture);
        const SystemInventory inventory = fixture.service().startupItems({});
        std::vector<std::string> labels;
        for (const SystemItem& found : inventory.items) {
            labels.push_back(found.name);
            EXPECT_EQ(found.kind, SystemItemKind::launchAgent) << item.name;
            EXPECT_EQ(found.status, SystemItemStatus::unknown) << item.name;
            // The direct capability comes from CountingControl, so seeing it here shows that the
            // snapshot reached the item.
            EXPECT_EQ(found.startupControl.capability, StartupControlCapability::direct) << item.name;
        }
        EXPECT_EQ(labels, item.labels) << item.name;
        std::vector<std::string> expected{inventoryTexts::startupIntro};
        expected.insert(expected.end(), item.warnings.begin(), item.warnings.end());
        EXPECT_EQ(messages(inventory), expected) << item.name;
        // The control is asked once for the whole list, and also once when no item was found.
        EXPECT_EQ(fixture.control->inspections, 1) << item.name;
    }
}

TEST_F(SystemInventoryServiceTest, EachListOpensWithItsIntroduction) {
    Fixture fixture;
    // The wording is written out in full here, while the other tests compare against the
    // constants, so an accidental edit to either introduction fails in this test. It also shows
    // that an empty inventory still carries its introduction.
    EXPECT_EQ(
        messages(fixture.service().startupItems({})),
        (std::vector<std::string>{
            "Показаны компоненты приложений и сторонних разработчиков; системные компоненты не включены. "
            "Регистрации вне пакетов приложений и текущее состояние могут быть недоступны. Неизвестный "
            "статус не означает отключение."}));
    EXPECT_EQ(
        messages(fixture.service().extensions({})),
        (std::vector<std::string>{
            "Показаны расширения внутри найденных приложений. Публичные API не раскрывают состояние всех "
            "расширений. Компоненты вне найденных приложений могут отсутствовать в списке."}));
}

TEST_F(SystemInventoryServiceTest, TheItemLimitWarnsForEveryFurtherRoot) {
    Fixture fixture;
    test::writeFile(fixture.root / "UserAgents/a.plist", test::agentPlist("org.a"));
    test::writeFile(fixture.root / "Agents/b.plist", test::agentPlist("org.b"));
    test::writeFile(fixture.root / "Daemons/c.plist", test::agentPlist("org.c"));
    // With a maximum of 0 the first root still delivers org.a. Agents and Daemons then contribute
    // a warning each in place of their items.
    const SystemInventory inventory = fixture.service(0).startupItems({});
    ASSERT_EQ(inventory.items.size(), 1u);
    EXPECT_EQ(inventory.items[0].name, "org.a");
    EXPECT_EQ(messages(inventory),
              (std::vector<std::string>{inventoryTexts::startupIntro, inventoryTexts::limitReached,
                                        inventoryTexts::limitReached}));
    // Index 0 holds the introduction. The paths show that each warning names the folder that was
    // left out, in the configured order.
    EXPECT_EQ(inventory.warnings[1].path, URL::fileURL(fixture.root / "Agents", true));
    EXPECT_EQ(inventory.warnings[2].path, URL::fileURL(fixture.root / "Daemons", true));
}

TEST_F(SystemInventoryServiceTest, EmbeddedItemsAndOwners) {
    Fixture fixture;
    const std::string app = fixture.root / "Tool.app";
    test::makeBundle(app, "org.tool", "Tool");
    test::makeFolder(app + "/Contents/MacOS");
    test::writeFile(app + "/Contents/MacOS/agent");
    test::makeFolder(app + "/Contents/Library");
    test::makeFolder(app + "/Contents/Library/LoginItems");
    test::makeBundle(app + "/Contents/Library/LoginItems/Starter.app", "org.tool.starter", "");
    // This replaces the property list that makeBundle wrote with one that has only an identifier,
    // so the name must come from the file: Starter.app becomes Starter.
    test::writeFile(app + "/Contents/Library/LoginItems/Starter.app/Contents/Info.plist",
                    test::xmlPlist({{"CFBundleIdentifier", "org.tool.starter"}}));
    test::makeFolder(app + "/Contents/PlugIns");
    test::makeBundle(app + "/Contents/PlugIns/Share.appex", "org.tool.share", "Поделиться");
    // The empty identifier makes this bundle invalid, so it appears as a warning in the extension
    // list and not as an item.
    test::makeBundle(app + "/Contents/PlugIns/Broken.appex", "", "Broken");
    // The program path points into Tool.app, which is what ties the agent to its owner.
    test::writeFile(fixture.root / "UserAgents/a.plist",
                    test::agentPlist("org.tool.agent", "<key>ProgramArguments</key><array><string>" + app +
                                                           "/Contents/MacOS/agent</string></array>"));
    const ApplicationRecord tool = application(app, "org.tool", "Tool");

    const SystemInventory startup = fixture.service().startupItems({tool});
    ASSERT_EQ(startup.items.size(), 2u);
    EXPECT_EQ(startup.items[0].name, "org.tool.agent");
    EXPECT_EQ(startup.items[0].ownerBundleIdentifier, "org.tool");
    EXPECT_EQ(startup.items[0].ownerName, "Tool");
    // Ownership follows from the program's place inside the bundle, so there is no separate
    // evidence to report.
    EXPECT_EQ(startup.items[0].ownerEvidence, std::nullopt);
    EXPECT_EQ(startup.items[1].name, "Starter") << "named after the file without its extension";
    EXPECT_EQ(startup.items[1].kind, SystemItemKind::loginItem);
    EXPECT_EQ(startup.items[1].id, app + "/Contents/Library/LoginItems/Starter.app");

    // The startup listing above has already used the shared control, so the count is cleared to
    // show that listing extensions does not consult it.
    fixture.control->inspections = 0;
    const SystemInventory extensions = fixture.service().extensions({tool});
    EXPECT_EQ(fixture.control->inspections, 0);
    ASSERT_EQ(extensions.items.size(), 1u);
    EXPECT_EQ(extensions.items[0].name, "Поделиться");
    EXPECT_EQ(extensions.items[0].kind, SystemItemKind::appExtension);
    // As no control was asked, the extension keeps the unavailable snapshot instead of the direct
    // one CountingControl would give.
    EXPECT_EQ(extensions.items[0].startupControl, StartupControlSnapshot::unavailable());
    EXPECT_EQ(messages(extensions),
              (std::vector<std::string>{inventoryTexts::extensionsIntro,
                                        std::string(inventoryTexts::componentMetadataFailed) +
                                            inventoryTexts::invalidMetadata}));
}

TEST_F(SystemInventoryServiceTest, AnUnreadableFolderWarns) {
    Fixture fixture;
    // Mode 0700 keeps everyone but the owner out of UserAgents, while 0755 on the root lets other
    // users pass through it. The failure is then about listing that folder, not about reaching it.
    test::writeFile(fixture.root / "UserAgents/a.plist", test::agentPlist("org.a"));
    ::chmod((fixture.root / "UserAgents").c_str(), 0700);
    ::chmod(fixture.root.path().c_str(), 0755);
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    // The check returns its outcome as text, and an empty string means success. The number of
    // warnings is tested first, so index 1 is read only when it exists.
    const std::string verdict = test::runAsNobody([&] {
        const SystemInventory inventory = fixture.service().startupItems({});
        if (inventory.warnings.size() != 2 ||
            !inventory.warnings[1].message.starts_with(inventoryTexts::listingFailed)) {
            return std::string("expected one listing warning, got ") +
                   std::to_string(inventory.warnings.size());
        }
        return std::string();
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::system_inventory_service_test
