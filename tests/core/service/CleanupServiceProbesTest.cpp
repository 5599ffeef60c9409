/*
 * Tests the ladder of checks a candidate has to pass before it may be cleaned: exclusions,
 * provenance, questions about use, and open handles. The ladder ends in an observation or in a
 * refusal with a reason, and the fixture turns both into one string that tables can compare.
 * Scripted checkers supply the answers and record which question was asked about which path, so
 * the tests pin the order of the checks as well as their result. The rules loader counts its
 * reads, which shows when exclusions are loaded again and when given rules are used instead.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/CleanupServiceTesting.hpp>
#include <core/RecipeTestSupport.hpp>
#include <core/service/CleanupService.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_probes_test {
namespace {

using Testing = CleanupServiceTesting;
using Kind = CleanupRecipeContext::Kind;
using Policy = CleanupRecipeContext::HandlePolicy;
using Permission = CleanupService::HandlePermission;
using test::Question;

// Used both as the scripted reason and in the expected text, so a row passes only if the reason
// comes through the ladder unchanged.
const std::string doubt = "Полная инвентаризация открытых файлов недоступна";

// Only a limited observation shows its reason. The bare word "unresolvedVnode" therefore means
// that the item was accepted with that observation, while a refusal reads "unresolvedVnode: "
// followed by the reason.
std::string describe(const CleanupService::ProbeObservation& observation) {
    switch (observation.kind) {
    case CleanupService::ProbeObservation::Kind::verified:
        return "verified";
    case CleanupService::ProbeObservation::Kind::unresolvedVnode:
        return "unresolvedVnode";
    case CleanupService::ProbeObservation::Kind::limited:
        return "limited: " + observation.reason;
    }
    // Reached only by a value outside the enumerators above. The switch has no default branch, so
    // a compiler can warn when a new kind is not handled.
    return "?";
}

class CleanupServiceProbes : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path :
             {"home", "home/cache", "home/tool", "home/tool/item", "home/w", "home/w/app", "home/w/app/build",
              "home/p", "home/p/node_modules", "home/p/.dart_tool", "home/p/vendor"}) {
            test::makeFolder(folder / path);
        }
        // The only manifest at the start: it vouches for node_modules, while .dart_tool and vendor
        // in the same project have none yet.
        test::writeFile(folder / "home/p/package.json", "{}");
    }

    URL at(const std::string& path) const { return URL::fileURL(folder / path, true); }

    // The observation's description, or the refusal as `recipeOutcome` renders it.
    std::string probe(const CleanupCandidate& candidate, ExclusionScope scope,
                      const std::optional<CleanupRecipeContext>& context,
                      std::optional<Permission> permission,
                      const std::vector<ApplicationRecord>& applications = {},
                      CleanupActivityChecking* checker = nullptr,
                      std::optional<std::vector<ExclusionRule>> rules = std::vector<ExclusionRule>{},
                      CleanupTraversalBudget* budget = nullptr, std::stop_token stop = {}) {
        // Set only when the probe returns; when it is refused, the text of the failure is not
        // empty and wins. By default the rules are a given empty list, so the loader is not read,
        // and a test that needs loading passes nullopt. A null checker leaves the questions to the
        // service's own.
        std::string result;
        const std::string failure = test::recipeOutcome([&] {
            result = describe(Testing::probes(rig.service, candidate, scope, applications, context, budget,
                                              checker, permission, rules, stop));
        });
        return failure.empty() ? result : failure;
    }

    test::TemporaryFolder folder;
    // Depends on the folder declared above it, which has to be built first.
    test::ServiceRig rig{test::configurationAt(folder / "home")};
};

TEST_F(CleanupServiceProbes, TheLadderTurnsEveryAnswerIntoAnObservationOrAReasonedRefusal) {
    struct Row {
        std::string name;
        ExclusionScope scope;
        // Without a kind no recipe context is passed at all, and the policy of the row has no
        // effect.
        std::optional<Kind> kind;
        Policy policy;
        std::optional<Permission> permission;
        std::function<void(test::ScriptedActivityChecker&)> script;
        std::string expected;
        // Pins where the ladder ends as well as its order. After a refusal on the first answer,
        // the open handles must not be asked about.
        std::vector<std::string> asked; // relative to the test folder
    };
    // Leaves the checker at its defaults, with which an item passes every question.
    const auto idle = [](test::ScriptedActivityChecker&) {
    };
    const auto handles = [](CleanupHandleObservation observation) {
        return [observation](test::ScriptedActivityChecker& c) {
            c.observe(observation);
        };
    };
    // Answers one question only; the others keep their defaults, so a refusal can be traced to
    // this answer.
    const auto answer = [](Question question, CleanupProbeState state) {
        return [question, state](test::ScriptedActivityChecker& c) {
            c.answer(question, state);
        };
    };
    const auto unavailable = CleanupHandleObservation::unavailable(doubt);
    const auto unresolved = CleanupHandleObservation::unresolvedVnode("Дескриптор не разрешён");
    const auto clean = ExclusionScope::clean;
    // The rows take this policy or the next as the tolerant one. They do not compare the two under
    // the same answer and permission.
    const auto manualPolicy = Policy::manualSelectionForUnverified;
    const auto recreatable = Policy::recreatableWithUnresolvedVnode;
    // The whole path of a cache recipe: first whether the cache is in use, then what is held open
    // in it.
    const std::vector<std::string> cacheAsked = {"cache home/cache", "observation home/cache"};

    // The reason depends on more than the answer. An active file is ownerActive for a generic
    // recipe in the clean scope, but openHandles for a disk item or an installer. For incomplete
    // handle checks the permission decides: an unavailable check is limited under the scan or
    // manual permission and refused under the vnode one, while an unresolved vnode is limited
    // under the manual permission and keeps its own observation under the other two. A strict
    // policy, another scope or an absent context refuses in spite of a permission.
    const std::vector<Row> rows = {
        {"cache idle", clean, Kind::userCache, Policy::strict, Permission::scan, idle, "verified",
         cacheAsked},
        {"browser cache idle", clean, Kind::browserCache, Policy::strict, std::nullopt, idle, "verified",
         cacheAsked},
        {"codex cache idle", clean, Kind::codex, Policy::strict, std::nullopt, idle, "verified", cacheAsked},
        {"cache active",
         clean,
         Kind::userCache,
         Policy::strict,
         Permission::scan,
         answer(Question::cache, CleanupProbeState::active()),
         "ownerActive: Кэш используется",
         {"cache home/cache"}},
        {"cache unknown",
         clean,
         Kind::userCache,
         Policy::strict,
         Permission::scan,
         answer(Question::cache, CleanupProbeState::unknown("Проверка использования кэша недоступна")),
         "ownerActivityUnknown: Проверка использования кэша недоступна",
         {"cache home/cache"}},
        {"generic file active",
         clean,
         Kind::generic,
         Policy::strict,
         Permission::scan,
         answer(Question::manual, CleanupProbeState::active()),
         "ownerActive: Файл используется",
         {"manual home/cache"}},
        {"no context unknown",
         ExclusionScope::disk,
         std::nullopt,
         Policy::strict,
         std::nullopt,
         answer(Question::manual, CleanupProbeState::unknown("Том недоступен")),
         "handlesUnknown: Том недоступен",
         {"manual home/cache"}},
        // A chosen folder's item is used through its files: the open-file reasons.
        {"chosen folder's file active",
         ExclusionScope::disk,
         std::nullopt,
         Policy::strict,
         std::nullopt,
         answer(Question::manual, CleanupProbeState::active()),
         "openHandles: Файл используется",
         {"manual home/cache"}},
        {"handles open", clean, Kind::userCache, Policy::strict, Permission::scan,
         handles(CleanupHandleObservation::active()), "openHandles: Есть открытые файлы", cacheAsked},
        // An answer that says who holds the item, or where it is attached, is told as
        // it says; an installer held open is named, so that a plan of several says which.
        {"installer held by a program",
         ExclusionScope::installers,
         std::nullopt,
         Policy::strict,
         std::nullopt,
         answer(Question::manual, CleanupProbeState{CleanupProbeState::Kind::active,
                                                    "Установщик открыт программой tail (1234)"}),
         "openHandles: Установщик открыт программой tail (1234)",
         {"manual home/cache"}},
        {"installer attached",
         ExclusionScope::installers,
         std::nullopt,
         Policy::strict,
         std::nullopt,
         answer(Question::manual,
                CleanupProbeState{CleanupProbeState::Kind::active,
                                  "Установщик подключён как образ: /dev/loop3. Отключить образ может "
                                  "администратор: losetup -d /dev/loop3"}),
         "openHandles: Установщик подключён как образ: /dev/loop3. Отключить образ может администратор: "
         "losetup -d /dev/loop3",
         {"manual home/cache"}},
        {"generic file active, told why",
         clean,
         Kind::generic,
         Policy::strict,
         Permission::scan,
         answer(Question::manual, CleanupProbeState{CleanupProbeState::Kind::active, "Занят"}),
         "ownerActive: Занят",
         {"manual home/cache"}},
        {"installer with open files",
         ExclusionScope::installers,
         std::nullopt,
         Policy::strict,
         std::nullopt,
         handles(CleanupHandleObservation::active()),
         "openHandles: Есть открытые файлы: " + folder / "home/cache",
         {"manual home/cache", "observation home/cache"}},
        {"disk item with open files",
         ExclusionScope::disk,
         std::nullopt,
         Policy::strict,
         std::nullopt,
         handles(CleanupHandleObservation::active()),
         "openHandles: Есть открытые файлы",
         {"manual home/cache", "observation home/cache"}},

        // Incomplete handle checks: only a fixed target with a tolerant recipe and a
        // permission passes, and which permission decides how.
        {"unavailable, scan permission", clean, Kind::userCache, manualPolicy, Permission::scan,
         handles(unavailable), "limited: " + doubt, cacheAsked},
        {"unavailable, manual permission", clean, Kind::userCache, recreatable, Permission::manual,
         handles(unavailable), "limited: " + doubt, cacheAsked},
        {"unavailable, vnode permission", clean, Kind::userCache, manualPolicy, Permission::unresolvedVnode,
         handles(unavailable), "handlesUnknown: " + doubt, cacheAsked},
        {"unavailable, no permission", clean, Kind::userCache, manualPolicy, std::nullopt,
         handles(unavailable), "handlesUnknown: " + doubt, cacheAsked},
        {"unavailable, strict", clean, Kind::userCache, Policy::strict, Permission::scan,
         handles(unavailable), "handlesUnknown: " + doubt, cacheAsked},
        {"unavailable, disk scope", ExclusionScope::disk, Kind::userCache, manualPolicy, Permission::scan,
         handles(unavailable), "handlesUnknown: " + doubt, cacheAsked},
        {"unavailable, no context",
         clean,
         std::nullopt,
         manualPolicy,
         Permission::scan,
         handles(unavailable),
         "handlesUnknown: " + doubt,
         {"manual home/cache", "observation home/cache"}},
        {"vnode, manual permission", clean, Kind::userCache, manualPolicy, Permission::manual,
         handles(unresolved), "limited: Дескриптор не разрешён", cacheAsked},
        {"vnode, scan permission", clean, Kind::userCache, recreatable, Permission::scan, handles(unresolved),
         "unresolvedVnode", cacheAsked},
        {"vnode, vnode permission", clean, Kind::userCache, manualPolicy, Permission::unresolvedVnode,
         handles(unresolved), "unresolvedVnode", cacheAsked},
        {"vnode, no permission", clean, Kind::userCache, recreatable, std::nullopt, handles(unresolved),
         "unresolvedVnode: Дескриптор не разрешён", cacheAsked},
        {"vnode, strict", clean, Kind::userCache, Policy::strict, Permission::scan, handles(unresolved),
         "unresolvedVnode: Дескриптор не разрешён", cacheAsked},
        {"vnode, projects scope", ExclusionScope::installers, Kind::userCache, recreatable, Permission::scan,
         handles(unresolved), "unresolvedVnode: Дескриптор не разрешён", cacheAsked},
    };
    for (const Row& row : rows) {
        // A new checker for each row, so that neither answers nor recorded questions carry over
        // from the row before.
        auto checker = std::make_shared<test::ScriptedActivityChecker>();
        row.script(*checker);
        std::optional<CleanupRecipeContext> context;
        if (row.kind) {
            context = test::recipeContext(*row.kind, at("home/cache"), "", std::nullopt, row.policy);
        }
        EXPECT_EQ(
            probe(test::candidateAt(at("home/cache")), row.scope, context, row.permission, {}, checker.get()),
            row.expected)
            << row.name;
        std::vector<std::string> asked;
        for (const std::string& line : checker->asked()) {
            // Cuts the temporary folder out of the recorded line: "cache <folder>/home/cache"
            // becomes "cache home/cache". The first part keeps the question with its space, and
            // the last + 1 skips the slash after the folder. This relies on each recorded line
            // containing the folder's path.
            asked.push_back(line.substr(0, line.find(' ') + 1) +
                            line.substr(line.find(folder.path()) + folder.path().size() + 1));
        }
        EXPECT_EQ(asked, row.asked) << row.name;
        EXPECT_TRUE(rig.activity->calls().empty())
            << row.name << ": the given checker is asked, not the service's";
    }
}

// An installer held open is named in the refusal with its path as it may be shown: a
// line break or a direction override in the name would rearrange the message.
TEST_F(CleanupServiceProbes, AnInstallerWithOpenFilesIsNamedAsItMayBeShown) {
    // The name holds a line feed and U+202E, the right-to-left override. Each is replaced by one
    // U+FFFD in the message, and the rest of the path is shown as it is.
    test::writeFile(folder / "home/line\nbreak\u202E.dmg", "installer");
    auto checker = std::make_shared<test::ScriptedActivityChecker>();
    checker->observe(CleanupHandleObservation::active());
    EXPECT_EQ(probe(test::candidateAt(URL::fileURL(folder / "home/line\nbreak\u202E.dmg")),
                    ExclusionScope::installers, std::nullopt, std::nullopt, {}, checker.get()),
              "openHandles: Есть открытые файлы: " + folder / "home/line\uFFFDbreak\uFFFD.dmg");
}

TEST_F(CleanupServiceProbes, TheOwnerIsAskedOnlyWhenExactlyOneApplicationMatches) {
    // Name and path differ from record to record, but the owner is matched by identifier. "Tool"
    // and "Copy" with the same identifier are therefore two matches, not one.
    const auto application = [&](const std::string& name, const std::string& identifier) {
        return ApplicationRecord{name, at("Apps/" + name + ".app"), identifier, name, {}, {}, {}, {}, false};
    };
    const CleanupCandidate owned = test::candidateAt(at("home/cache"), "org.example.tool");
    const std::string ambiguous = "unknownOwner: Владелец не подтверждён однозначно";

    // No match and two matches are refused alike, since neither gives one application whose use
    // could be asked about.
    EXPECT_EQ(probe(owned, ExclusionScope::clean, std::nullopt, std::nullopt, {}), ambiguous);
    EXPECT_EQ(probe(owned, ExclusionScope::clean, std::nullopt, std::nullopt,
                    {application("Tool", "org.example.tool"), application("Copy", "org.example.tool")}),
              ambiguous);
    EXPECT_TRUE(rig.activity->calls().empty()) << "the checker is not asked without one owner";

    // An application with another identifier does not count as a second match, so the list may
    // hold any number of those.
    const std::vector<ApplicationRecord> one = {application("Other", "org.example.other"),
                                                application("Tool", "org.example.tool")};
    EXPECT_EQ(probe(owned, ExclusionScope::clean, std::nullopt, std::nullopt, one), "verified");
    // Counts run over the whole test. The two refused probes asked nothing, so this one question
    // belongs to the accepted probe. The owner question takes the place of the cache and file
    // questions.
    EXPECT_EQ(rig.activity->count(Question::owner), 1u);
    EXPECT_EQ(rig.activity->count(Question::cache) + rig.activity->count(Question::manual), 0u);

    rig.activity->answer(Question::owner, CleanupProbeState::active());
    EXPECT_EQ(probe(owned, ExclusionScope::clean, std::nullopt, std::nullopt, one),
              "ownerActive: Владелец используется");
    rig.activity->answer(Question::owner, CleanupProbeState::unknown("Путь владельца не подтверждён"));
    EXPECT_EQ(probe(owned, ExclusionScope::clean, std::nullopt, std::nullopt, one),
              "ownerActivityUnknown: Путь владельца не подтверждён");
}

TEST_F(CleanupServiceProbes, AProducerIsAskedAboutAndWatchedOverItsWholeRoot) {
    const auto context = test::recipeContext(Kind::toolCache, at("home/tool"), "", CleanupCacheProducer::npm);
    // Carries an owner identifier although no applications are passed, which without a producer is
    // refused as an unknown owner. That it is verified shows that the producer question replaces
    // the owner check.
    const CleanupCandidate item = test::candidateAt(at("home/tool/item"), "org.example.tool");
    // The item is home/tool/item, yet both questions concern home/tool: use anywhere in the
    // producer's root counts against each item in it.
    EXPECT_EQ(probe(item, ExclusionScope::clean, context, Permission::scan), "verified");
    EXPECT_EQ(rig.activity->asked(), (std::vector<std::string>{"producer " + folder / "home/tool",
                                                               "observation " + folder / "home/tool"}))
        << "no owner, cache or file question";

    rig.activity->answer(Question::producer, CleanupProbeState::active());
    EXPECT_EQ(probe(item, ExclusionScope::clean, context, Permission::scan),
              "ownerActive: Производитель кэша используется");

    // The producer's root is refused when a rule covers it, not when one lies inside.
    rig.activity->answer(Question::producer, CleanupProbeState::inactive());
    rig.rules.set({test::rule(folder / "home/tool", ExclusionScope::clean)});
    // The candidate home/cache lies outside home/tool, so a rule on the tool folder can refuse it
    // only through the check of the producer's root. Rules of nullopt make the service load the
    // ones just set.
    EXPECT_EQ(probe(test::candidateAt(at("home/cache")), ExclusionScope::clean, context, Permission::scan, {},
                    nullptr, std::nullopt),
              "excluded: Путь добавлен в исключения");
    // A rule on a single item must not block the whole root, so here only rules on the root or
    // above it count.
    rig.rules.set({test::rule(folder / "home/tool/item", ExclusionScope::clean)});
    EXPECT_EQ(probe(test::candidateAt(at("home/cache")), ExclusionScope::clean, context, Permission::scan, {},
                    nullptr, std::nullopt),
              "verified");
}

TEST_F(CleanupServiceProbes, AWorktreeArtifactIsProvedByTheServiceAndWatchedFromItsParent) {
    // The root is the worktree folder home/w/app and the candidate is an artifact inside it. The
    // provenance question goes to the root and the handle observation one level higher, to home/w.
    const auto context = test::recipeContext(Kind::projectArtifact, at("home/w/app"));
    const CleanupCandidate item = test::candidateAt(at("home/w/app/build"));
    test::ScriptedActivityChecker snapshot;
    EXPECT_EQ(probe(item, ExclusionScope::clean, context, Permission::scan, {}, &snapshot), "verified");
    EXPECT_EQ(rig.activity->asked(), std::vector<std::string>{"worktree " + folder / "home/w/app"})
        << "provenance is the service's own question, even with a snapshot given";
    EXPECT_EQ(snapshot.asked(), std::vector<std::string>{"observation " + folder / "home/w"})
        << "no activity question; handles on the root's parent";

    // For this question active means that Git tracks the artifact. That and an unknown answer both
    // refuse as unsafeFilesystem, but only the unknown one passes on the checker's own reason.
    rig.activity->answer(Question::worktree, CleanupProbeState::active());
    EXPECT_EQ(probe(item, ExclusionScope::clean, context, Permission::scan, {}, &snapshot),
              "unsafeFilesystem: Артефакт отслеживается Git");
    rig.activity->answer(Question::worktree, CleanupProbeState::unknown("Git недоступен"));
    EXPECT_EQ(probe(item, ExclusionScope::clean, context, Permission::scan, {}, &snapshot),
              "unsafeFilesystem: Git недоступен");

    // Back to the passing answer, so that the refusal below can come only from the rule. The probe
    // runs in the clean scope, in which the plain exclusion check ignores a projects rule.
    rig.activity->answer(Question::worktree, CleanupProbeState::inactive());
    EXPECT_EQ(probe(item, ExclusionScope::clean, context, Permission::scan, {}, &snapshot,
                    std::vector{test::rule(folder / "home/w", ExclusionScope::projects)}),
              "excluded: Путь добавлен в исключения")
        << "the worktree guard also honours the projects scope";
}

TEST_F(CleanupServiceProbes, AProjectFolderNeedsProvenanceAndItsManifest) {
    const std::string refused =
        "unsupportedRecipe: Артефакт отслеживается Git или принадлежность не подтверждена";
    // This refusal is expected without a reason prefix, unlike the provenance refusal above, which
    // starts with unsupportedRecipe.
    const std::string manifest = "Манифест проекта изменился или недоступен";
    const auto probeProject = [&](const std::string& path) {
        return probe(test::candidateAt(at(path)), ExclusionScope::projects, std::nullopt, std::nullopt);
    };
    EXPECT_EQ(probeProject("home/p/node_modules"), "verified");
    // Provenance comes first, then use, then open handles. All three concern the artifact folder
    // itself, not its project root as with a worktree artifact.
    EXPECT_EQ(rig.activity->asked(),
              (std::vector<std::string>{"project " + folder / "home/p/node_modules",
                                        "manual " + folder / "home/p/node_modules",
                                        "observation " + folder / "home/p/node_modules"}));
    // The package.json next to it does not help: each folder name needs its own kind of manifest.
    // Once pubspec.yaml is written, the same folder passes.
    EXPECT_EQ(probeProject("home/p/.dart_tool"), manifest) << "no pubspec.yaml";
    test::writeFile(folder / "home/p/pubspec.yaml", "name: p");
    EXPECT_EQ(probeProject("home/p/.dart_tool"), "verified");
    EXPECT_EQ(probeProject("home/p/vendor"), manifest) << "no manifest is known for the name";

    // Only the mode changes, not the content, so the refusal is due to the write permission alone.
    // chmod ignores the umask, so the mode is exactly 0666.
    ASSERT_EQ(::chmod((folder / "home/p/package.json").c_str(), 0666), 0);
    EXPECT_EQ(probeProject("home/p/node_modules"), manifest) << "a manifest others may write proves nothing";
    // Makes the manifest acceptable again, so that the refusals below come from the provenance
    // answers.
    ASSERT_EQ(::chmod((folder / "home/p/package.json").c_str(), 0644), 0);

    // A tracked and an undecided artifact share one text here. The checker's reason, such as "Git
    // недоступен", is not passed on, unlike in the worktree case.
    rig.activity->answer(Question::project, CleanupProbeState::active());
    EXPECT_EQ(probeProject("home/p/node_modules"), refused);
    rig.activity->answer(Question::project, CleanupProbeState::unknown("Git недоступен"));
    EXPECT_EQ(probeProject("home/p/node_modules"), refused);
}

TEST_F(CleanupServiceProbes, ExclusionsAreReadAtTheStartAndAgainAfterTheChecker) {
    const CleanupCandidate item = test::candidateAt(at("home/cache"));
    const auto context = test::recipeContext(Kind::userCache, at("home/cache"));
    rig.rules.set({test::rule(folder / "home", ExclusionScope::all)});
    EXPECT_EQ(probe(item, ExclusionScope::clean, context, Permission::scan, {}, nullptr, std::nullopt),
              "excluded: Путь добавлен в исключения");
    EXPECT_TRUE(rig.activity->calls().empty()) << "an excluded item is not probed";
    EXPECT_EQ(rig.rules.reads(), 1);

    // A rule added while the checker was asked still refuses the item.
    rig.rules.set({test::rule(folder / "home/cache", ExclusionScope::clean)});
    // The queued empty list serves the first load and the rule set above serves the next. The
    // opening check therefore passes, and the check after the checker finds the rule.
    rig.rules.queue({});
    EXPECT_EQ(probe(item, ExclusionScope::clean, context, Permission::scan, {}, nullptr, std::nullopt),
              "excluded: Путь добавлен в исключения");
    // One observation shows that the refusal came after the checker had been asked. Reads go from
    // 1 to 3: one load at the start of this probe and one after the checker.
    EXPECT_EQ(rig.activity->count(Question::observation), 1u);
    EXPECT_EQ(rig.rules.reads(), 3);
}

TEST_F(CleanupServiceProbes, RuleLoadsAreCountedPerRung) {
    struct Case {
        std::string name;
        std::optional<CleanupRecipeContext> context;
        std::string path;
        int reads;
    };
    // A plain item loads the rules twice, before and after the checker. A producer adds one load
    // for the check of its root, which makes 3, and a worktree artifact needs 6. A change in these
    // numbers means that a check was added, dropped or now shares its rules with another.
    const std::vector<Case> cases = {
        {"plain", test::recipeContext(Kind::userCache, at("home/cache")), "home/cache", 2},
        {"producer", test::recipeContext(Kind::toolCache, at("home/tool"), "", CleanupCacheProducer::pip),
         "home/tool/item", 3},
        {"worktree artifact", test::recipeContext(Kind::projectArtifact, at("home/w/app")),
         "home/w/app/build", 6},
    };
    for (const Case& c : cases) {
        // The loader's count is never reset here, so each case compares the difference and not the
        // total.
        const int before = rig.rules.reads();
        EXPECT_EQ(probe(test::candidateAt(at(c.path)), ExclusionScope::clean, c.context, Permission::scan, {},
                        nullptr, std::nullopt),
                  "verified")
            << c.name;
        EXPECT_EQ(rig.rules.reads() - before, c.reads) << c.name;
        // The next probe leaves the rules at the helper's default, a given empty list. Every check
        // of the ladder must then use that list, so the count has to stand still.
        const int given = rig.rules.reads();
        EXPECT_EQ(probe(test::candidateAt(at(c.path)), ExclusionScope::clean, c.context, Permission::scan),
                  "verified");
        EXPECT_EQ(rig.rules.reads(), given) << c.name << ": given rules are not read again";
    }
    // Comes after the counted cases, which need a loader that works. A load that fails ends the
    // probe with an error and is not treated as an absence of rules.
    rig.rules.fail("Файл исключений повреждён");
    EXPECT_EQ(probe(test::candidateAt(at("home/cache")), ExclusionScope::clean, std::nullopt, std::nullopt,
                    {}, nullptr, std::nullopt),
              "other: Файл исключений повреждён");
}

TEST_F(CleanupServiceProbes, CancellationEndsTheLadderEvenWithoutABudget) {
    std::stop_source stop;
    stop.request_stop();
    // Called without the helper, so that the type of the exception is checked and not a text. The
    // budget is null, so the stop token is the only way to cancel.
    EXPECT_THROW(Testing::probes(rig.service, test::candidateAt(at("home/cache")), ExclusionScope::clean, {},
                                 std::nullopt, nullptr, nullptr, std::nullopt, std::vector<ExclusionRule>{},
                                 stop.get_token()),
                 CancellationError);
    // The checker is reached although the stop was requested beforehand: with no budget given,
    // nothing ends the ladder ahead of it. The assertion also keeps the loop below from passing
    // over an empty list.
    ASSERT_FALSE(rig.activity->calls().empty());
    for (const auto& call : rig.activity->calls()) {
        EXPECT_TRUE(call.stopPossible)
            << "the checker is handed the stop token: " << test::questionName(call.question);
    }
}

TEST_F(CleanupServiceProbes, AnExpiredBudgetStopsBeforeTheChecker) {
    // Made before the clock moves, because the deadline is fixed at that point: 1 s is allowed and
    // 2 s pass. The entry limit of 1000 plays no part.
    CleanupTraversalBudget budget(1000, std::chrono::seconds(1), rig.clock.clock(),
                                  "Истекло время проверки файлов", {}, {});
    rig.clock.advance(std::chrono::seconds(2));
    // The rules are given and empty, so the refusal can come only from the budget. It has to come
    // before the first question, as the empty list of calls shows.
    EXPECT_EQ(probe(test::candidateAt(at("home/cache")), ExclusionScope::clean, std::nullopt, std::nullopt,
                    {}, nullptr, std::vector<ExclusionRule>{}, &budget),
              "enumerationLimit: Истекло время проверки файлов");
    EXPECT_TRUE(rig.activity->calls().empty());
}

// With a rule of another scope the exclusion check never reads the item, and the checker's default
// answers let it through, so a path that does not exist ends as verified. This ladder is therefore
// no proof that the item exists.
TEST_F(CleanupServiceProbes, AMissingItemPassesTheExclusionRungUnlessARuleCounts) {
    const CleanupCandidate gone = test::candidateAt(at("home/gone"));
    EXPECT_EQ(probe(gone, ExclusionScope::clean, std::nullopt, std::nullopt, {}, nullptr,
                    std::vector{test::rule(folder / "home", ExclusionScope::projects)}),
              "verified");
    // A clean rule on home counts, so the item has to be read and its absence is what gets
    // reported, not the exclusion.
    EXPECT_EQ(probe(gone, ExclusionScope::clean, std::nullopt, std::nullopt, {}, nullptr,
                    std::vector{test::rule(folder / "home", ExclusionScope::clean)}),
              test::linkOrUnavailable);
}

} // namespace
} // namespace sorvel::cleanup_service_probes_test
