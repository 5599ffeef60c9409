/*
 * Removes selected files in two phases. prepare() proves each selected candidate and keeps the
 * plan, with the ancestors and identities recorded for it, in m_plans under m_mutex; remove()
 * takes that plan out, so it runs at most once, and proves each item again just before deleting
 * it. Related files go before application bundles, since their proofs and the fate of the bundle
 * depend on that order. The file remover is tried first, and only a permission refusal for a
 * bundle leads on to the privileged path. What goes wrong with one item travels as an exception,
 * becomes that item's status, and the loop goes on.
 */
#include <algorithm>
#include <optional>

#include <core/applications/ApplicationScanner.hpp>
#include <core/applications/HelperRemains.hpp>
#include <core/applications/NativeFileRemover.hpp>
#include <core/applications/RemovalEngine.hpp>
#include <core/model/CoreError.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

[[noreturn]] void refuse(std::string_view message) {
    throw CoreError::unsafe(std::string(message));
}

// The engine's own check points.
class RemovalCancelled : public Error {
public:
    RemovalCancelled() : Error(std::string(texts::removalCancelled)) {}
};

// An owner that runs, or that could not be ruled out: the item stays, and a bundle
// whose selected related files stay so stays with them.
class OwnerActivityDoubt : public Error {
public:
    explicit OwnerActivityDoubt(std::string reason) : Error(std::move(reason)) {}
};

// The names a departed owner's program would carry: the one its bundle named, else
// the identifier's last part and the application's name.
std::vector<std::string> departedExecutables(const std::string& owner, const ObservedOwner* observation) {
    if (observation != nullptr && observation->executable) {
        return {*observation->executable};
    }
    // "com.example.Editor" gives "Editor". Without a dot rfind() returns npos, and npos + 1 wraps
    // to 0, so the whole identifier is taken.
    std::vector<std::string> names{owner.substr(owner.rfind('.') + 1)};
    if (observation != nullptr && isApplicationEntryName(observation->name) &&
        observation->name != names.front()) {
        names.push_back(observation->name);
    }
    return names;
}

// A failure of the file remover: whatever its kind, the item failed, never was
// skipped, since the remover may have deleted part of it.
class RemoverFailure : public Error {
public:
    explicit RemoverFailure(const std::exception& cause)
        : Error(dynamic_cast<const Error*>(&cause) != nullptr
                    ? dynamic_cast<const Error&>(cause).description()
                    : std::string(texts::removalInternalError)) {
        // A partial removal that counts no entries leaves m_partlyDeleted empty, yet the item is
        // still reported as failed.
        if (const auto* partial = dynamic_cast<const PartialRemovalError*>(&cause);
            partial != nullptr && partial->deleted().entries > 0) {
            m_partlyDeleted = partial->deleted();
        }
    }

    // What the remover deleted of the item before it stopped; none when nothing.
    const std::optional<PartialDeletion>& partlyDeleted() const noexcept { return m_partlyDeleted; }

private:
    std::optional<PartialDeletion> m_partlyDeleted;
};

// What the item's path led to at preparation; it must still be the entry recorded
// among the ancestors a moment before.
RemovalIdentity recordedIdentity(const URL& url, const std::map<std::string, FileIdentity>& ancestors) {
    const std::string path = standardizedPath(url);
    std::optional<RemovalIdentity> identity;
    try {
        identity = removalIdentityAt(path);
    } catch (const platform::SystemCallError&) {
        // Checked below as changed.
    }
    const auto own = ancestors.find(path);
    // The path is read twice, by the caller for the ancestors and here for the mount as well. An
    // object swapped between the two readings shows as two different identities, and a path that
    // can no longer be read is refused with the same text.
    if (!identity || own == ancestors.end() || own->second != identity->file) {
        refuse(std::string(texts::fileChangedOrProtected) + path);
    }
    return *identity;
}

void throwIfStopped(const std::stop_token& stopToken) {
    if (stopToken.stop_requested()) {
        throw RemovalCancelled();
    }
}

