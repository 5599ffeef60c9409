// The walk over a folder the user chose: breadth first, each folder's names in
// listing order, under one 15-second budget of walking (the digests' reading is not
// charged to it). Projects and installers look only at the folder's own entries; the
// large-file scope walks every acceptable subfolder.

#include <exception>
#include <utility>

#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/evaluation/CleanupService+ManualScan.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/progress/CleanupProgressHook.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <platform/OtherWriters.hpp>

namespace sorvel {

// Texts of this step only; internal, so that no other file's text of the same name
// can take their place.
namespace {
constexpr std::string_view protectedFolderChosen = "Эта папка содержит защищённые данные";
constexpr std::string_view scanCancelled = "Проверка отменена";
constexpr std::string_view folderScanIncomplete = "Проверка папки неполная";
} // namespace

namespace {

constexpr auto walkDuration = std::chrono::seconds(15);

CleanupScanMode modeOf(ExclusionScope scope) {
    switch (scope) {
    case ExclusionScope::projects:
        return CleanupScanMode::projects;
    case ExclusionScope::installers:
        return CleanupScanMode::installers;
    case ExclusionScope::disk:
    case ExclusionScope::all:
    case ExclusionScope::clean:
        return CleanupScanMode::disk;
    }
    std::unreachable();
}

CleanupCategory categoryOf(ExclusionScope scope) {
    switch (scope) {
    case ExclusionScope::projects:
        return CleanupCategory::projectArtifacts;
    case ExclusionScope::installers:
        return CleanupCategory::installers;
    case ExclusionScope::disk:
    case ExclusionScope::all:
    case ExclusionScope::clean:
        return CleanupCategory::largeFiles;
    }
    std::unreachable();
}

bool isLimit(const std::exception& error) {
    const auto* decision = dynamic_cast<const CleanupDecisionError*>(&error);
    return decision && decision->reason() == CleanupDecisionReason::enumerationLimit;
}

// The one context every item of a manual scan is judged under: the chosen folder as
// root, its file system (device and mount) as the boundary, nothing fresh, nothing
// linked, no doubt about open files tolerated.
CleanupRecipeContext manualContext(const URL& root, const CleanupDescriptor::Metadata& metadata) {
    return CleanupRecipeContext{CleanupRecipeContext::Kind::generic,
                                root,
                                "",
                                false,
                                metadata,
                                metadata.device,
                                metadata.mountID,
                                std::nullopt,
                                CleanupRecipeContext::FreshPolicy::protected_,
                                false,
                                std::nullopt,
                                std::nullopt,
                                false,
                                false,
                                CleanupRecipeContext::HandlePolicy::strict};
}

// The path's first component as written, where spelling it read a system alias into
// another name: that name's link is watched in "/" too.
std::optional<std::string> aliasOf(const URL& url, const PathSafety::HeldChain::Spelling& spelling) {
    const std::vector<std::string> components = url.pathComponents();
    if (components.size() < 2 || spelling.native.empty() || components[1] == spelling.native.front()) {
        return std::nullopt;
    }
    return components[1];
}

} // namespace

CleanupService::ManualScan::ManualScan(CleanupService& service, const URL& root, ExclusionScope scope,
                                       const std::vector<ApplicationRecord>& applications,
                                       const CleanupScanProgressHandler& progress, std::stop_token stop)
    : m_service(service), m_root(root), m_scope(scope), m_applications(applications), m_stop(std::move(stop)),
      m_mode(modeOf(scope)), m_category(categoryOf(scope)),
      m_reporter(std::make_shared<CleanupProgressReporter>(CleanupScanProgress::Phase::discovering, progress,
                                                           service.m_now)),
      m_userID(::getuid()), m_readings(std::make_shared<PathSafety::LevelReadings>()),
      m_rules(service.operationExclusions(m_readings)) {
}

CleanupScanReport CleanupService::ManualScan::run() {
    m_reporter->update(std::nullopt, m_root, std::nullopt, false, true, m_stop);
    // The deadline is fixed here, once for the whole scan. It bounds the walk: the
    // listings, the checks of each entry, the rules' reads, the probes and the
    // metadata of every snapshot, but not the reading of an offered file's contents
    // for its digests, which grows with the file and not with the folder. That reading
    // is bounded by each snapshot's own deadline and stops at the user's cancel.
    CleanupTraversalBudget budget = m_service.progressBudget(m_reporter, walkDuration, m_stop);
    budget.leaveContentReadsUncharged();
    m_budget = &budget;

    CleanupCategoryState state = CleanupCategoryState::complete();
    bool partial = false;
    try {
        if (m_scope != ExclusionScope::projects && m_scope != ExclusionScope::installers &&
            m_scope != ExclusionScope::disk) {
            throw CoreError::invalidSelection();
        }
        checkRoot();
        m_queue.emplace_back(m_root, 0);
        while (!m_queue.empty()) {
            const auto [folder, depth] = std::move(m_queue.front());
            m_queue.pop_front();
            walkFolder(folder, depth);
        }
        // A cancellation here ends the scan as cancelled; a deadline passed since the
        // last entry still fails it.
        m_budget->checkpoint();
    } catch (const std::exception& error) {
        state = failed(error);
        partial = true;
    }
    dropWatches();
    dropRuleBranches();
    m_folder.reset();
    if (!m_warnings.empty() && state.kind == CleanupCategoryState::Kind::complete) {
        state = CleanupCategoryState::partial(std::string(texts::partlyExamined));
    }
    // Said once, and only of a walk whose offers stand; it leaves the scan complete.
    if (!partial && !m_offeredRemains.empty()) {
        m_warnings.push_back(
            ScanWarning{std::nullopt, CleanupDescriptor::interruptedDeletionNote(m_offeredRemains)});
    }

    m_reporter->finish(m_items, partial, m_stop);
    CleanupScanReport report{UUID::random(),
                             std::chrono::system_clock::now(),
                             m_mode,
                             m_scope,
                             {m_root},
                             std::move(m_items),
                             {{m_category, std::move(state)}},
                             std::move(m_warnings),
                             std::move(m_denied)};
    return m_service.store(std::move(report), std::move(m_snapshots), m_applications, std::move(m_contexts));
}

void CleanupService::ManualScan::checkRoot() {
    m_service.manualLocationGuard(m_root);
    // A name the walk would refuse to list ("token-service") is told as what it is,
    // not as a file that changed.
    for (const std::string& component : m_root.pathComponents()) {
        if (component != "/" &&
            (CleanupRecipes::manualProtected(component) || CleanupDescriptor::sensitive(component))) {
            throw CoreError::unsafe(std::string(protectedFolderChosen));
        }
    }
    m_rootMetadata = CleanupDescriptor::entryMetadata(m_root);
    m_context = manualContext(m_root, m_rootMetadata);
}

void CleanupService::ManualScan::walkFolder(const URL& folder, std::int64_t depth) {
    const std::vector<ExclusionRule> rules = m_service.loadExclusionRules(m_rules);
    lookAtWatch();
    ++m_foldersWalked;
    // The folder is proven below as a hold proves it, by reads of its own.
    m_readings->clear();
    // Proven here, after the wait for the rules, and held while its entries are judged.
    // The folders this one shares with the last one walked are taken over from it,
    // each proven again by its name, instead of opened again from "/".
    std::optional<PathSafety::HeldChain> near = std::move(m_folder);
    m_folder.reset();
    m_folder.emplace(near ? PathSafety::HeldChain::hold(folder, std::move(*near))
                          : PathSafety::HeldChain::hold(folder));
    carryRuleBranches();
    m_guardFolders.clear();
    for (const URL& guarded : m_service.manualLocationFolders()) {
        m_guardFolders.push_back(m_folder->spell(guarded));
    }
    // The same folders for every folder walked: their chains are kept from one to the
    // next.
    m_guardChains.resize(m_guardFolders.size());
    watchFolder(folder);
    const PathSafety::Chain& chain = m_folder->chain();
    if (excluded(rules, true, [&]() -> const PathSafety::Chain& { return chain; })) {
        throw CleanupDecisionError(CleanupDecisionReason::excluded, std::string(texts::pathExcluded));
    }
    m_budget->checkpoint();
    requireOwnLocation(chain);
    m_reporter->update(CleanupScanProgress::Phase::discovering, folder, m_category, false, false, m_stop);
    // Each listing may hold as many names as the whole scan may visit, but ends at the
    // scan's own deadline.
    CleanupTraversalBudget listing(m_service.m_configuration.maxEnumerationCount(), *m_budget->deadline(),
                                   m_service.m_now, std::string(texts::fileCheckTimedOut),
                                   progressHook(m_reporter, m_stop), m_stop);
    const std::vector<std::string> names =
        CleanupDescriptor::manualRoot(folder, m_folder->parentDescriptor(), m_folder->descriptor(),
                                      m_service.m_configuration, &listing, m_stop);
    for (const std::string& name : names) {
        entryFrame(folder, depth, name);
    }
}

void CleanupService::ManualScan::entryFrame(const URL& folder, std::int64_t depth, const std::string& name) {
    if (!unicode::isValidUTF8(name)) {
        passOver(folder, name);
        return;
    }
    const URL location = folder.appendingPathComponent(name);
    m_reporter->update(CleanupScanProgress::Phase::checkingFiles, location, m_category, false, false, m_stop);
    m_budget->consume(depth + 1, m_service.m_configuration.maxDepth());
    if (m_stop.stop_requested()) {
        throw CancellationError();
    }
    std::optional<CleanupCandidate> item;
    m_entryRemains.reset();
    try {
        std::optional<Offer> offer = evaluateEntry(folder, depth, location, name);
        if (!offer) {
            return;
        }
        if (offer->context.deletionRemains) {
            m_offeredRemains.push_back(offer->context.deletedName);
        }
        m_snapshots.insert_or_assign(offer->item.id, std::move(offer->snapshot));
        m_contexts.insert_or_assign(offer->item.id, std::move(offer->context));
        item = std::move(offer->item);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        if (isLimit(error)) {
            throw;
        }
        CleanupEligibility eligibility = CleanupEligibility::protected_(error.what());
        std::optional<CleanupDecisionReason> reason = CleanupDecisionReason::unsafeFilesystem;
        if (recordDenial(error, location)) {
            eligibility = CleanupEligibility::unavailable(error.what());
            reason = CleanupDecisionReason::accessDenied;
        } else if (const auto* decision = dynamic_cast<const CleanupDecisionError*>(&error)) {
            reason = decision->reason();
        }
        item = entryItem(location, std::nullopt, std::nullopt, recreationNote(location),
                         std::move(eligibility), reason);
        nameRemains(*item);
    }
    m_items.push_back(*item);
    m_reporter->replace(*item, m_stop);
}

void CleanupService::ManualScan::passOver(const URL& folder, const std::string& name) {
    // Such a name can be neither shown nor reported as an item, and what it holds
    // (a file, or a whole folder of them) is never examined: the report must not
    // claim the folder was scanned in full. It is named as the user can read it.
    const std::string shown = unicode::replacingInvalidUTF8(folder.path() + "/" + name);
    m_warnings.push_back(ScanWarning{URL::fileURL(shown), std::string(texts::nameNotUTF8)});
}

const PathSafety::Chain& CleanupService::ManualScan::besideFolder(const URL& url) {
    return watchedChain(
        m_ruleChains[url.absoluteString()], [&] { return m_folder->spell(url); },
        [&] { return readBesideFolder(url); }, [&] { return m_folder->resolve(url, true); });
}

PathSafety::Chain CleanupService::ManualScan::readBesideFolder(const URL& url) {
    auto found = m_ruleBranches.find(url.absoluteString());
    // A lasting spelling is what spelling the same URL again would give; any other is
    // spelled at every read, and a spelling that differs from the branch's gives the
    // branch up.
    if (found == m_ruleBranches.end() || found->second.isStale() || !found->second.spelling().lasting) {
        PathSafety::HeldChain::Spelling spelling = m_folder->spell(url);
        if (spelling.refusal) {
            return m_folder->resolve(spelling, true);
        }
        if (found != m_ruleBranches.end() &&
            (found->second.isStale() || found->second.spelling().native != spelling.native ||
             found->second.spelling().shared != spelling.shared)) {
            m_ruleFolders -= found->second.opened();
            m_ruleBranches.erase(found);
            found = m_ruleBranches.end();
        }
        if (found == m_ruleBranches.end()) {
            if (m_ruleFolders >= maximumRuleFolders) {
                return m_folder->resolve(spelling, true);
            }
            std::vector<const PathSafety::HeldChain::Branch*> beside;
            for (const auto& [path, branch] : m_ruleBranches) {
                beside.push_back(&branch);
            }
            PathSafety::HeldChain::Branch branch =
                m_folder->branch(std::move(spelling), maximumRuleFolders - m_ruleFolders, beside);
            m_ruleFolders += branch.opened();
            found = m_ruleBranches.emplace(url.absoluteString(), std::move(branch)).first;
        }
    }
    return m_folder->resolve(found->second, true, nullptr, m_ruleRead);
}

void CleanupService::ManualScan::requireOwnLocation(const PathSafety::Chain& location) {
    m_service.manualLocationGuard(
        location, [this](std::size_t index) -> const PathSafety::Chain& { return guardFolder(index); });
}

const PathSafety::Chain& CleanupService::ManualScan::guardFolder(std::size_t index) {
    const PathSafety::HeldChain::Spelling& spelling = m_guardFolders[index];
    const auto read = [&] {
        return m_folder->resolve(spelling, true);
    };
    return watchedChain(
        m_guardChains[index], [&] { return spelling; }, read, read);
}

void CleanupService::ManualScan::watchFolder(const URL& folder) {
    m_folderProvenIn.reset();
    if (!m_watch.available()) {
        return;
    }
    const PathSafety::HeldChain::Spelling spelling = m_folder->spell(folder);
    // The new folder's watches are held before the last one's are given up, so that
    // the folders both pass through stay watched.
    std::optional<HeldPathWatch::Path> watch;
    if (!spelling.refusal) {
        watch = m_watch.watch(spelling.native, m_folder->chain(), aliasOf(folder, spelling));
    }
    m_folderWatch = std::move(watch);
    if (!m_folderWatch) {
        return;
    }
    try {
        m_folder->reprove(folder);
    } catch (const std::exception&) {
        // Each entry's check proves it again, and refuses the entry as it always has.
        return;
    }
    m_folderProvenIn = m_watch.generation();
}

const PathSafety::Chain& CleanupService::ManualScan::watchedChain(
    WatchedChain& slot, const std::function<PathSafety::HeldChain::Spelling()>& spell,
    const std::function<PathSafety::Chain()>& prove, const std::function<PathSafety::Chain()>& again) {
    const bool watching = m_watch.available();
    if (watching && slot.provenIn == m_watch.generation()) {
        return slot.chain;
    }
    slot.provenIn.reset();
    slot.chain = prove();
    if (!watching) {
        return slot.chain;
    }
    if (slot.watch && slot.watch->covers(slot.chain)) {
        // Watched since before this proof, on the objects it read.
        slot.provenIn = m_watch.generation();
        return slot.chain;
    }
    slot.watch.reset();
    if (slot.refusedIn == m_foldersWalked) {
        return slot.chain;
    }
    const PathSafety::HeldChain::Spelling spelling = spell();
    if (!spelling.refusal && spelling.lasting) {
        // Half the watch is left to the walked folders' chains.
        slot.watch = m_watch.watch(spelling.native, slot.chain, aliasOf(spelling.url, spelling),
                                   HeldPathWatch::maximumObjects / 2);
    }
    if (!slot.watch) {
        // Tried again with the next folder walked, not at every check.
        slot.refusedIn = m_foldersWalked;
        return slot.chain;
    }
    try {
        PathSafety::Chain watched = again();
        if (slot.watch->covers(watched)) {
            slot.chain = std::move(watched);
            slot.provenIn = m_watch.generation();
        }
    } catch (const std::exception&) {
        // Proven at the next check, as every check proves what it cannot keep.
    }
    return slot.chain;
}

void CleanupService::ManualScan::dropWatches() {
    m_ruleChains.clear();
    m_guardChains.clear();
    m_folderWatch.reset();
    m_folderProvenIn.reset();
}

bool CleanupService::ManualScan::excluded(const std::vector<ExclusionRule>& rules, bool ancestorsOnly,
                                          const std::function<const PathSafety::Chain&()>& location) {
    // One read of the rules: a folder several rules keep is proven once in it.
    ++m_ruleRead;
    return ExclusionStore::matches(
        m_scope, rules, ancestorsOnly, location,
        [this](const URL& url) -> const PathSafety::Chain& { return besideFolder(url); });
}

void CleanupService::ManualScan::dropRuleBranches() {
    m_ruleBranches.clear();
    m_ruleFolders = 0;
}

void CleanupService::ManualScan::carryRuleBranches() {
    for (auto branch = m_ruleBranches.begin(); branch != m_ruleBranches.end();) {
        if (m_folder->carries(branch->second, m_folder->spell(branch->second.spelling().url))) {
            ++branch;
            continue;
        }
        m_ruleFolders -= branch->second.opened();
        branch = m_ruleBranches.erase(branch);
    }
}

const PathSafety::Chain& CleanupService::ManualScan::EntryReading::chain() {
    if (!m_chain) {
        const PathSafety::HeldChain& folder = *m_scan.m_folder;
        if (m_scan.folderStillProven()) {
            m_scan.m_readings->clear();
        } else {
            folder.reprove(m_location, m_scan.m_readings.get());
            // Proven under the watch, which has watched its objects since the folder
            // was held.
            if (m_scan.m_folderWatch) {
                m_scan.m_folderProvenIn = m_scan.m_watch.generation();
            }
        }
        m_chain = folder.entry(m_location, m_name, m_metadata);
    }
    return *m_chain;
}

const CleanupDescriptor::Metadata& CleanupService::ManualScan::EntryReading::metadata() {
    chain();
    return m_metadata;
}

bool CleanupService::ManualScan::recordDenial(const std::exception& error, const URL& fallback) {
    const std::optional<URL> denied = CleanupAccessError::path(error, fallback);
    if (!denied) {
        return false;
    }
    // By path: one folder may reach here spelled as a file URL and as a folder URL.
    for (const URL& known : m_denied) {
        if (known.path() == denied->path()) {
            return true;
        }
    }
    m_denied.push_back(*denied);
    return true;
}

CleanupCategoryState CleanupService::ManualScan::failed(const std::exception& error) {
    recordDenial(error, m_root);
    const bool cancelled =
        m_stop.stop_requested() || dynamic_cast<const CancellationError*>(&error) != nullptr;
    CleanupCategoryState state = cancelled ? CleanupCategoryState::partial(std::string(scanCancelled))
                                           : CleanupCategoryState::unavailable(error.what());
    markIncomplete();
    m_snapshots.clear();
    return state;
}

void CleanupService::ManualScan::markIncomplete() {
    for (CleanupCandidate& item : m_items) {
        CleanupCandidate incomplete(PathSpelling::lexicalURL(item.url), item.category, std::nullopt,
                                    std::nullopt, item.size, false, item.modifiedAt, item.recreationNote,
                                    item.containsPersonalData,
                                    CleanupEligibility::unavailable(std::string(folderScanIncomplete)),
                                    CleanupDecisionReason::incompleteScan);
        incomplete.name = std::move(item.name);
        item = std::move(incomplete);
    }
}

CleanupScanReport CleanupService::scanManual(const URL& root, ExclusionScope scope,
                                             const std::vector<ApplicationRecord>& applications,
                                             const CleanupScanProgressHandler& progress,
                                             std::stop_token stop) {
    const std::optional<OperationTicket> ticket = beginOperation();
    if (!ticket) {
        return busyReport(CleanupScanMode::files, scope);
    }
    // One reading of the account database serves every entry the scan judges.
    platform::AccountTableScope accounts;
    // The gate opens only once the report is filed.
    ManualScan scan(*this, root, scope, applications, progress, std::move(stop));
    return scan.run();
}

CleanupScanReport CleanupService::scanManual(const URL& root, ExclusionScope scope,
                                             const std::vector<ApplicationRecord>& applications,
                                             std::stop_token stop) {
    return scanManual(root, scope, applications, CleanupScanProgressHandler{}, std::move(stop));
}

} // namespace sorvel
