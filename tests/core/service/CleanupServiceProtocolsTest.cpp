/*
 * Checks the default method bodies of the cleanup service interfaces by calling them on small
 * in-memory doubles. Each double overrides a few virtual forms and gives answers that can be told
 * apart, so a test can call a richer overload, one with a progress handler or a stop token, and
 * see which plain overload answered. Using-declarations in the doubles keep the base overloads
 * visible, since an override hides the other overloads of its name. The later tests cover two more
 * routes: a stop form that is itself overridden, and snapshot interfaces found by dynamic_cast
 * from the checker base.
 */
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <core/service/CleanupServiceProtocols.hpp>

namespace sorvel::cleanup_service_protocols_test {
namespace {

// Each report gets a fresh random id, which lets a test tell by the id alone whether the report it
// received is the one a double made last. The values are positional, so they must stay in the
// order in which the report type takes them.
CleanupScanReport reportFor(CleanupScanMode mode, ExclusionScope scope, std::vector<URL> roots) {
    return {UUID::random(), Date{}, mode, scope, std::move(roots), {}, {}, {}, {}};
}

// Implements only what has no default.
class MinimalService final : public CleanupServicing {
public:
    using CleanupServicing::prepare;
    using CleanupServicing::scan;
    using CleanupServicing::scanManual;

    // Notes its arguments before answering, so a test can check that the default overload passed
    // them on. stop_possible() is false for a default-constructed token, so a default that dropped
    // the caller's token would be noticed.
    CleanupScanReport scan(CleanupScanMode mode, const std::vector<ApplicationRecord>& applications,
                           std::stop_token stop) override {
        lastApplications = applications.size();
        lastStopPossible = stop.stop_possible();
        // The assignment yields the stored report, and the caller receives a copy of it with the
        // same id.
        return last = reportFor(mode, ExclusionScope::clean, {});
    }
    CleanupScanReport scanManual(const URL& root, ExclusionScope scope,
                                 const std::vector<ApplicationRecord>& applications,
                                 std::stop_token stop) override {
        lastApplications = applications.size();
        lastStopPossible = stop.stop_possible();
        // A manual scan is given no mode, so disk is filled in here; the root comes back as the
        // single entry of roots.
        return last = reportFor(CleanupScanMode::disk, scope, {root});
    }
    // Keeps the report's id and the chosen ids in call order. The returned plan is empty, so the
    // record is the only evidence of what arrived.
    CleanupRemovalPlan prepare(const CleanupScanReport& report, const std::set<std::string>& ids) override {
        prepared.emplace_back(report.id, ids);
        return {};
    }
    void cancel(const UUID&) override {}
    RemovalResult remove(const UUID& planID) override { return {planID, Date{}, {}}; }