// Null both for a candidate without evidence and for one with evidence of another kind, so one
// comparison with nullptr covers the two.
template <class Evidence>
const Evidence* evidenceAs(const FileCandidate& candidate) {
    return candidate.evidence ? std::get_if<Evidence>(&candidate.evidence->value) : nullptr;
}

// The item's owner proof asks the installed programs.
bool needsInstalledPrograms(const FileCandidate& item) {
    return evidenceAs<OwnershipEvidence::ExactBundleIDPath>(item) != nullptr ||
           evidenceAs<OwnershipEvidence::PreviouslyObserved>(item) != nullptr;
}

// The added slash keeps siblings apart: "/a/b/c" is inside "/a/b", but "/a/bc" is not. For "/"
// nothing is added, since no standardised path would start with "//".
bool atOrInside(const std::string& path, const std::string& taken) {
    return path == taken || path.starts_with(taken == "/" ? taken : taken + "/");
}

} // namespace

// Drops each candidate that lies at or inside another selected one, since it goes with that
// folder. Sorting by depth puts a folder before its contents: of "/d/X.app/Contents" and
// "/d/X.app" the second is taken first and the first is then left out. The sort is stable, so of
// two candidates with one path the earlier in the selection stays.
std::vector<FileCandidate> removalPlanItems(const std::vector<FileCandidate>& selection) {
    std::vector<FileCandidate> sorted = selection;
    std::ranges::stable_sort(sorted, [](const FileCandidate& a, const FileCandidate& b) {
        return a.url.pathComponents().size() < b.url.pathComponents().size();
    });
    std::vector<std::string> taken;
    std::vector<FileCandidate> items;
    for (FileCandidate& candidate : sorted) {
        const std::string path = standardizedPath(candidate.url);
        if (std::ranges::any_of(taken,
                                [&](const std::string& earlier) { return atOrInside(path, earlier); })) {
            continue;
        }
        taken.push_back(path);
        items.push_back(std::move(candidate));
    }
    return items;
}

RemovalEngine::Clock RemovalEngine::defaultClock() {
    return [] {
        return std::chrono::system_clock::now();
    };
}

// Some services may be null. Without `activity` or `registration`, validate() refuses every
// candidate but a helper's remains; without `exclusions` nothing is excluded; without
// `privilegedRemoval` a permission refusal is final. The file remover is called unchecked and must
// be given.
RemovalEngine::RemovalEngine(ScanConfiguration configuration,
                             std::shared_ptr<ApplicationActivityChecking> activity,
                             std::shared_ptr<ApplicationRegistrationChecking> registration,
                             std::shared_ptr<FileRemoving> fileRemover,
                             std::shared_ptr<PrivilegedRemovalPreparing> privilegedRemoval,
                             std::uint32_t userID, std::shared_ptr<WorkspaceExclusionMatching> exclusions,
                             Clock now)
    : m_policy(std::move(configuration), ProtectedApplicationAlias::standard()),
      m_activity(std::move(activity)), m_registration(std::move(registration)),
      m_remover(std::move(fileRemover)), m_privilegedRemoval(std::move(privilegedRemoval)), m_userID(userID),
      m_exclusions(std::move(exclusions)), m_now(std::move(now)) {
}

RemovalPlan RemovalEngine::prepare(const std::vector<FileCandidate>& candidates,
                                   const std::set<std::string>& selectedIDs, std::stop_token stopToken) {
    return prepare(candidates, selectedIDs, {}, std::move(stopToken));
}

