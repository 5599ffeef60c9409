/*
 * Evaluates one cleanup target at a time against a real temporary folder tree and compares the
 * outcome with a one-line text verdict. TargetHome owns the tree, the service rig and the
 * reporter. The tables arrange a fresh home per case and pass it through the testing access to
 * scanTarget. The order of events matters: a target records its recipe root when it is built, so
 * what a case changes afterwards is what the evaluation has to notice. Tests that need a change at
 * a precise moment make it from inside a rules read, an activity question or a snapshot boundary.
 * The last test skips the scan and builds candidates directly.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupFakeClock.hpp>
#include <core/CleanupServiceTesting.hpp>
#include <core/CleanupTreeFixtures.hpp>
#include <core/evaluation/EvaluationFixtures.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/progress/CleanupProgressReporter.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <platform/SystemCall.hpp>
#include <support/AccountFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_target_evaluation_test {
namespace {

using namespace std::chrono_literals;
using Testing = CleanupServiceTesting;
using Fresh = CleanupRecipeContext::FreshPolicy;
using Handles = CleanupRecipeContext::HandlePolicy;

// Differs from the blob's three bytes, so "size 4242" in a verdict means the hook was asked and
// "size 3" means a snapshot was summed. The expected strings spell the number out and have to
// change with it.
constexpr std::uint64_t measuredSize = 4242;
// Ten days past the 30-day minimum that target() sets, so an entry with this date passes the age
// check unless a case dates it again.
constexpr std::int64_t oldAge = 40 * test::daySeconds;

// A home with an npm cache: ~/.npm is the recipe root, ~/.npm/_cacache the target,
// holding one old file of three bytes. Measurements come from a hook (4242 bytes),
// so that a verdict shows whether the target was measured or snapshotted.
struct TargetHome {
    TargetHome() {
        ::chmod(folder.path().c_str(), 0755);
        test::makeFolder(folder / "home");
        test::makeFolder(at(".npm"));
        test::makeFolder(at(".npm/_cacache"));
        test::writeFile(at(".npm/_cacache/blob"), "abc");
        // Dating comes after the writes, since creating an entry renews the modification time of
        // its folder. The .npm folder itself keeps its fresh date, so a test that takes it as the
        // target has to age it first.
        age(".npm/_cacache/blob");
        age(".npm/_cacache");
    }

    std::string at(const std::string& relative) const { return folder / ("home/" + relative); }
    void age(const std::string& relative, std::int64_t secondsAgo = oldAge) const {
        test::dateEntry(at(relative), secondsAgo);
    }

    // The recipe root's context, read now.
    CleanupRecipeContext context(Fresh fresh = Fresh::protected_, bool allowsFresh = false,
                                 Handles handles = Handles::strict) const {
        // The defaults are the strictest used here: fresh files protected and not allowed, and
        // doubt about open files refused. A case loosens just what it is about.
        CleanupRecipeContext context = test::toolCacheContext(at(".npm"));
        context.freshPolicy = fresh;
        context.allowsFresh = allowsFresh;
        context.handlePolicy = handles;
        return context;
    }

    // The context is read from .npm during this call, whatever target is asked for, so replacing
    // .npm afterwards makes the recorded root differ from the one on disk. The note about
    // recreation doubles as the reason text when a skipped target is refused.
    CleanupRecipeTarget target(const std::string& relative = ".npm/_cacache") const {
        return CleanupRecipeTarget{URL::fileURL(at(relative)),
                                   CleanupCategory::developer,
                                   std::nullopt,
                                   context(),
                                   CleanupConfiguration::Age(30.0 * test::daySeconds),
                                   std::nullopt,
                                   "Кэш будет создан заново",
                                   std::nullopt,
                                   std::nullopt,
                                   CleanupRecipeTarget::MeasurementPolicy::measure,
                                   CleanupRecipeTarget::AccessIntent::candidate};
    }

    // Passes the rig's own checker, so a test can script the answers beforehand and count the
    // questions afterwards.
    Testing::TargetOutcome outcome(const CleanupRecipeTarget& target, std::stop_token stop = {}) {
        return Testing::scanTarget(rig.service, target, {}, *rig.activity, reporter, std::move(stop));
    }

    // The item's verdict, then the outcome's snapshot, denied path, partial mark and
    // protected descendant.
    std::string evaluate(const CleanupRecipeTarget& target, std::stop_token stop = {}) {
        // Marks are appended in a fixed order, and the expected strings depend on it. Paths lose
        // the home prefix: a denied <home>/.npm/_cacache prints as "denied ~.npm/_cacache".
        // Without that, the random name of the temporary folder would end up in the comparison.
        const Testing::TargetOutcome result = outcome(target, std::move(stop));
        const std::string prefix = folder / "home/";
        std::string text = test::verdict(result.item, prefix);
        if (result.snapshot) {
            text += " | snapshot";
        }
        if (result.denied) {
            text += " | denied " + test::shortened(result.denied->path(), prefix);
        }
        if (result.partial) {
            text += " | partial";
        }
        if (result.protectedDescendantURL) {
            text += " | descendant " + test::shortened(result.protectedDescendantURL->path(), prefix);
        }
        return text;
    }

    // Declaration order matters: the rig is initialised from the folder's path and the reporter
    // from the rig's clock. Destruction runs in reverse, so the folder outlives both. These
    // initialisers also run before the constructor's body, so the configuration is made while the
    // home does not exist yet.
    test::TemporaryFolder folder;
    // The hook ignores its arguments and reports a complete measurement, so a "partial" mark in a
    // verdict comes from the evaluation and not from the measured size.
    test::ServiceRig rig{test::treeConfiguration(folder / "home"),
                         std::make_shared<test::ScriptedActivityChecker>(),
                         [](const URL&, const CleanupConfiguration&) {
                             return CleanupInventory::Measurement{measuredSize, false, std::nullopt};
                         }};
    // Has an empty handler and shares the rig's clock, so advancing that clock moves the
    // reporter's time along with the service's.
    std::shared_ptr<CleanupProgressReporter> reporter = std::make_shared<CleanupProgressReporter>(
        CleanupScanProgress::Phase::checkingFiles, CleanupProgressReporter::Handler{}, rig.clock.clock());
};

// One row of a table. The expected text is the whole of what evaluate() returns, so a mark that
// appears or vanishes fails the case even when the eligibility is right.
struct Case {
    const char* name;
    // Changes the home and the target before the evaluation.
    std::function<void(TargetHome&, CleanupRecipeTarget&)> arrange;
    std::string expected;
};

// Gives every case its own home, so permissions, rules and scripted answers cannot leak into the
// next one. The target is built before arrange runs, which lets a case edit it or alter the disk
// behind it.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        TargetHome home;
        CleanupRecipeTarget target = home.target();
        // A skip inside arrange returns from that lambda alone. The count is taken before the call
        // so that the loop can tell the case was not set up and go on with the next one instead of
        // evaluating a half-made home.
        const test::SkipCount skips;
        c.arrange(home, target);
        if (skips.grew()) {
            continue;
        }
        EXPECT_EQ(home.evaluate(target), c.expected) << c.name;
    }
}

// Reads as eligibility, decision reason ("-" for none), size and marks. The three bytes are the
// blob's, taken from the snapshot and not from the hook.
const std::string passed = "recommended | - | size 3 | snapshot";
// One verdict shared by several causes: another owner, write access for others, no write bit at
// all, a fifo, and a mount inside the target. "no size" shows that the hook was not used either.
const std::string foreign =
    "protected: Общие, специальные и чужие файлы защищены | unsafeFilesystem | no size";
// Stops before the size because that part varies: a file that is itself the target is measured,
// while a folder gets no size.
const std::string young = "protected: Файлы слишком новые или возраст неизвестен | tooRecent";

TEST(CleanupServiceTargetEvaluation, EachStepRefusesWithItsOwnVerdict) {
    // Lives to the end of the test and so spans all the cases run below, the shared group one
    // included.
    const test::SharedTestGroup groups;
    run({
        {"an old cache that passes everything", [](TargetHome&, CleanupRecipeTarget&) {}, passed},
        {"a skipped target is decided without reading anything",
         [](TargetHome& home, CleanupRecipeTarget& target) {
             // The path does not exist and a rule covers its parent, yet the verdict mentions
             // neither: the skip policy is settled before the rules or the disk are consulted. The
             // reason text is the target's recreation note.
             target.url = URL::fileURL(home.at(".npm/missing"));
             target.measurementPolicy = CleanupRecipeTarget::MeasurementPolicy::skip;
             target.decisionReason = CleanupDecisionReason::sensitiveData;
             home.rig.rules.set({test::rule(home.at(".npm"), ExclusionScope::clean)});
         },
         "protected: Кэш будет создан заново | sensitiveData | no size"},
        {"a rule above the target",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // The rule names .npm, one level above the target, and still covers it. The refusal
             // comes before any measurement, hence no size.
             home.rig.rules.set({test::rule(home.at(".npm"), ExclusionScope::clean)});
         },
         "protected: Путь добавлен в исключения | excluded | no size"},
        {"a rule of another scope",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // Same path as in the case above, but a rule for the disk scope has no say in
             // cleaning, so the target passes as if there were no rule.
             home.rig.rules.set({test::rule(home.at(".npm"), ExclusionScope::disk)});
         },
         passed},
        {"the rules cannot be read",
         [](TargetHome& home, CleanupRecipeTarget&) { home.rig.rules.fail("Файл исключений повреждён"); },
         "protected: Файл исключений повреждён | unsafeFilesystem | no size"},
        {"a missing target",
         [](TargetHome& home, CleanupRecipeTarget& target) {
             // Nothing exists at this path. The refusal takes the same wording as a path that
             // contains a link, and nothing is measured.
             target.url = URL::fileURL(home.at(".npm/gone"));
         },
         "protected: Путь недоступен или содержит ссылку | unsafeFilesystem | no size"},
        {"no context: measured, never snapshotted",
         [](TargetHome&, CleanupRecipeTarget& target) { target.context.reset(); },
         "protected: Для этого пути нет подтверждённого рецепта | - | size 4242"},
        {"an unavailable override is partial",
         [](TargetHome&, CleanupRecipeTarget& target) {
             // The override decides the eligibility, yet the target is still measured, and the
             // result counts as partial. With no decision reason set, no denied path is reported.
             target.eligibilityOverride = CleanupEligibility::unavailable("Нет доступа к папке");
         },
         "unavailable: Нет доступа к папке | - | size 4242 | partial"},
        {"a refused target reports its own URL",
         [](TargetHome&, CleanupRecipeTarget& target) {
             target.eligibilityOverride = CleanupEligibility::unavailable("Нет доступа к папке");
             // This reason is what adds the denied path: the same override without it, in the case
             // above, yields none. The path reported is the target's own, since no read below it
             // was refused.
             target.decisionReason = CleanupDecisionReason::accessDenied;
         },
         "unavailable: Нет доступа к папке | accessDenied | size 4242 | denied ~.npm/_cacache | partial"},
        {"another owner",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // Changing the owner normally takes privileges, so the case is skipped where the
             // system refuses.
             SORVEL_SKIP_IF_REFUSED(
                 test::giveToOwner(home.at(".npm/_cacache"), test::nobodyID(), test::nobodyID()));
         },
         foreign},
        {"writable by a shared group",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // The write bit for the group matters only together with a group that is shared. The
             // case after this one keeps the same 0775 mode with the user's own group and passes.
             ASSERT_EQ(::chmod(home.at(".npm/_cacache").c_str(), 0775), 0);
             SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(home.at(".npm/_cacache")));
         },
         "protected: " + std::string(test::sharedGroupReason) + " | unsafeFilesystem | no size"},
        {"writable by the user's own group",
         [](TargetHome& home, CleanupRecipeTarget&) {
             ASSERT_EQ(::chmod(home.at(".npm/_cacache").c_str(), 0775), 0);
         },
         passed},
        {"writable by others",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // In 0757 the group has no write bit while others do, so the refusal can come only
             // from the bit for others.
             ASSERT_EQ(::chmod(home.at(".npm/_cacache").c_str(), 0757), 0);
         },
         foreign},
        {"a folder without any write bit",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // The owner can still list and enter the folder at 0555. The missing write bits alone
             // lead to the refusal.
             ASSERT_EQ(::chmod(home.at(".npm/_cacache").c_str(), 0555), 0);
         },
         foreign},
        {"a folder its owner cannot search",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // 0600 leaves the owner read and write but no search permission, so entries inside
             // cannot be reached. This has its own wording, unlike the mode cases above.
             ASSERT_EQ(::chmod(home.at(".npm/_cacache").c_str(), 0600), 0);
         },
         "protected: Каталог недоступен для безопасного удаления | unsafeFilesystem | no size"},
        {"a fifo",
         [](TargetHome& home, CleanupRecipeTarget& target) {
             // A fifo is neither a regular file nor a folder. Its mode and owner are ordinary,
             // which leaves its type as the cause of the refusal.
             ASSERT_EQ(::mkfifo(home.at(".npm/pipe").c_str(), 0600), 0);
             target.url = URL::fileURL(home.at(".npm/pipe"));
         },
         foreign},
        {"a second hard link on the target",
         [](TargetHome& home, CleanupRecipeTarget& target) {
             // The second name lies in .npm and raises the blob's link count to two. The target is
             // the linked file itself, so the protected descendant reported is the target's own
             // path.
             ASSERT_EQ(::link(home.at(".npm/_cacache/blob").c_str(), home.at(".npm/copy").c_str()), 0);
             target.url = URL::fileURL(home.at(".npm/_cacache/blob"));
         },
         "protected: Жёсткие ссылки защищены | unsafeFilesystem | no size | descendant ~.npm/_cacache/blob"},
        {"a hard-linked file below the target",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // The other name lies outside the target, so it is the link count of the blob that
             // gives it away, found when the folder is walked. Removing one of two names would not
             // free the file's space.
             ASSERT_EQ(::link(home.at(".npm/_cacache/blob").c_str(), home.at(".npm/copy").c_str()), 0);
             home.age(".npm/_cacache");
         },
         "protected: Жёсткие ссылки защищены | unsafeFilesystem | no size | descendant ~.npm/_cacache/blob"},
        {"an empty folder",
         [](TargetHome& home, CleanupRecipeTarget& target) {
             test::makeFolder(home.at(".npm/empty"));
             // A new folder is dated now and would be refused as too young. Once old it passes the
             // checks, but with zero bytes to free it is left to the user's choice instead of
             // being recommended.
             home.age(".npm/empty");
             target.url = URL::fileURL(home.at(".npm/empty"));
         },
         "requiresSelection: Пустой объект не освобождает место | - | size 0 | snapshot"},
        {"the producer is running: measured",
         [](TargetHome& home, CleanupRecipeTarget& target) {
             target.context->freshPolicy = Fresh::requiresSelection;
             // A definite "in use" answer refuses the target but still measures it, so the size is
             // the hook's 4242 and there is no snapshot.
             home.rig.activity->answer(test::Question::producer, CleanupProbeState::active());
         },
         "protected: Производитель кэша используется | ownerActive | size 4242"},
        {"an open file: measured",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // An open file found by the handle check is treated like a running producer: refused,
             // but with a measured size.
             home.rig.activity->observe(CleanupHandleObservation::active());
         },
         "protected: Есть открытые файлы | openHandles | size 4242"},
        {"the producer's activity is unknown",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // Unlike a running producer, an unknown one brings no size, and the checker's own
             // text becomes the reason shown.
             home.rig.activity->answer(test::Question::producer, CleanupProbeState::unknown("ps не ответил"));
         },
         "protected: ps не ответил | ownerActivityUnknown | no size"},
        {"a deadline inside the first snapshot: measured and partial",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // The hook runs inside the snapshot's walk, so the time runs out in the middle of it.
             // Sixteen fake seconds at one boundary are enough to pass the limit. The evaluation
             // then falls back to the measured size and marks the result partial. Capturing the
             // home by reference works because run() keeps it alive through the evaluation.
             home.rig.snapshotBoundary = [&home](const URL&) {
                 home.rig.clock.advance(16s);
             };
         },
         "protected: Истекло время проверки файлов | enumerationLimit | size 4242 | partial"},
        {"a refused read inside the snapshot",
         [](TargetHome& home, CleanupRecipeTarget&) {
             // Copied into the hook below, because this local is gone by the time the evaluation
             // calls it.
             const std::string blob = home.at(".npm/_cacache/blob");
             home.rig.snapshotBoundary = [blob](const URL& url) {
                 if (url.path() == blob) {
                     // Thrown for the blob alone, so the folder opens normally and the denied path
                     // names the file and not the target. Throwing the error gives the same result
                     // for any user, whereas real permission bits would not stop root.
                     throw platform::SystemCallError("open", EACCES, blob);
                 }
             };
         },
         "unavailable: Нет доступа к «~.npm/_cacache/blob». Разрешите приложению доступ к файлам. | "
         "accessDenied | "
         "no size | denied ~.npm/_cacache/blob | partial"},
    });
}

TEST(CleanupServiceTargetEvaluation, AgesDecideByTheFreshPolicy) {
    // Builds the arrange step for a young file in an old folder. Both flags are captured by value,
    // since the returned lambda outlives this call.
    const auto youngBlob = [](Fresh fresh, bool allowsFresh) {
        return [fresh, allowsFresh](TargetHome& home, CleanupRecipeTarget& target) {
            // One hour against a minimum of 30 days. Dating the file leaves the folder's own date
            // at 40 days, so the folder passes its age check and the walk gets as far as the file.
            home.age(".npm/_cacache/blob", 3600);
            target.context->freshPolicy = fresh;
            target.context->allowsFresh = allowsFresh;
        };
    };
    // allowsFresh is the gate and the policy decides behind it: with the gate closed, even a
    // policy that would offer a choice ends as tooRecent. With it open, the three policies give a
    // choice, a recommendation and a refusal with different wording.
    run({
        {"a young file inside, fresh not allowed", youngBlob(Fresh::requiresSelection, false),
         young + " | no size"},
        {"a young file inside, fresh needs selection", youngBlob(Fresh::requiresSelection, true),
         "requiresSelection: Свежие производные файлы: потребуется пересоздание | freshRecreatable | size 3 "
         "| "
         "snapshot"},
        {"a young file inside, fresh recommended", youngBlob(Fresh::recommended, true),
         "recommended | freshRecreatable | size 3 | snapshot"},
        {"a young file inside, fresh protected", youngBlob(Fresh::protected_, true),
         "protected: Свежие данные защищены | tooRecent | no size"},
        {"a young file as the target is measured",
         [](TargetHome& home, CleanupRecipeTarget& target) {
             // Here the young file is the target, so its age is known without a walk and the
             // refusal carries the measured size.
             home.age(".npm/_cacache/blob", 3600);
             target.url = URL::fileURL(home.at(".npm/_cacache/blob"));
         },
         young + " | size 4242"},
        {"a young folder is not walked",
         [](TargetHome& home, CleanupRecipeTarget&) { home.age(".npm/_cacache", 3600); },
         young + " | no size"},
        {"a file dated in the future is too young",
         [](TargetHome& home, CleanupRecipeTarget& target) {
             // A negative age puts the date one day ahead. With a minimum of zero, an ordinary
             // file of any age would pass, but minus one day is still below zero, so the file
             // counts as too young.
             home.age(".npm/_cacache/blob", -test::daySeconds);
             target.url = URL::fileURL(home.at(".npm/_cacache/blob"));
             target.minimumAge = CleanupConfiguration::Age(0);
         },
         young + " | size 4242"},
        {"an old file as the target",
         [](TargetHome& home, CleanupRecipeTarget& target) {
             // A single file goes through the same steps as a folder and ends in the same verdict,
             // since the folder in the plain case holds just this file.
             target.url = URL::fileURL(home.at(".npm/_cacache/blob"));
         },
         passed},
    });
}

TEST(CleanupServiceTargetEvaluation, DoubtAboutOpenFilesFollowsTheHandlePolicy) {
    // Only the opening of the reason. The checker's own text follows it directly, which is why it
    // ends in a space.
    const std::string limited = "Не удалось полностью проверить использование файлов. Требуется ваш выбор. ";
    // Pairs one scripted answer with one handle policy. The lambda holds copies, as it is called
    // long after these parameters are gone.
    const auto observed = [](CleanupHandleObservation observation, Handles handles) {
        return [observation, handles](TargetHome& home, CleanupRecipeTarget& target) {
            target.context->handlePolicy = handles;
            home.rig.activity->observe(observation);
        };
    };
    // The two kinds of doubt differ: here the check gave no answer, while the next one answered
    // but left descriptors unresolved.
    const auto unavailable = CleanupHandleObservation::unavailable("lsof не ответил");
    const auto unresolved = CleanupHandleObservation::unresolvedVnode("Дескрипторы не разрешены");
    // Strict refuses both kinds of doubt. A check that gave no answer never gets beyond the user's
    // choice, even for a recreatable cache, and marks the result partial. Unresolved descriptors
    // are milder: they carry no partial mark, and the recreatable policy lets them through as
    // recommended, with a reason that records the doubt.
    run({
        {"unavailable, strict", observed(unavailable, Handles::strict),
         "protected: lsof не ответил | handlesUnknown | no size"},
        {"unavailable, manual selection", observed(unavailable, Handles::manualSelectionForUnverified),
         "requiresSelection: " + limited + "lsof не ответил | handlesUnknown | size 3 | snapshot | partial"},
        {"unavailable, recreatable", observed(unavailable, Handles::recreatableWithUnresolvedVnode),
         "requiresSelection: " + limited + "lsof не ответил | handlesUnknown | size 3 | snapshot | partial"},
        {"unresolved, strict", observed(unresolved, Handles::strict),
         "protected: Дескрипторы не разрешены | unresolvedVnode | no size"},
        {"unresolved, manual selection", observed(unresolved, Handles::manualSelectionForUnverified),
         "requiresSelection: Системная проверка открытых файлов имеет ограничение. Требуется ваш выбор для "
         "пересоздаваемого кэша. | unresolvedVnode | size 3 | snapshot"},
        {"unresolved, recreatable", observed(unresolved, Handles::recreatableWithUnresolvedVnode),
         "recommended | unverifiedRecreatable | size 3 | snapshot"},
    });
}

TEST(CleanupServiceTargetEvaluation, ARuleInsideTheTargetPassesTheFirstCheckOnly) {
    TargetHome home;
    // The rule names the blob, not the folder being evaluated. The first check asks about the
    // target itself and lets it through. A later one also looks for rules below it, because
    // deleting the folder would delete the excluded file too.
    home.rig.rules.set({test::rule(home.at(".npm/_cacache/blob"), ExclusionScope::clean)});
    EXPECT_EQ(home.evaluate(home.target()), "protected: Путь добавлен в исключения | excluded | no size");
    EXPECT_EQ(home.rig.rules.reads(), 2) << "refused by the second read, before any snapshot";

    // A rule saved after the ladder's last read, the one that follows its open-file
    // question, applies at the third check, the evaluation's last read.
    TargetHome later;
    const ExclusionRule rule = test::rule(later.at(".npm/_cacache/blob"), ExclusionScope::all);
    // Zero means that the ladder's last read has not been seen yet. The first read after the
    // open-file question stores its number here, and the read after that installs the rule.
    int ladderLast = 0;
    later.rig.rules.onRead([&](int read) {
        if (ladderLast == 0 && later.rig.activity->count(test::Question::observation) == 1) {
            ladderLast = read;
        } else if (ladderLast != 0) {
            // Set from inside the read's own callback, so this same read already returns the new
            // rule. That is why the expected total is exactly one more than ladderLast.
            later.rig.rules.set({rule});
        }
    });
    EXPECT_EQ(later.evaluate(later.target()), "protected: Путь добавлен в исключения | excluded | no size");
    EXPECT_EQ(later.rig.rules.reads(), ladderLast + 1);
    // The open-file question was asked once, so the refusal came before the evaluation could ask
    // it again.
    EXPECT_EQ(later.rig.activity->count(test::Question::observation), 1u);
}

// The production service reads a target's rules through the scan's own held loader.
// A change made while the target's open files are asked about must be read by the
// checks after it as a fresh read gives it.
TEST(CleanupServiceTargetEvaluation, TheHeldRulesAreReadAsTheyAreAfterTheProbe) {
    struct HeldCase {
        const char* name;
        // Runs while the checker is being asked, after the rules were first read and before they
        // are read again.
        std::function<void(const TargetHome&, ExclusionStore&)> change;
        std::string expected;
    };
    // A rename keeps the old folder and its rules file alive under another name. A reader that
    // held on to it would go on finding the old rules, so the path has to be looked up again for
    // the new ones to count.
    const auto move = [](const TargetHome& home, const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(home.at(from).c_str(), home.at(to).c_str()), 0) << from;
    };
    // Keeps the unrelated rule from the first save and adds one for the target, so the refusal can
    // come only from the added rule.
    const auto withRule = [](const TargetHome& home) {
        return std::vector<ExclusionRule>{test::rule(home.at("elsewhere"), ExclusionScope::all),
                                          test::rule(home.at(".npm/_cacache"), ExclusionScope::clean)};
    };
    const std::string excluded = "protected: Путь добавлен в исключения | excluded | no size";
    // The unchanged case is the control: with the unrelated rule saved and the checker in place,
    // the target still passes. The others reach the same new rule by three routes: a plain save, a
    // new data folder, and a new folder above it.
    const std::vector<HeldCase> cases = {
        {"unchanged", [](const TargetHome&, ExclusionStore&) {}, passed},
        {"a rule saved", [&](const TargetHome& home, ExclusionStore& store) { store.save(withRule(home)); },
         excluded},
        {"the data folder replaced by one holding the rule",
         [&](const TargetHome& home, ExclusionStore& store) {
             move(home, "Library/Application Support/Sorvel", "Library/old");
             store.save(withRule(home));
         },
         excluded},
        {"the folder above it replaced",
         [&](const TargetHome& home, ExclusionStore& store) {
             move(home, "Library/Application Support", "Library/old");
             store.save(withRule(home));
         },
         excluded},
    };
    for (const HeldCase& c : cases) {
        TargetHome home;
        auto checker = std::make_shared<test::MeddlingChecker>();
        const auto store = std::make_shared<ExclusionStore>(URL::fileURL(home.at("Library"), true));
        // Saved before the scan so that there is already a rules file to hold when the change
        // comes.
        store->save({test::rule(home.at("elsewhere"), ExclusionScope::all)});
        // Captures by reference; the home, the store and the case all outlive the scan below,
        // which is when this runs.
        checker->meddle = [&] {
            c.change(home, *store);
        };
        // Built directly on a real ExclusionStore instead of through the rig, whose rules are
        // scripted and would bypass the loader under test.
        CleanupService service(test::treeConfiguration(home.folder / "home"), checker, store);
        const auto reporter = std::make_shared<CleanupProgressReporter>(
            CleanupScanProgress::Phase::checkingFiles, CleanupProgressReporter::Handler{});
        const Testing::TargetOutcome result =
            Testing::scanTarget(service, home.target(), {}, *checker, reporter);
        // Compares the verdict and the snapshot mark alone; the other marks that evaluate() adds
        // are left out here.
        EXPECT_EQ(test::verdict(result.item, home.folder / "home/") + (result.snapshot ? " | snapshot" : ""),
                  c.expected)
            << c.name;
    }
}

TEST(CleanupServiceTargetEvaluation, DenoDataStays) {
    for (const bool generic : {false, true}) {
        TargetHome home;
        CleanupRecipeTarget target = home.target();
        // The Deno folder is the target itself, or unconfirmed for a generic cache.
        const CleanupConfiguration base = test::treeConfiguration(home.folder / "home");
        // A rig of its own, because the Deno folder is part of the configuration and the home's
        // rig already has one. It is the last argument: the absolute path makes the target itself
        // the Deno folder, while a relative one cannot be confirmed.
        test::ServiceRig rig{CleanupConfiguration(
            base.homeURL(), base.libraryURL(), base.temporaryURL(), {}, base.maxEnumerationCount(),
            base.maxDepth(), base.cacheMinimumAge(), base.temporaryMinimumAge(), base.logMinimumAge(),
            generic ? std::string("relative/deno") : home.at(".npm/_cacache"))};
        if (generic) {
            // A user cache that may even contain databases is still refused while the location of
            // the Deno folder is in doubt, so this permission does not outrank the protection.
            target.context->kind = CleanupRecipeContext::Kind::userCache;
            target.context->allowsCacheDatabase = true;
        }
        const auto result = Testing::scanTarget(rig.service, target, {}, *rig.activity, home.reporter);
        EXPECT_EQ(
            test::verdict(result.item, ""),
            generic
                ? "protected: Эффективный каталог Deno не подтверждён; общий кэш защищён | sensitiveData | "
                  "no size"
                : "protected: Каталог Deno содержит постоянные данные и защищён | sensitiveData | no size");
        // No activity question was asked: the refusal rests on the configuration and the target
        // alone.
        EXPECT_TRUE(rig.activity->calls().empty());
    }
}

TEST(CleanupServiceTargetEvaluation, TheRecipeRootMustStayTheSameObject) {
    TargetHome moved;
    // Has to come before the rename, as this call records the identity of the first .npm.
    CleanupRecipeTarget target = moved.target(".npm");
    // Renaming instead of deleting keeps the old folder alive, so the new .npm cannot be given the
    // same inode number by chance.
    ASSERT_EQ(::rename(moved.at(".npm").c_str(), moved.at(".npm-old").c_str()), 0);
    test::makeFolder(moved.at(".npm"));
    test::writeFile(moved.at(".npm/blob"), "abc");
    // The new entries are made old so that their age cannot be the reason for the refusal.
    moved.age(".npm/blob");
    moved.age(".npm");
    EXPECT_EQ(moved.evaluate(target), "protected: Корень рецепта изменился | unsafeFilesystem | no size");

    TargetHome touched;
    target = touched.target(".npm");
    // Runs after the root was recorded, so the recorded time no longer matches. The identity does,
    // and that is enough to pass. It also makes .npm old enough to be a target. The three bytes
    // are the blob two levels down.
    touched.age(".npm", oldAge + 100);
    EXPECT_EQ(touched.evaluate(target), "recommended | - | size 3 | snapshot") << "times are not compared";

    // A root recorded as another object.
    TargetHome spelled;
    target = spelled.target(".npm");
    // Nothing changes on disk here: one number off in the record is enough to make the root
    // another object.
    target.context->rootMetadata.inode += 1;
    EXPECT_EQ(spelled.evaluate(target), "protected: Корень рецепта изменился | unsafeFilesystem | no size");
}

TEST(CleanupServiceTargetEvaluation, FlagsOnTheEntryAndItsParentRefuse) {
    TargetHome immutable;
    // Setting the flag takes privileges on some systems, so a refusal skips the whole test, the
    // append-only half included.
    SORVEL_SKIP_IF_REFUSED(test::setImmutable(immutable.at(".npm/_cacache"), true));
    EXPECT_EQ(immutable.evaluate(immutable.target()),
              "protected: Флаги файловой системы запрещают удаление объекта | unsafeFilesystem | no size");
    // Cleared again because an immutable folder cannot be removed, and the temporary folder has to
    // be cleaned up. The expectation above does not end the test on failure, so this line is
    // reached either way.
    test::setImmutable(immutable.at(".npm/_cacache"), false);

    TargetHome appendOnly;
    // The flag sits on the parent: an append-only folder accepts new entries but does not let
    // existing ones be deleted, so the target could not be removed although its own flags are
    // clear.
    SORVEL_SKIP_IF_REFUSED(test::setAppendOnly(appendOnly.at(".npm"), true));
    EXPECT_EQ(appendOnly.evaluate(appendOnly.target()),
              "protected: Родительская папка запрещает удаление объекта | unsafeFilesystem | no size");
    test::setAppendOnly(appendOnly.at(".npm"), false);
}

TEST(CleanupServiceTargetEvaluation, AnotherMountAtOrInsideTheTargetRefuses) {
    // The wording for a mount that covers the target itself. A mount further down gives the shared
    // "foreign" verdict, because the walk meets it as an entry it may not enter.
    const std::string otherDevice =
        "protected: Переход на другое устройство защищён | unsafeFilesystem | no size";
    {
        TargetHome home;
        SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(home.at(".npm/_cacache")));
        // Private like the folder it covers, so that only the device tells them apart.
        ASSERT_EQ(::chmod(home.at(".npm/_cacache").c_str(), 0755), 0);
        EXPECT_EQ(home.evaluate(home.target()), otherDevice) << "tmpfs at the target";
    }
    {
        // Same device number, another mount: only the mount id tells them apart.
        TargetHome home;
        // This folder is new and never aged, yet the verdict speaks of the device and not of age:
        // the mount is compared first.
        test::makeFolder(home.at("elsewhere"));
        SORVEL_SKIP_IF_REFUSED(test::bindMount(home.at("elsewhere"), home.at(".npm/_cacache")));
        EXPECT_EQ(home.evaluate(home.target()), otherDevice) << "a bind mount at the target";
    }
    {
        TargetHome home;
        test::makeFolder(home.at(".npm/_cacache/inner"));
        test::makeFolder(home.at("elsewhere"));
        SORVEL_SKIP_IF_REFUSED(test::bindMount(home.at("elsewhere"), home.at(".npm/_cacache/inner")));
        // Creating "inner" renewed the date of the cache folder. Without ageing it again, the
        // target would be refused as too young before the walk could reach the mount.
        home.age(".npm/_cacache");
        EXPECT_EQ(home.evaluate(home.target()), foreign) << "a bind mount inside the target";
    }
    {
        TargetHome home;
        test::makeFolder(home.at(".npm/_cacache/inner"));
        SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(home.at(".npm/_cacache/inner")));
        // Needed for the same reason as in the block above: the new folder inside renewed the
        // parent's date.
        home.age(".npm/_cacache");
        EXPECT_EQ(home.evaluate(home.target()), foreign) << "tmpfs inside the target";
    }
}

TEST(CleanupServiceTargetEvaluation, CancellationIsAPartialRefusalWithoutMeasurement) {
    TargetHome home;
    std::stop_source stop;
    // Requested before the evaluation starts, so the first check for cancellation already sees it.
    // The hook would have given 4242, so "no size" shows that cancelling also skips the
    // measurement.
    stop.request_stop();
    EXPECT_EQ(home.evaluate(home.target(), stop.get_token()),
              "protected: Операция отменена | unsafeFilesystem | no size | partial");
    EXPECT_TRUE(home.rig.activity->calls().empty());
}

TEST(CleanupServiceTargetEvaluation, AnyChangeBetweenTheSnapshotsRefuses) {
    const std::string changed = "protected: Файлы изменились во время проверки | changed | no size";
    // A change to the files made while the checker is being asked, after the first snapshot and
    // before the second.
    struct Race {
        const char* name;
        std::function<void(const TargetHome&)> change;
    };
    // The first entry has to remain the one that changes nothing, as the loop below expects
    // success from it and a refusal from all the others.
    const std::vector<Race> races = {
        {"nothing",
         [](const TargetHome&) {
         }},
        {"chmod to the same mode: only the change time moves",
         [](const TargetHome& home) {
             // The mode was set to 0644 before the scan, so size, dates and mode all stay as they
             // were. What gives the call away is the change time, which chmod updates even when
             // the mode is the same.
             ASSERT_EQ(::chmod(home.at(".npm/_cacache/blob").c_str(), 0644), 0);
         }},
        {"the file replaced by an equal one",
         [](const TargetHome& home) {
             // Same content, size and age as the blob it replaces, but another inode.
             test::writeFile(home.at(".npm/_cacache/swap"), "abc");
             home.age(".npm/_cacache/swap");
             ASSERT_EQ(::rename(home.at(".npm/_cacache/swap").c_str(), home.at(".npm/_cacache/blob").c_str()),
                       0);
             // The rename renewed the folder's modification time. Ageing it again leaves the
             // replaced file as the change to be found, rather than a folder that looks fresh.
             home.age(".npm/_cacache");
         }},
        {"a file added",
         [](const TargetHome& home) {
             // An empty file keeps the total at three bytes, so comparing sizes alone would miss
             // it.
             test::writeFile(home.at(".npm/_cacache/new"), "");
             home.age(".npm/_cacache/new");
             home.age(".npm/_cacache");
         }},
    };
    for (const Race& race : races) {
        TargetHome home;
        auto checker = std::make_shared<test::MeddlingChecker>();
        // No measurement hook is passed to this rig, so the sizes expected below owe nothing to
        // 4242.
        test::ServiceRig rig{test::treeConfiguration(home.folder / "home"), checker};
        ::chmod(home.at(".npm/_cacache/blob").c_str(), 0644);
        checker->meddle = [&] {
            race.change(home);
        };
        const auto result = Testing::scanTarget(rig.service, home.target(), {}, *checker, home.reporter);
        // Compares the name pointers, not the text. That works because race refers to an element
        // of this same list, so the two are equal for the first entry alone.
        EXPECT_EQ(test::verdict(result.item, ""),
                  race.name == races.front().name ? "recommended | - | size 3" : changed)
            << race.name;
        EXPECT_EQ(result.snapshot.has_value(), race.name == races.front().name) << race.name;
    }

    // The same change made while the second snapshot opens the folder, before it
    // reads the file: the second snapshot is consistent, and differs from the first.
    TargetHome home;
    const std::string cache = home.at(".npm/_cacache");
    int boundaries = 0;
    home.rig.snapshotBoundary = [&](const URL& url) {
        // The path is tested first, so boundaries of other entries do not count. The folder's
        // first boundary belongs to the first snapshot and its second to the second one, which is
        // where the change is made.
        if (url.path() == cache && ++boundaries == 2) {
            ASSERT_EQ(::chmod((cache + "/blob").c_str(), 0644), 0);
        }
    };
    EXPECT_EQ(home.evaluate(home.target()), changed);
}

// The reporter's own clock moves past its throttle at each of its reads, so that every
// update it is given is delivered; the service's clock stands still, so that no
// deadline of the evaluation depends on how many reads its walk takes (the depth of
// the temporary folder among them).
TEST(CleanupServiceTargetEvaluation, ProgressShowsTheActivityCheckBetweenTheSnapshots) {
    TargetHome home;
    std::vector<CleanupScanProgress::Phase> phases;
    test::FakeCleanupClock updates;
    // A step as long as the throttle makes every update due, so no short phase is swallowed
    // between two deliveries.
    updates.advancePerRead(progressThrottleInterval);
    const auto reporter = std::make_shared<CleanupProgressReporter>(
        CleanupScanProgress::Phase::checkingFiles,
        [&](const CleanupScanProgress& progress) { phases.push_back(progress.phase); }, updates.clock());
    const auto result =
        Testing::scanTarget(home.rig.service, home.target(), {}, *home.rig.activity, reporter);
    // Makes sure the evaluation ran to its end; a refusal halfway could leave out the second
    // snapshot, and with it the phase looked for below.
    EXPECT_EQ(result.item.eligibility, CleanupEligibility::recommended());
    const auto activity = std::ranges::find(phases, CleanupScanProgress::Phase::checkingActivity);
    ASSERT_NE(activity, phases.end());
    // The search starts at the activity phase, so the file check before it cannot satisfy the
    // expectation. Only a return to checking files afterwards, for the second snapshot, does.
    EXPECT_NE(std::find(activity, phases.end(), CleanupScanProgress::Phase::checkingFiles), phases.end());
}

TEST(CleanupServiceTargetEvaluation, TheCandidateTakesTheSnapshotOverTheMeasurement) {
    TargetHome home;
    CleanupRecipeTarget target = home.target();
    // Spelled with a "." step on purpose: the candidate's id below is expected without it, so two
    // spellings of one path share an id.
    target.url = URL::fileURL(home.at(".npm/./_cacache"));
    target.owner = ApplicationRecord{"id",
                                     URL::fileURL("/Applications/Tool.app", true),
                                     "org.example.tool",
                                     "Инструмент",
                                     std::nullopt,
                                     std::nullopt,
                                     std::nullopt,
                                     std::nullopt,
                                     false};
    // Both values disagree with the snapshot, 99 against 3 bytes and partial against complete, so
    // the results show which source was used.
    const CleanupInventory::Measurement measurement{99, true, std::nullopt};
    const auto snapshot =
        CleanupDescriptor::snapshot(URL::fileURL(home.at(".npm/_cacache")), home.rig.service.configuration(),
                                    nullptr, CleanupDescriptor::ContentPolicy::metadataOnly, nullptr);

    // Without a snapshot, the size and its partial flag come from the measurement.
    const CleanupCandidate measured = Testing::candidate(target, measurement, std::nullopt,
                                                         CleanupEligibility::recommended(), std::nullopt);
    EXPECT_EQ(measured.id, home.at(".npm/_cacache"));
    EXPECT_EQ(measured.name, "_cacache");
    EXPECT_EQ(measured.size, 99u);
    EXPECT_TRUE(measured.sizeIsPartial);
    EXPECT_EQ(measured.ownerBundleIdentifier, "org.example.tool");
    // The target has no owner name of its own yet, so the name is taken from the application
    // record.
    EXPECT_EQ(measured.ownerName, "Инструмент");
    EXPECT_EQ(measured.recreationNote, "Кэш будет создан заново");
    EXPECT_FALSE(measured.containsPersonalData);

    // A name set on the target wins over the one in the application record.
    target.ownerName = "Своё имя";
    const CleanupCandidate snapshotted =
        Testing::candidate(target, measurement, snapshot, CleanupEligibility::recommended(), std::nullopt);
    // With both sources given, the snapshot supplies the size, the completeness and the date, and
    // the partial 99 bytes are dropped.
    EXPECT_EQ(snapshotted.size, 3u);
    EXPECT_FALSE(snapshotted.sizeIsPartial);
    EXPECT_EQ(snapshotted.modifiedAt, snapshot.modifiedAt);
    EXPECT_EQ(snapshotted.ownerName, "Своё имя");

    const CleanupCandidate bare =
        Testing::candidate(target, std::nullopt, std::nullopt, CleanupEligibility::protected_("x"),
                           CleanupDecisionReason::changed);
    // With neither source the size is absent, not zero, which keeps an unknown size apart from an
    // empty object. The decision reason is passed through as given.
    EXPECT_FALSE(bare.size.has_value());
    EXPECT_FALSE(bare.modifiedAt.has_value());
    EXPECT_EQ(bare.decisionReason, CleanupDecisionReason::changed);
}

} // namespace
} // namespace sorvel::cleanup_service_target_evaluation_test
