/*
 * Checks how the path of a startup program is traced to the application that owns it. A program
 * inside an application's bundle belongs to that application and carries no evidence value. A
 * program directly in the privileged helper folder is matched by file name against the bundles,
 * and the match is marked as bundledHelperName. The tests build real folders for both routes, then
 * check ambiguity, path spelling, cancellation and the bound on the folder search.
 */
#include <string>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>

#include <support/DescriptorLeakCheck.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/startup/StartupOwnerResolver.hpp>

namespace sorvel::startup_owner_resolver_test {
namespace {

using test::TemporaryFolder;
namespace Resolver = StartupOwnerResolver;

class StartupOwnerResolverTest : public test::LeakCheckedTest {};

// The identifier is passed twice, so it fills the name as well. Values go in by position and must
// follow the field order of ApplicationRecord.
ApplicationRecord application(const std::string& path, const std::string& identifier) {
    ApplicationRecord record{path, URL::fileURL(path, true), identifier, identifier, {}, {}, {}, {}, false};
    return record;
}

TEST_F(StartupOwnerResolverTest, OwnerTable) {
    TemporaryFolder root;
    const std::string helpers = root / "PrivilegedHelperTools";
    test::makeFolder(helpers);
    test::makeFolder(root / "A.app");
    test::makeFolder(root / "A.app/Contents");
    test::makeFolder(root / "A.app/Contents/MacOS");
    test::makeFolder(root / "A.app/Contents/Library");
    test::makeFolder(root / "A.app/Contents/Library/LaunchServices");
    test::makeFolder(root / "B.app");
    test::makeFolder(root / "B.app/Contents");
    test::makeFolder(root / "B.app/Contents/MacOS");
    test::writeFile(root / "A.app/Contents/MacOS/agent");
    test::writeFile(root / "A.app/Contents/Library/LaunchServices/org.a.helper");
    test::writeFile(helpers + "/org.a.helper");
    // The name exists in both bundles, so it has no single owner while A and B are both offered,
    // but resolves to B when B is the only candidate.
    test::writeFile(helpers + "/shared");
    test::writeFile(root / "A.app/Contents/MacOS/shared");
    test::writeFile(root / "B.app/Contents/MacOS/shared");
    // The bundle's entry of this name is a symbolic link, and the next pair has a folder there.
    // Neither counts as a bundled copy of the helper.
    test::writeFile(helpers + "/linked");
    test::makeSymlink(root / "elsewhere", root / "A.app/Contents/MacOS/linked");
    test::writeFile(helpers + "/folder");
    test::makeFolder(root / "A.app/Contents/MacOS/folder");
    // The name matches a program in A, but the file sits one level too deep, since only direct
    // children of the helper folder are matched by name.
    test::makeFolder(helpers + "/sub");
    test::writeFile(helpers + "/sub/org.a.helper");
    test::writeFile(root / "B.app/Contents/MacOS/agent");

    const ApplicationRecord a = application(root / "A.app", "org.a");
    const ApplicationRecord b = application(root / "B.app", "org.b");
    const URL helperRoot = URL::fileURL(helpers, true);
    using Evidence = std::optional<SystemItemOwnerEvidence>;
    struct Case {
        std::optional<std::string> executable;
        std::vector<ApplicationRecord> applications;
        std::optional<std::string> owner;
        Evidence evidence;
    };
    const Evidence byName = SystemItemOwnerEvidence::bundledHelperName;
    // Spelling matters differently on the two routes. Inside a bundle, "/./" and a trailing slash
    // still lead to the owner; in the helper folder either one, or "sub/..", prevents the match.
    // The bundle path itself is not a program inside it, and a relative path has no owner. Listing
    // A twice is not ambiguous, because both records name the same application.
    const std::vector<Case> cases{
        {root / "A.app/Contents/MacOS/agent", {a, b}, "org.a", std::nullopt},
        {root / "B.app/Contents/MacOS/agent", {a, b}, "org.b", std::nullopt},
        {root / "A.app", {a}, std::nullopt, std::nullopt},
        {root / "A.app/", {a}, std::nullopt, std::nullopt},
        {std::nullopt, {a}, std::nullopt, std::nullopt},
        {"A.app/Contents/MacOS/agent", {a}, std::nullopt, std::nullopt},
        {root / "A.app/Contents/./MacOS/agent", {a}, "org.a", std::nullopt},
        {root / "A.app/Contents/MacOS/agent/", {a}, "org.a", std::nullopt},
        {helpers + "/org.a.helper", {b, a}, "org.a", byName},
        {helpers + "/org.a.helper", {a, a}, "org.a", byName},
        {helpers + "/./org.a.helper", {a}, std::nullopt, std::nullopt},
        {helpers + "/sub/../org.a.helper", {a}, std::nullopt, std::nullopt},
        {helpers + "/org.a.helper/", {a}, std::nullopt, std::nullopt},
        {helpers + "/sub/org.a.helper", {a}, std::nullopt, std::nullopt},
        {helpers + "/shared", {a, b}, std::nullopt, std::nullopt},
        {helpers + "/shared", {b}, "org.b", byName},
        {helpers + "/linked", {a}, std::nullopt, std::nullopt},
        {helpers + "/folder", {a}, std::nullopt, std::nullopt},
        {helpers + "/missing", {a}, std::nullopt, std::nullopt},
    };
    for (const Case& item : cases) {
        const auto match = Resolver::resolve(item.executable, item.applications, helperRoot);
        const std::string label = item.executable.value_or("(none)");
        // This has to stop the test on a mismatch, because the lines below dereference the
        // expected owner whenever there is a match.
        ASSERT_EQ(match.has_value(), item.owner.has_value()) << label;
        if (match) {
            EXPECT_EQ(match->application.bundleIdentifier, *item.owner) << label;
            EXPECT_EQ(match->evidence, item.evidence) << label;
        }
    }
    // The table resolves this same helper to A, so the empty result here comes from the stop
    // request.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(Resolver::resolve(helpers + "/org.a.helper", {a}, helperRoot, stop.get_token()));
}

// The search bound counts entries in the folder's own order, which the file system
// chooses; the test reads that order first and puts the program just inside and
// just outside the bound.
TEST_F(StartupOwnerResolverTest, TheHelperFolderSearchStopsAfterTenThousandEntries) {
    TemporaryFolder root;
    const std::string helpers = root / "PrivilegedHelperTools";
    test::makeFolder(helpers);
    // The loop runs to the bound inclusive and so writes one file more than the bound, which
    // guarantees an entry at the index used for the outside name.
    for (std::size_t index = 0; index <= Resolver::maximumSearchedEntries; ++index) {
        test::writeFile(helpers + "/entry-" + std::to_string(index));
    }
    std::vector<std::string> order;
    DIR* listing = ::opendir(helpers.c_str());
    ASSERT_NE(listing, nullptr);
    // Names are kept unfiltered, dot entries included, because those take up positions in the
    // folder's order too.
    while (const dirent* entry = ::readdir(listing)) {
        order.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    ASSERT_GT(order.size(), Resolver::maximumSearchedEntries);
    // The last entry that is still compared, and the first that no longer is.
    const std::string inside = order[Resolver::maximumSearchedEntries - 1];
    const std::string outside = order[Resolver::maximumSearchedEntries];
    // A dot entry in either position could not serve as the program, so the test stops here with a
    // clear message.
    for (const std::string& name : {inside, outside}) {
        ASSERT_TRUE(name.starts_with("entry-")) << "a dot entry sits at the bound: " << name;
    }
    test::makeFolder(root / "A.app");
    test::makeFolder(root / "A.app/Contents");
    test::makeFolder(root / "A.app/Contents/MacOS");
    // Both names get a copy in the bundle, so the position in the helper folder is the only
    // difference between the two lookups.
    test::writeFile(root / "A.app/Contents/MacOS/" + inside);
    test::writeFile(root / "A.app/Contents/MacOS/" + outside);
    const ApplicationRecord a = application(root / "A.app", "org.a");
    const URL helperRoot = URL::fileURL(helpers, true);

    const auto found = Resolver::resolve(helpers + "/" + inside, {a}, helperRoot);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->application.bundleIdentifier, "org.a");
    EXPECT_EQ(found->evidence, SystemItemOwnerEvidence::bundledHelperName);
    EXPECT_FALSE(Resolver::resolve(helpers + "/" + outside, {a}, helperRoot).has_value());
}

} // namespace
} // namespace sorvel::startup_owner_resolver_test