    // The starting report has a random id of its own, so a later match with a returned id also
    // shows that a scan override has run.
    CleanupScanReport last = reportFor(CleanupScanMode::smart, ExclusionScope::all, {});
    std::size_t lastApplications = 0;
    bool lastStopPossible = false;
    std::vector<std::pair<UUID, std::set<std::string>>> prepared;
};

class MinimalAccess final : public CleanupAccessPreparing {
public:
    using CleanupAccessPreparing::prepareAccess;
    CleanupAccessPreparation prepareAccess(std::stop_token) override {
        ++calls;
        // The reason text identifies this override's answer when it comes back through the
        // progress-taking overload.
        return CleanupAccessPreparation::incomplete("нет доступа");
    }
    int calls = 0;
};

// One record is enough: the tests look only at the count, and 1 differs from the 0 that
// lastApplications starts with.
const std::vector<ApplicationRecord> applications = {
    {"a", URL::fileURL("/Applications/A.app", true), "org.example.a", "A", {}, {}, {}, {}, false},
};

TEST(CleanupServicing, ProgressTakingScansFallBackToThePlainOnes) {
    MinimalService service;
    // The calls go through the base reference, so the overloads are looked up in the interface and
    // reach the double by virtual dispatch alone.
    CleanupServicing& servicing = service;
    int handlerCalls = 0;
    // Counts its calls so that the end of the test can show the default leaves it unused: the
    // plain scans have no parameter that could receive it.
    const CleanupScanProgressHandler handler = [&](const CleanupScanProgress&) {
        ++handlerCalls;
    };
    // A token from a live source reports stop_possible() as true even though no stop has been
    // requested, which is what the double records.
    std::stop_source stop;

    const auto report = servicing.scan(CleanupScanMode::files, applications, handler, stop.get_token());
    EXPECT_EQ(report.id, service.last.id);
    EXPECT_EQ(report.mode, CleanupScanMode::files);
    EXPECT_EQ(service.lastApplications, 1u);
    EXPECT_TRUE(service.lastStopPossible) << "the stop token is handed on";

    const URL root = URL::fileURL("/Users/u/Projects", true);
    const auto manual =
        servicing.scanManual(root, ExclusionScope::projects, applications, handler, stop.get_token());
    // The manual scan has replaced last, so this id can no longer match the report of the first
    // scan.
    EXPECT_EQ(manual.id, service.last.id);
    EXPECT_EQ(manual.scope, ExclusionScope::projects);
    EXPECT_EQ(manual.roots, std::vector<URL>{root});
    EXPECT_EQ(handlerCalls, 0);
}

TEST(CleanupServicing, StoppablePreparationFallsBackToThePlainOne) {
    MinimalService service;
    CleanupServicing& servicing = service;
    const CleanupScanReport report = reportFor(CleanupScanMode::files, ExclusionScope::clean, {});
    std::stop_source stop;
    // The stop is requested before the call, yet the preparation must still arrive: the plain form
    // has no token to look at, and the default does not refuse on its own.
    stop.request_stop();
    servicing.prepare(report, {"/a", "/b"}, stop.get_token());
    // Asserted because the next lines index the first entry. A size of 1 also shows that the plain
    // form was asked exactly once.
    ASSERT_EQ(service.prepared.size(), 1u);
    EXPECT_EQ(service.prepared[0].first, report.id);
    EXPECT_EQ(service.prepared[0].second, (std::set<std::string>{"/a", "/b"}));
}

TEST(CleanupAccessPreparing, ProgressTakingPreparationFallsBack) {
    MinimalAccess access;
    int handlerCalls = 0;
    // Called on the concrete type, so the two-argument overload is found only through the
    // using-declaration in MinimalAccess.
    const auto preparation =
        access.prepareAccess([&](const CleanupScanProgress&) { ++handlerCalls; }, std::stop_token{});
    EXPECT_EQ(access.calls, 1);
    // Asserted before std::get, which throws std::bad_variant_access when another alternative is
    // held.
    ASSERT_TRUE(std::holds_alternative<CleanupAccessPreparation::Incomplete>(preparation.value));
    EXPECT_EQ(std::get<CleanupAccessPreparation::Incomplete>(preparation.value).reason, "нет доступа");
    EXPECT_EQ(handlerCalls, 0);
}

// Implements only the two probes without a default.
class MinimalChecker : public virtual CleanupActivityChecking {
public:
    using CleanupActivityChecking::openHandles;
    using CleanupActivityChecking::ownerActivity;