RemovalPlan RemovalEngine::prepare(const std::vector<FileCandidate>& candidates,
                                   const std::set<std::string>& selectedIDs,
                                   PhasePrograms::ReadingHook readingPrograms, std::stop_token stopToken) {
    if (selectedIDs.empty() ||
        selectedIDs.size() > static_cast<std::size_t>(m_policy.configuration.maxEnumerationCount)) {
        throw CoreError::invalidSelection();
    }
    std::vector<FileCandidate> selection;
    std::set<std::string> selectionIDs;
    for (const FileCandidate& candidate : candidates) {
        if (selectedIDs.contains(candidate.id)) {
            selection.push_back(candidate);
            selectionIDs.insert(candidate.id);
        }
    }
    // Unequal sets mean that a selected ID names no candidate. Fewer IDs than candidates mean that
    // one ID occurs twice: for candidates a, a, b the selection holds 3 and the set 2. The maps of
    // identities and ancestors are keyed by ID and would keep only one of the two.
    if (selectionIDs != selectedIDs || selectionIDs.size() < selection.size()) {
        throw CoreError::invalidSelection();
    }

    // Gathered before the first proof, because validate() has to know of every selected bundle to
    // judge whether all copies of an owner are going.
    std::set<std::string> appURLs;
    for (const FileCandidate& candidate : selection) {
        if (candidate.category == FileCategory::application) {
            appURLs.insert(standardizedPath(candidate.url));
        }
    }
    PreparedRemoval prepared;
    PhasePrograms programs(m_policy.configuration.installedPrograms.get(), std::move(readingPrograms));
    // Runs over the whole selection, also over candidates that removalPlanItems() later drops as
    // lying inside another. One refusal ends the preparation, and since the plan is stored only at
    // the end, nothing of it is kept.
    for (const FileCandidate& candidate : selection) {
        validate(candidate, appURLs, false, programs, stopToken);
        Ancestors ancestors = m_policy.ancestors(candidate.url);
        prepared.identities.emplace(candidate.id, recordedIdentity(candidate.url, ancestors));
        prepared.ancestors.emplace(candidate.id, std::move(ancestors));
    }

    RemovalPlan& plan = prepared.plan;
    plan.items = removalPlanItems(selection);
    // Summed over the reduced items, so a file inside a selected folder is not counted a second
    // time.
    plan.totalSize = totalSize(plan.items);
    plan.id = UUID::random();
    std::set<std::string> owners;
    for (const FileCandidate& item : plan.items) {
        // The remains of a helper's deletion name no owner the user could tell.
        if (!item.ownerBundleIdentifier.empty()) {
            owners.insert(item.ownerBundleIdentifier);
        }
    }
    plan.affectedBundleIdentifiers.assign(owners.begin(), owners.end());
    std::set<FileCategory> personalCategories;
    for (const RelatedRoot& root : m_policy.relatedRoots()) {
        if (root.containsPersonalData) {
            personalCategories.insert(root.category);
        }
    }
    // Asked of the full selection, not of plan.items: a personal file dropped because its folder
    // is selected too must still raise the warning. A candidate counts by its own flag or when a
    // related root of its category holds personal data.
    plan.containsPersonalData = std::ranges::any_of(selection, [&](const FileCandidate& candidate) {
        return candidate.containsPersonalData || personalCategories.contains(candidate.category);
    });

    // Copied before the move below, since `plan` refers into `prepared`. The lock is taken only
    // now, so the slow proofs above do not hold up cancel() or another removal.
    RemovalPlan result = plan;
    const std::lock_guard lock(m_mutex);
    m_plans.insert_or_assign(plan.id, std::move(prepared));
    return result;
}

// Forgets a plan that waits for confirmation. An unknown ID changes nothing, and a removal already
// running is not stopped by this, since remove() took its plan out first; its stop token does
// that.
void RemovalEngine::cancel(const UUID& planID) {
    const std::lock_guard lock(m_mutex);
    m_plans.erase(planID);
}

std::size_t RemovalEngine::keptPlanCount() {
    const std::lock_guard lock(m_mutex);
    return m_plans.size();
}

