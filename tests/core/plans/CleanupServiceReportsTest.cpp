/*
 * Checks two parts of the cleanup service through its testing hooks: the refusal of overlapping
 * selection paths, and the store that keeps scan reports with the handle permissions of their
 * candidates. The path check needs no service, just strings and a checkpoint callback. The store
 * tests build a new rig, file reports made by the helpers below and read them back by report id.
 * Candidate ids tie the pieces together: the same id keys the snapshots, the contexts and the
 * stored permissions. In the capacity test the order of filings matters, since each step starts
 * from the store the previous one left.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/CleanupServiceTesting.hpp>
#include <core/RecipeTestSupport.hpp>
#include <core/service/CleanupService.hpp>

namespace sorvel::cleanup_service_reports_test {
namespace {

using Testing = CleanupServiceTesting;
using Permission = CleanupService::HandlePermission;
using Policy = CleanupRecipeContext::HandlePolicy;
using Reason = CleanupDecisionReason;

const std::string invalid = "Выбранные файлы недоступны или не подтверждены";

// The store tests care whether a snapshot exists under the candidate's id, not what it holds, so a
// metadata-only one without entries is enough.
CleanupDescriptor::Snapshot emptySnapshot() {
    return {CleanupDescriptor::ContentPolicy::metadataOnly, {}, {}, {}, 0, Date{}};
}

// Each call draws a new random id. A test that files twice under one id has to overwrite the id
// afterwards.
CleanupScanReport reportOf(ExclusionScope scope, std::vector<CleanupCandidate> items) {
    return {UUID::random(), Date{}, CleanupScanMode::files, scope, {}, std::move(items), {}, {}, {}};
}

// Eligibility and reason are what the permission rows vary; the other arguments stay fixed so that
// they cannot account for a difference between rows.
CleanupCandidate item(const std::string& path, CleanupEligibility eligibility, std::optional<Reason> reason) {
    return CleanupCandidate(URL::fileURL(path, true), CleanupCategory::caches, std::nullopt, std::nullopt, 1,
                            false, std::nullopt, "", false, std::move(eligibility), reason);
}

// Paths are compared by whole components and not as raw prefixes: "/a" with "/a/b" is refused in
// either order, while "/a" with "/ab" does not draw that refusal although one string begins with
// the other. The root counts as a parent of "/x", and an exact repeat is refused like a nested
// path.
TEST(CleanupServiceSelectionPaths, RepeatedAndNestedPathsAreRefusedByTheirText) {
    struct Case {
        std::vector<std::string> paths;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"/a", "/a/b"}, invalid},
        {{"/a/b", "/a"}, invalid},
        {{"/a", "/ab"}, ""},
        {{"/", "/x"}, invalid},
        {{"/x/y/z", "/x"}, invalid},
        {{"/a", "/a"}, invalid},
        {{"/a/b", "/a/c", "/b"}, ""},
        {{"/a/b/"}, ""},
        // Composed and decomposed spellings are two names on this file system.
        {{"/caf\xc3\xa9", "/cafe\xcc\x81/x"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        int checks = 0;
        EXPECT_EQ(test::errorText([&] { Testing::validateSelectionPaths(c.paths, [&] { ++checks; }); }),
                  c.expected)
            << ::testing::PrintToString(c.paths);
        // The checkpoint has to run at least once per path, refused selections included, so a
        // selection of two paths needs two calls or more. An empty selection may make none.
        EXPECT_GE(checks, static_cast<int>(c.paths.size()));
    }

    // The checkpoint's refusal ends the check.
    EXPECT_THROW(Testing::validateSelectionPaths({"/a"}, [] { throw CancellationError(); }),
                 CancellationError);
}

// A permission needs several things at once: the clean scope, a snapshot, a context with a fitting
// policy, and an eligibility and reason that go together. The rows without a permission break this
// in one place or another.
TEST(CleanupServiceReportStore, HandlePermissionsFollowScopeReasonEligibilityAndPolicy) {
    test::ServiceRig rig(test::configurationAt("/nonexistent-sorvel-home"));
    const auto selection = CleanupEligibility::requiresSelection("Проверьте вручную");
    const auto recommended = CleanupEligibility::recommended();
    const auto kept = CleanupEligibility::protected_("Защищено");
    struct Row {
        std::string name;
        ExclusionScope scope;
        CleanupEligibility eligibility;
        std::optional<Reason> reason;
        std::optional<Policy> policy; // absent: no context
        bool snapshot;
        // Absent means that the candidate must be missing from the stored map, not that it is
        // listed with a neutral value.
        std::optional<Permission> expected;
    };
    // The first and fourth rows differ only in the reason, which alone turns manual into
    // unresolvedVnode under the same policy. The first and second differ only in eligibility:
    // unknown handles give a permission to an item selected by hand, but none to a recommended
    // one.
    const std::vector<Row> rows = {
        {"handles unknown, by hand", ExclusionScope::clean, selection, Reason::handlesUnknown,
         Policy::manualSelectionForUnverified, true, Permission::manual},
        {"handles unknown, recommended", ExclusionScope::clean, recommended, Reason::handlesUnknown,
         Policy::manualSelectionForUnverified, true, std::nullopt},
        {"unverified recreatable", ExclusionScope::clean, recommended, Reason::unverifiedRecreatable,
         Policy::recreatableWithUnresolvedVnode, true, Permission::unresolvedVnode},
        {"unresolved vnode by hand", ExclusionScope::clean, selection, Reason::unresolvedVnode,
         Policy::manualSelectionForUnverified, true, Permission::unresolvedVnode},
        {"strict policy", ExclusionScope::clean, selection, Reason::handlesUnknown, Policy::strict, true,
         std::nullopt},
        {"no context", ExclusionScope::clean, selection, Reason::handlesUnknown, std::nullopt, true,
         std::nullopt},
        {"no snapshot", ExclusionScope::clean, selection, Reason::handlesUnknown,
         Policy::manualSelectionForUnverified, false, std::nullopt},
        {"not selectable", ExclusionScope::clean, kept, Reason::unresolvedVnode,
         Policy::recreatableWithUnresolvedVnode, true, std::nullopt},
        {"projects scope", ExclusionScope::projects, selection, Reason::handlesUnknown,
         Policy::manualSelectionForUnverified, true, std::nullopt},
        {"disk scope", ExclusionScope::disk, recommended, Reason::unverifiedRecreatable,
         Policy::recreatableWithUnresolvedVnode, true, std::nullopt},
        {"other reason", ExclusionScope::clean, selection, Reason::tooRecent,
         Policy::manualSelectionForUnverified, true, std::nullopt},
        {"no reason", ExclusionScope::clean, recommended, std::nullopt,
         Policy::recreatableWithUnresolvedVnode, true, std::nullopt},
    };
    for (const Row& row : rows) {
        const CleanupCandidate candidate = item("/h/Library/Caches/x", row.eligibility, row.reason);
        std::map<std::string, CleanupDescriptor::Snapshot> snapshots;
        if (row.snapshot) {
            snapshots.emplace(candidate.id, emptySnapshot());
        }
        std::map<std::string, CleanupRecipeContext> contexts;
        if (row.policy) {
            contexts.emplace(candidate.id, test::recipeContext(CleanupRecipeContext::Kind::userCache,
                                                               candidate.url, "", std::nullopt, *row.policy));
        }
        const CleanupScanReport report = reportOf(row.scope, {candidate});
        const CleanupScanReport returned = Testing::store(rig.service, report, snapshots, {}, contexts);
        EXPECT_EQ(returned.id, report.id) << row.name;
        const auto stored = Testing::storedReport(rig.service, report.id);
        // Ends the test if the report was not filed, because the checks below dereference the
        // result.
        ASSERT_TRUE(stored) << row.name;
        // The first member counts the report's candidates, so it is one whether or not a
        // permission was granted.
        EXPECT_EQ(stored->first, 1u);
        std::map<std::string, Permission> expected;
        if (row.expected) {
            expected.emplace(candidate.id, *row.expected);
        }
        EXPECT_EQ(stored->second, expected) << row.name;
    }
}

// The store holds up to sixteen reports. A filing that finds it full clears all of them and then
// adds its own, instead of dropping just the oldest.
TEST(CleanupServiceReportStore, TheSeventeenthReportEmptiesTheStore) {
    test::ServiceRig rig(test::configurationAt("/nonexistent-sorvel-home"));
    std::vector<UUID> ids;
    for (int i = 0; i < 16; ++i) {
        ids.push_back(Testing::store(rig.service, reportOf(ExclusionScope::clean, {}), {}, {}, {}).id);
    }
    EXPECT_EQ(Testing::storedReportIDs(rig.service).size(), 16u);

    // Filing again under a stored id replaces that entry; the full store is still emptied first.
    CleanupScanReport again =
        reportOf(ExclusionScope::clean, {item("/h/a", CleanupEligibility::recommended(), {})});
    again.id = ids.back();
    Testing::store(rig.service, again, {}, {}, {});
    EXPECT_EQ(Testing::storedReportIDs(rig.service), std::vector<UUID>{ids.back()});
    EXPECT_EQ(Testing::storedReport(rig.service, ids.back())->first, 1u);

    CleanupScanReport replacement = reportOf(ExclusionScope::clean, {});
    // With a single entry stored the limit is not reached, so only the id matters here. The
    // candidate count falling from 1 to 0 tells a replacement from an old entry that was kept.
    replacement.id = ids.back();
    Testing::store(rig.service, replacement, {}, {}, {});
    EXPECT_EQ(Testing::storedReportIDs(rig.service).size(), 1u);
    EXPECT_EQ(Testing::storedReport(rig.service, ids.back())->first, 0u) << "a repeated id replaces";

    // One entry and fifteen new ids make sixteen again. Reaching the limit clears nothing; the
    // next filing does, and remains alone.
    for (int i = 0; i < 15; ++i) {
        Testing::store(rig.service, reportOf(ExclusionScope::clean, {}), {}, {}, {});
    }
    EXPECT_EQ(Testing::storedReportIDs(rig.service).size(), 16u);
    const UUID seventeenth = Testing::store(rig.service, reportOf(ExclusionScope::clean, {}), {}, {}, {}).id;
    EXPECT_EQ(Testing::storedReportIDs(rig.service), std::vector<UUID>{seventeenth});
}

} // namespace
} // namespace sorvel::cleanup_service_reports_test