    // The handle answer is fixed at construction, so a test that needs another answer makes
    // another checker.
    explicit MinimalChecker(CleanupProbeState handles) : m_handles(std::move(handles)) {}
    CleanupProbeState ownerActivity(const std::string&, const std::optional<URL>&) override {
        return CleanupProbeState::inactive();
    }
    CleanupProbeState openHandles(const URL& url) override {
        // Recorded so that a test can check that the default observation asked this probe once and
        // for the same URL.
        asked.push_back(url);
        return m_handles;
    }
    std::vector<URL> asked;

private:
    CleanupProbeState m_handles;
};

TEST(CleanupActivityChecking, HandleObservationMapsTheHandleProbe) {
    struct Case {
        CleanupProbeState handles;
        CleanupHandleObservation expected;
    };
    // Covers the three probe states. Unknown turns into unavailable, and its reason must come
    // through unchanged.
    const std::vector<Case> cases = {
        {CleanupProbeState::inactive(), CleanupHandleObservation::inactive()},
        {CleanupProbeState::active(), CleanupHandleObservation::active()},
        {CleanupProbeState::unknown("lsof недоступен"),
         CleanupHandleObservation::unavailable("lsof недоступен")},
    };
    const URL url = URL::fileURL("/Users/u/Library/Caches/x");
    for (const auto& c : cases) {
        // A new checker for each case starts with an empty list, so the single entry expected
        // below stands for a single probe.
        MinimalChecker checker(c.handles);
        EXPECT_EQ(checker.openHandleObservation(url), c.expected) << c.handles.reason;
        EXPECT_EQ(checker.asked, std::vector<URL>{url});
    }
}

TEST(CleanupActivityChecking, DefaultProbesAnswerUnknownWithTheirReasons) {
    // Both overridden probes answer inactive here, so none of the unknown answers below can have
    // been borrowed from them.
    MinimalChecker checker(CleanupProbeState::inactive());
    const URL url = URL::fileURL("/x");
    EXPECT_EQ(checker.cacheActivity(url, std::nullopt),
              CleanupProbeState::unknown("Проверка использования кэша недоступна"));
    EXPECT_EQ(checker.producerActivity(url, CleanupCacheProducer::npm),
              CleanupProbeState::unknown("Проверка производителя кэша недоступна"));
    EXPECT_EQ(checker.manualActivity(url, ExclusionScope::disk),
              CleanupProbeState::unknown("Проверка использования недоступна"));
    EXPECT_EQ(checker.projectProvenance(url),
              CleanupProbeState::unknown("Принадлежность артефакта не подтверждена"));
    EXPECT_EQ(checker.worktreeArtifactProvenance(url),
              CleanupProbeState::unknown("Принадлежность артефакта рабочей копии не подтверждена"));
}

// Answers every plain form with its own reason, so a test sees which form was reached.
class PlainFormsChecker final : public CleanupActivityChecking {
public:
    using CleanupActivityChecking::cacheActivity;
    using CleanupActivityChecking::manualActivity;
    using CleanupActivityChecking::openHandleObservation;
    using CleanupActivityChecking::openHandles;
    using CleanupActivityChecking::ownerActivity;
    using CleanupActivityChecking::producerActivity;
    using CleanupActivityChecking::projectProvenance;
    using CleanupActivityChecking::worktreeArtifactProvenance;

    // A missing bundle is written as a dash, so an argument lost on the way changes the text
    // instead of going unnoticed.
    CleanupProbeState cacheActivity(const URL& folder, const std::optional<std::string>& bundle) override {
        return answer("cache " + folder.path() + " " + bundle.value_or("-"));
    }
    CleanupProbeState producerActivity(const URL& folder, CleanupCacheProducer producer) override {
        // Only npm is spelled out; another producer becomes a question mark, so a changed argument
        // makes the comparison fail. manualActivity treats the scope the same way.
        return answer("producer " + folder.path() + (producer == CleanupCacheProducer::npm ? " npm" : " ?"));
    }
    CleanupProbeState ownerActivity(const std::string& bundle,
                                    const std::optional<URL>& application) override {
        return answer("owner " + bundle + " " + (application ? application->path() : "-"));
    }
    CleanupProbeState openHandles(const URL& url) override { return answer("handles " + url.path()); }
    // Cannot use answer(), which returns a probe state, but follows the same scheme: the recorded
    // question is also the reason of the result.
    CleanupHandleObservation openHandleObservation(const URL& url) override {
        asked.push_back("observation " + url.path());
        return CleanupHandleObservation::unavailable(asked.back());
    }
    CleanupProbeState manualActivity(const URL& url, ExclusionScope scope) override {
        return answer("manual " + url.path() + (scope == ExclusionScope::disk ? " disk" : " ?"));
    }
    CleanupProbeState projectProvenance(const URL& url) override { return answer("project " + url.path()); }
    CleanupProbeState worktreeArtifactProvenance(const URL& url) override {
        return answer("worktree " + url.path());
    }