// Proves that the candidate may go, and throws where a proof fails. Preparation passes
// requireStopped as false; removal passes true, and then the owner's programs are probed as well.
// The order is exclusions, file, activity, exclusions again, owner, file again: the owner is
// looked up after the probes so that a copy which turned up meanwhile is noticed. An application
// bundle's own proof rests on the policy, the exclusions and the probes, since the owner branches
// at the end concern related files.
void RemovalEngine::validate(const FileCandidate& candidate, const std::set<std::string>& appURLs,
                             bool requireStopped, PhasePrograms& programs, const std::stop_token& stopToken) {
    const auto refuseExcluded = [&] {
        if (m_exclusions && m_exclusions->matches(candidate.url, ExclusionScope::all)) {
            refuse(texts::pathExcluded);
        }
    };
    refuseExcluded();
    if (HelperRemains::isCandidate(candidate)) {
        // Nothing can be started from inside the helper's folder, which only root may
        // enter, and the bundle was proven stopped before the helper took it; what the
        // folder holds the helper proves again itself.
        HelperRemains::verify(m_policy, candidate);
        return;
    }
    m_policy.verify(candidate, programs, stopToken);
    if (!m_activity || !m_registration) {
        refuse(texts::activityServicesMissing);
    }
    const std::string& owner = candidate.ownerBundleIdentifier;
    // Read once and used for the whole proof, while registeredApplications() reads the bundles at
    // these locations anew at each call, before the probes and after them.
    const std::vector<URL> registered = m_registration->registeredApplicationURLs(owner);
    // Every registered location must be a bundle of the owner; then its path.
    const auto registeredApplications = [&] {
        std::map<std::string, ApplicationInfo> applications;
        for (const URL& location : registered) {
            ApplicationInfo info = m_policy.application(location);
            // One location that holds another program's bundle refuses the candidate: the
            // registration then proves nothing about this owner.
            if (info.bundleIdentifier != owner) {
                refuse(texts::registrationUnproven);
            }
            applications.insert_or_assign(standardizedPath(location), std::move(info));
        }
        return applications;
    };
    const auto* exact = evidenceAs<OwnershipEvidence::ExactBundleIDPath>(candidate);
    const auto* observed = evidenceAs<OwnershipEvidence::PreviouslyObserved>(candidate);

    // The paths found not running. The owner proofs below accept only bundles that are in here.
    std::set<std::string> idle;
    if (requireStopped) {
        // The candidate's own path is probed whatever its evidence; the branches below add the
        // places of the owner's bundles.
        std::set<std::string> probes{standardizedPath(candidate.url)};
        // What the owner's program is called, for the probes that are no bundle of it;
        // absent where one of its bundles names none, so that it could run as anything.
        std::optional<std::vector<std::string>> executables;
        if (observed != nullptr) {
            const ObservedOwners observations = m_policy.observations();
            const auto found = observations.find(owner);
            if (found != observations.end()) {
                probes.insert(standardizedPath(found->second.applicationURL));
            }
            executables = departedExecutables(owner, found == observations.end() ? nullptr : &found->second);
        } else if (exact != nullptr) {
            std::map<std::string, ApplicationInfo> owners;
            for (auto& [path, info] : m_policy.installedApplications(stopToken)) {
                if (info.bundleIdentifier == owner) {
                    owners.insert_or_assign(path, std::move(info));
                }
            }
            // merge() does not overwrite, so for a path in both lists the entry of the installed
            // applications stays.
            owners.merge(registeredApplications());
            // Starts as an empty list, not as absent. Once a bundle without a name resets it, the
            // test in the loop keeps it absent: for the names "A", none, "B" the result is absent,
            // not "B".
            executables.emplace();
            for (const auto& [path, info] : owners) {
                probes.insert(path);
                if (executables && info.executable) {
                    executables->push_back(*info.executable);
                } else {
                    executables.reset();
                }
            }
        }
        for (const std::string& probe : probes) {
            const URL location = URL::fileURL(probe, false);
            bool running = true;
            // Names are passed only when there is at least one. An application bundle as
            // candidate, a nameless bundle among the owners and an owner without bundles all come
            // to the check by identifier and location alone.
            try {
                running = executables && !executables->empty()
                              ? m_activity->isOwnerRunning(owner, location, *executables)
                              : m_activity->isApplicationRunning(owner, location);
            } catch (const CoreError& error) {
                // A probe that cannot decide counts as a running owner, so that remove() keeps the
                // bundle too. Left as a CoreError it would skip this one item and let the bundle
                // go.
                throw OwnerActivityDoubt(error.description());
            }
            if (running) {
                throw OwnerActivityDoubt(std::string(texts::applicationRunning));
            }
            idle.insert(probe);
        }
    }
    // Asked again because the probes take time: an exclusion that took effect during them still
    // counts.
    refuseExcluded();

    if (exact != nullptr) {
        // Looked up after the probes, not taken from them, so that the comparison with `idle`
        // means something.
        std::set<std::string> ownerPaths = m_policy.ownerApplicationURLs(owner, stopToken);
        for (const auto& [path, info] : registeredApplications()) {
            ownerPaths.insert(path);
        }
        // No bundle means no proof of an owner. A single one is enough, selected or not. With two
        // or more, each must be selected: with copies at "/a/X.app" and "/b/X.app" and only the
        // first selected, the file is refused, because the remaining copy may still use it.
        if (ownerPaths.empty() ||
            (ownerPaths.size() >= 2 && !std::ranges::all_of(ownerPaths, [&](const std::string& path) {
                 return appURLs.contains(path);
             }))) {
            refuse(texts::remainingCopyOrIncomplete);
        }
        // A copy that appeared after the probes was never probed, so it is missing from `idle` and
        // the item is refused.
        if (requireStopped &&
            !std::ranges::all_of(ownerPaths, [&](const std::string& path) { return idle.contains(path); })) {
            refuse(texts::ownerChangedDuringActivityCheck);
        }
    } else if (observed != nullptr) {
        const ObservedOwners observations = m_policy.observations();
        const auto found = observations.find(owner);
        if (found == observations.end()) {
            refuse(texts::ownerAbsenceUnproven);
        }
        const ObservedOwner& observation = found->second;
        const auto recorded = observation.paths.find(candidate.url.path());
        const std::optional<FileIdentity> recordedIdentity =
            recorded == observation.paths.end() ? std::nullopt : std::optional(recorded->second);
        // The owner counts as gone only if the file is the very object recorded for it, no
        // location is registered and nothing is left where its bundle was seen.
        if (recordedIdentity != candidate.identity || !registered.empty() ||
            m_policy.exists(observation.applicationURL)) {
            refuse(texts::ownerAbsenceUnproven);
        }
        // The observations were read again above; a bundle place that changed since the probes has
        // not been probed.
        if (requireStopped && !idle.contains(standardizedPath(observation.applicationURL))) {
            refuse(texts::ownerChangedDuringActivityCheck);
        }
        // An empty recorded place is not enough, since the bundle may have been moved: a search
        // that finds one elsewhere refuses the file.
        if (!m_policy.ownerApplicationURLs(owner, stopToken).empty()) {
            refuse(texts::ownerFound);
        }
    }
    // The checks above take time in which the file can be replaced, so it is proven once more as
    // the last step.
    m_policy.verify(candidate, programs, stopToken);
}