    std::vector<std::string> asked;

private:
    // Copies the question into the record first and only then moves it into the reason, since a
    // moved-from string need not keep its text. The result therefore repeats the question, and a
    // test can match either one.
    CleanupProbeState answer(std::string question) {
        asked.push_back(question);
        return CleanupProbeState::unknown(std::move(question));
    }
};

TEST(CleanupActivityChecking, StopTokenFormsAskThePlainFormsByDefault) {
    const URL url = URL::fileURL("/x");
    const URL application = URL::fileURL("/Applications/A.app", true);
    using Ask = std::function<CleanupProbeState(CleanupActivityChecking&, std::stop_token)>;
    // Pairs a call of each stop form with the text its plain form writes, arguments included. The
    // first entry passes /x and org.example.a and must give "cache /x org.example.a", so a dropped
    // or exchanged argument fails as well as a wrong overload.
    const std::vector<std::pair<Ask, std::string>> cases = {
        {[&](CleanupActivityChecking& c, std::stop_token stop) {
             return c.cacheActivity(url, std::optional<std::string>("org.example.a"), stop);
         },
         "cache /x org.example.a"},
        {[&](CleanupActivityChecking& c, std::stop_token stop) {
             return c.producerActivity(url, CleanupCacheProducer::npm, stop);
         },
         "producer /x npm"},
        {[&](CleanupActivityChecking& c, std::stop_token stop) {
             return c.ownerActivity("org.example.a", application, stop);
         },
         "owner org.example.a /Applications/A.app"},
        {[&](CleanupActivityChecking& c, std::stop_token stop) { return c.openHandles(url, stop); },
         "handles /x"},
        {[&](CleanupActivityChecking& c, std::stop_token stop) {
             return c.manualActivity(url, ExclusionScope::disk, stop);
         },
         "manual /x disk"},
        {[&](CleanupActivityChecking& c, std::stop_token stop) { return c.projectProvenance(url, stop); },
         "project /x"},
        {[&](CleanupActivityChecking& c, std::stop_token stop) {
             return c.worktreeArtifactProvenance(url, stop);
         },
         "worktree /x"},
    };
    // Tried with a token that is still running and with one already stopped: the defaults must ask
    // the plain form in both cases.
    for (const bool stopped : {false, true}) {
        for (const auto& [ask, question] : cases) {
            // Made inside the loop so that asked holds the questions of this one call.
            PlainFormsChecker checker;
            std::stop_source stop;
            if (stopped) {
                stop.request_stop();
            }
            EXPECT_EQ(ask(checker, stop.get_token()), CleanupProbeState::unknown(question));
            EXPECT_EQ(checker.asked, std::vector<std::string>{question}) << "stopped " << stopped;
        }
    }

    // The observation returns a different type from the probes and does not fit Ask, so it is
    // checked apart from the table.
    PlainFormsChecker checker;
    CleanupActivityChecking& base = checker;
    EXPECT_EQ(base.openHandleObservation(url, std::stop_token{}),
              CleanupHandleObservation::unavailable("observation /x"));
    EXPECT_EQ(checker.asked, std::vector<std::string>{"observation /x"})
        << "the observation's stop form asks the plain observation, not the handle probe";
}

// A checker that can end a probe early is reached through the stop form.
class StoppableChecker final : public CleanupActivityChecking {
public:
    using CleanupActivityChecking::openHandles;
    using CleanupActivityChecking::ownerActivity;