// True for EACCES and EPERM only; EROFS, EXDEV and ENOENT give false. A PartialRemovalError is
// another type and gives false even when a lack of rights caused it.
bool RemovalEngine::isPermissionFailure(const std::exception& error) {
    const auto* systemError = dynamic_cast<const platform::SystemCallError*>(&error);
    return systemError != nullptr && (systemError->code() == EACCES || systemError->code() == EPERM);
}

RemovalResult RemovalEngine::remove(const UUID& planID, std::stop_token stopToken) {
    return remove(planID, {}, std::move(stopToken));
}

RemovalResult RemovalEngine::remove(const UUID& planID, PhasePrograms::ReadingHook readingPrograms,
                                    std::stop_token stopToken) {
    std::optional<PreparedRemoval> prepared;
    {
        // Taken and erased in one locked step, so of two calls with the same ID only one gets the
        // plan. The lock is released before any deletion starts.
        const std::lock_guard lock(m_mutex);
        if (auto found = m_plans.find(planID); found != m_plans.end()) {
            prepared = std::move(found->second);
            m_plans.erase(found);
        }
    }
    RemovalResult result{planID, m_now(), {}};
    // A plan that was cancelled, already used or never made is no error: the result simply has no
    // items.
    if (!prepared) {
        result.date = m_now();
        return result;
    }
    std::set<std::string> appURLs;
    std::vector<FileCandidate> order = prepared->plan.items;
    for (const FileCandidate& item : order) {
        if (item.category == FileCategory::application) {
            appURLs.insert(standardizedPath(item.url));
        }
    }
    // Bundles go last. The proof of a related file needs its owner's bundle still in place, and a
    // doubt about a related file must be known before the bundle's turn. Within each group the
    // plan's order stays.
    std::ranges::stable_sort(order, [](const FileCandidate& a, const FileCandidate& b) {
        return a.category != FileCategory::application && b.category == FileCategory::application;
    });
    // Read afresh, not the preparation's, and before the first deletion whatever the
    // items' order: one reading judges every item.
    PhasePrograms programs(m_policy.configuration.installedPrograms.get(), std::move(readingPrograms));
    if (std::ranges::any_of(order, needsInstalledPrograms)) {
        try {
            // Only the reading itself matters here, so its value is dropped. An error other than a
            // cancellation leaves remove() with nothing deleted, though the plan is already used
            // up.
            static_cast<void>(programs.claims(stopToken));
        } catch (const CancellationError&) {
            // The stop stays requested: every item below is skipped as cancelled.
        }
    }

    // Owner to the doubt about it running that kept one of its related files: the
    // same doubt keeps the bundle, so a removal never leaves them behind as orphans.
    std::map<std::string, std::string> keptOwners;
    for (const FileCandidate& item : order) {
        // The remains of a stopped helper's deletion are of a bundle whose own removal the
        // history holds as unfinished: their item names that bundle where the row tells
        // it, so that the history says it went.
        const bool remains = HelperRemains::isCandidate(item);
        // Starts as deleted; each handler below replaces that status. It therefore stands only
        // when removeOne() returned normally.
        RemovalItemResult itemResult{HelperRemains::namedBundle(item).value_or(item.url), std::nullopt,
                                     RemovalStatus::deleted(), std::nullopt, std::nullopt};
        // The bundle is skipped without being probed itself, with the text that kept its related
        // file.
        const auto kept = keptOwners.find(item.ownerBundleIdentifier);
        if (item.category == FileCategory::application && kept != keptOwners.end()) {
            itemResult.status = RemovalStatus::skipped(kept->second);
            result.items.push_back(std::move(itemResult));
            continue;
        }
        try {
            removeOne(item, *prepared, appURLs, programs, stopToken);
            if (remains) {
                // What a scan as root measured of what was left; the user's cannot look.
                itemResult.size = item.size;
            }
        } catch (const OwnerActivityDoubt& error) {
            itemResult.status = RemovalStatus::skipped(error.description());
            // Only a related file keeps its owner's bundle back; a bundle in doubt says nothing
            // about another copy, which gets its own probes. try_emplace() keeps the first reason.
            if (item.category != FileCategory::application) {
                keptOwners.try_emplace(item.ownerBundleIdentifier, error.description());
            }
        } catch (const RemovalCancelled& error) {
            // A stop does not leave the loop: the items after it meet the same stop in removeOne()
            // and so are listed as skipped instead of missing from the result.
            itemResult.status = RemovalStatus::skipped(error.description());
        } catch (const CancellationError&) {
            itemResult.status = RemovalStatus::skipped(std::string(texts::removalCancelled));
        } catch (const CoreError& error) {
            // These are refusals of the checks, made before a deletion. A CoreError of the file
            // remover does not arrive here, because removeOne() wraps it in RemoverFailure.
            itemResult.status = RemovalStatus::skipped(error.description());
        } catch (const PrivilegedRemovalError& error) {
            // An item part of which is gone was never left alone, whatever stopped it.
            const bool failed = error.kind() == PrivilegedRemovalError::Kind::unavailable ||
                                error.kind() == PrivilegedRemovalError::Kind::failed || error.partlyDeleted();
            // Kind::unsafe and Kind::cancelled mean skipped as long as nothing is gone; a
            // cancelled removal that had deleted 3 entries is reported as failed.
            itemResult.status = failed ? RemovalStatus::failed(error.description())
                                       : RemovalStatus::skipped(error.description());
            itemResult.partlyDeleted = error.partlyDeleted();
            itemResult.recoveryURL = error.recoveryURL();
        } catch (const RemoverFailure& error) {
            itemResult.status = RemovalStatus::failed(error.description());
            itemResult.partlyDeleted = error.partlyDeleted();
        } catch (const Error& error) {
            // Must stay below the handlers of the classes derived from Error: placed above them,
            // it would turn their skipped items into failed ones and lose what was partly deleted.
            itemResult.status = RemovalStatus::failed(error.description());
        } catch (const std::exception&) {
            itemResult.status = RemovalStatus::failed(std::string(texts::removalInternalError));
        }
        result.items.push_back(std::move(itemResult));
    }
    // Replaces the start time set above, so the result carries the moment the last item was done.
    result.date = m_now();
    return result;
}

// Proves one item again, compares its path with the preparation's record and hands it to the file
// remover. A normal return means that the item is gone; every other outcome is an exception that
// remove() turns into a status.
void RemovalEngine::removeOne(const FileCandidate& item, const PreparedRemoval& prepared,
                              const std::set<std::string>& appURLs, PhasePrograms& programs,
                              const std::stop_token& stopToken) {
    throwIfStopped(stopToken);
    validate(item, appURLs, true, programs, stopToken);
    const auto recorded = prepared.ancestors.find(item.id);
    const auto identity = prepared.identities.find(item.id);
    // The whole map is compared, so a folder replaced anywhere above the item refuses it even if
    // the item itself is unchanged.
    if (recorded == prepared.ancestors.end() || identity == prepared.identities.end() ||
        m_policy.ancestors(item.url) != recorded->second) {
        refuse(texts::pathChangedSinceConfirmation);
    }
    // The last point at which a stop takes effect here: the file remover is given no token, so a
    // deletion that has begun runs to its end or its failure.
    throwIfStopped(stopToken);
    try {
        // Passes the identity recorded at preparation, not a fresh one, so what is deleted is the
        // object that was confirmed.
        m_remover->removeItem(item.url, identity->second);
    } catch (const std::exception& error) {
        // Only a refusal before anything was deleted is a platform error: a partial
        // removal is never handed on.
        const bool escalate = isPermissionFailure(error) && item.category == FileCategory::application &&
                              evidenceAs<OwnershipEvidence::ApplicationBundle>(item) != nullptr &&
                              m_privilegedRemoval != nullptr;
        // EACCES for a bundle goes on to the privileged path; EACCES for a related file, or EROFS
        // for a bundle, ends here as failed.
        if (!escalate) {
            throw RemoverFailure(error);
        }
        // From here on the item's outcome is that of the privileged path; the first permission
        // error is not reported.
        removePrivileged(item, recorded->second, appURLs, programs, stopToken);
    }
}