    // Only the plain owner form is overridden, so its stop form keeps the default behaviour.
    CleanupProbeState ownerActivity(const std::string&, const std::optional<URL>&) override {
        return CleanupProbeState::active();
    }
    CleanupProbeState openHandles(const URL&) override { return CleanupProbeState::active(); }
    // Answers inactive or unknown while the plain form answers active, so the result alone tells
    // which of the two was reached.
    CleanupProbeState openHandles(const URL&, std::stop_token stop) override {
        return stop.stop_requested() ? CleanupProbeState::unknown("остановлено")
                                     : CleanupProbeState::inactive();
    }
};

TEST(CleanupActivityChecking, AnOverriddenStopFormIsReachedThroughTheBase) {
    StoppableChecker checker;
    CleanupActivityChecking& base = checker;
    const URL url = URL::fileURL("/x");
    std::stop_source stop;
    // No stop is requested yet, so the override says inactive; the default would have asked the
    // plain form and said active.
    EXPECT_EQ(base.openHandles(url, stop.get_token()), CleanupProbeState::inactive());
    EXPECT_EQ(base.openHandles(url), CleanupProbeState::active());
    stop.request_stop();
    EXPECT_EQ(base.openHandles(url, stop.get_token()), CleanupProbeState::unknown("остановлено"));
    // The stop is already requested, but the owner probe goes through the default, which still
    // asks the plain override.
    EXPECT_EQ(base.ownerActivity("a", std::nullopt, stop.get_token()), CleanupProbeState::active());
}

// A probe service that offers both snapshot kinds shares one checker base.
class SnapshottingChecker final : public MinimalChecker,
                                  public CleanupScanActivitySnapshotting,
                                  public CleanupOperationActivitySnapshotting {
public:
    // The service itself answers active, its scan snapshot inactive and its operation snapshot
    // unknown, so the handle answer names the object that was asked.
    SnapshottingChecker() : MinimalChecker(CleanupProbeState::active()) {}
    std::shared_ptr<CleanupActivityChecking> scanActivitySnapshot() override {
        return std::make_shared<MinimalChecker>(CleanupProbeState::inactive());
    }
    std::shared_ptr<CleanupActivityChecking> operationActivitySnapshot() override {
        return std::make_shared<MinimalChecker>(CleanupProbeState::unknown("снимок"));
    }
};

TEST(CleanupActivityChecking, CallersDiscoverSnapshotsThroughTheChecker) {
    const auto service = std::make_shared<SnapshottingChecker>();
    // This conversion needs a single, unambiguous checker base, which is why MinimalChecker
    // inherits it virtually.
    const std::shared_ptr<CleanupActivityChecking> checker = service;
    const URL url = URL::fileURL("/x");
    // Casts sideways from the checker base to an optional interface. The pointer form yields null
    // when the object does not offer it, and the raw results stay valid only while the service is
    // alive.
    auto* scanSnapshots = dynamic_cast<CleanupScanActivitySnapshotting*>(checker.get());
    auto* operationSnapshots = dynamic_cast<CleanupOperationActivitySnapshotting*>(checker.get());
    ASSERT_NE(scanSnapshots, nullptr);
    ASSERT_NE(operationSnapshots, nullptr);
    // The returned shared_ptr is a temporary that keeps the snapshot alive until the end of the
    // whole expression.
    EXPECT_EQ(scanSnapshots->scanActivitySnapshot()->openHandles(url), CleanupProbeState::inactive());
    EXPECT_EQ(operationSnapshots->operationActivitySnapshot()->openHandles(url),
              CleanupProbeState::unknown("снимок"));

    // The counterpart without snapshots: the same cast, started from the base type a caller would
    // hold, must give null.
    const MinimalChecker plain(CleanupProbeState::inactive());
    EXPECT_EQ(dynamic_cast<const CleanupScanActivitySnapshotting*>(
                  static_cast<const CleanupActivityChecking*>(&plain)),
              nullptr);
}

} // namespace
} // namespace sorvel::cleanup_service_protocols_test