// Obtains a session and then repeats the proofs before committing it. The preparation can wait for
// an administrator's answer, and in that time the program may be started, or the bundle or a
// folder above it replaced.
void RemovalEngine::removePrivileged(const FileCandidate& item, const Ancestors& recorded,
                                     const std::set<std::string>& appURLs, PhasePrograms& programs,
                                     const std::stop_token& stopToken) {
    throwIfStopped(stopToken);
    const std::unique_ptr<PrivilegedRemovalSession> session =
        m_privilegedRemoval->prepareRemoval(PrivilegedRemovalRequest{item, recorded, m_userID}, stopToken);
    if (!session) {
        throw PrivilegedRemovalError::unavailable(std::string(texts::privilegedSessionMissing));
    }
    try {
        throwIfStopped(stopToken);
        validate(item, appURLs, true, programs, stopToken);
        throwIfStopped(stopToken);
        // Compared with the record made for the confirmation, the same one the request carries,
        // not with a reading taken when the session was opened.
        if (m_policy.ancestors(item.url) != recorded) {
            refuse(texts::pathChangedSinceConfirmation);
        }
        session->removeItem();
    } catch (...) {
        // Ends the session before the failure travels on, also when a check refused and nothing
        // was committed. cancel() is noexcept, so it cannot replace the exception being rethrown.
        session->cancel();
        throw;
    }
    session->cancel();
}

} // namespace sorvel
