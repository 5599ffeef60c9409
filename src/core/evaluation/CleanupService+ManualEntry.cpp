// The judgement of one entry of a folder the user chose. The name and one metadata
// read decide whether the entry is a subject of the scope at all; a subject is then
// snapshotted with content digests, probed, and snapshotted again, and each stage
// after a wait repeats the budget checkpoint, an exclusion test and the location
// guard before it touches the entry. The best an entry can reach is an offer the user
// must select.

#include <set>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Remains.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/evaluation/CleanupEvaluationSupport.hpp>
#include <core/evaluation/CleanupService+ManualScan.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <core/stores/ExclusionStore.hpp>

namespace sorvel {

// Texts of this step only; internal, so that no other file's text of the same name
// can take their place.
namespace {
constexpr std::string_view protectedData = "Защищённые данные";
constexpr std::string_view manualOtherDevice = "Переход на другое устройство защищён";
constexpr std::string_view foreignOrShared = "Чужие и общие данные защищены";
constexpr std::string_view sourcesProtected = "Исходники защищены";
constexpr std::string_view folderViewOnly = "Папка доступна только для просмотра";
constexpr std::string_view artifactUnconfirmed = "Исходники, свежие и неподтверждённые артефакты защищены";
constexpr std::string_view entryChanged = "Файл изменился";
constexpr std::string_view dependenciesReinstall = "Потребуется повторная установка зависимостей";
constexpr std::string_view fileNotRecreated = "Файл не восстанавливается автоматически";
constexpr std::string_view personalFileSelection = "Удаление личного файла по явному выбору";
} // namespace

namespace {
// The manifest of the one artifact a package manager fills: node_modules.
constexpr std::string_view dependencyManifest = "package.json";
} // namespace

namespace {

// 100 MiB: a file of exactly this size is large.
constexpr std::int64_t largeFileBytes = 104'857'600;

// The lower-cased text after the last dot of the last component; none for a name
// without one, or one that only starts with a dot.
std::string lowercasedExtension(const URL& url) {
    const std::string name = url.lastPathComponent();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    return unicode::lowercased(std::string_view(name).substr(dot + 1));
}

bool installerExtension(const URL& url) {
    static const std::set<std::string> extensions{"dmg", "pkg", "xip"};
    return extensions.contains(lowercasedExtension(url));
}

using evaluation::refuseDecision;
using evaluation::refuseUnsafe;
using evaluation::wallSeconds;

} // namespace

CleanupEligibility CleanupService::ManualScan::offeredEligibility() const {
    return CleanupEligibility::requiresSelection(
        std::string(m_scope == ExclusionScope::projects ? dependenciesReinstall : personalFileSelection));
}

std::string CleanupService::ManualScan::recreationNote(const URL& location) const {
    if (m_scope != ExclusionScope::projects) {
        return std::string(fileNotRecreated);
    }
    return CleanupRecipes::manifest(location) ? std::string(dependenciesReinstall) : std::string();
}

CleanupRecipeContext CleanupService::ManualScan::entryContext(const URL& folder, const URL& location) const {
    CleanupRecipeContext context = *m_context;
    if (m_scope == ExclusionScope::projects && CleanupRecipes::manifest(location) == dependencyManifest &&
        CleanupDescriptor::manifestExists(std::string(dependencyManifest), folder)) {
        context.dependencyArtifact = true;
        context.allowsSymlinkEntries = true;
    }
    return context;
}

CleanupRecipeContext
CleanupService::ManualScan::remainsContext(const URL& folder,
                                           const CleanupDescriptor::Remains& remains) const {
    // Judged as what was being deleted was: a project's dependency folder keeps its
    // links and its packages' names.
    CleanupRecipeContext context =
        remains.deletedName ? entryContext(folder, folder.appendingPathComponent(*remains.deletedName))
                            : *m_context;
    context.deletionRemains = true;
    context.deletedName = remains.deletedName;
    return context;
}

// The snapshot is still of remains: their owner, their mode, and nothing in them but
// the item. What the rule read before the waits is read again here, so that a file
// put beside the item meanwhile is never taken with it.
void CleanupService::ManualScan::checkRemains(const CleanupDescriptor::Snapshot& snapshot) const {
    const auto item = snapshot.nodes.find("");
    if (item == snapshot.nodes.end() || !CleanupDescriptor::remainsFolder(item->second.metadata) ||
        !CleanupDescriptor::remainsEntries(item->second.children)) {
        refuseUnsafe(entryChanged);
    }
}

// Remains whose files another process holds open are kept with the open-file check's
// reason; they are of a deletion still under way, and named so.
void CleanupService::ManualScan::nameRemains(CleanupCandidate& item) const {
    if (m_entryRemains) {
        const bool heldOpen = item.decisionReason == CleanupDecisionReason::openHandles;
        item.name = CleanupDescriptor::remainsName(m_entryRemains->deletedName, heldOpen);
        item.recreationNote =
            std::string(heldOpen ? texts::deletionInProgress : texts::interruptedDeletionRemains);
    }
}

CleanupCandidate CleanupService::ManualScan::entryItem(const URL& location, std::optional<std::uint64_t> size,
                                                       std::optional<Date> modifiedAt, std::string note,
                                                       CleanupEligibility eligibility,
                                                       std::optional<CleanupDecisionReason> reason) const {
    // Installers and large files are the user's own documents; artifacts are rebuilt.
    return CleanupCandidate(location, m_category, std::nullopt, std::nullopt, size, false, modifiedAt,
                            std::move(note), m_scope != ExclusionScope::projects, std::move(eligibility),
                            reason);
}

// Stage 2: whether the entry is a subject of the scope. A folder of the large-file
// scope is queued and then refused, so that it is listed and walked. What a stopped
// deletion left is a subject of every scope, and never walked: it is offered whole.
bool CleanupService::ManualScan::classify(std::int64_t depth, const URL& location, const std::string& name) {
    const std::vector<ExclusionRule> rules = m_service.loadExclusionRules(m_rules);
    lookAtWatch();
    EntryReading entry(*this, location, name);
    if (excluded(rules, true, [&]() -> const PathSafety::Chain& { return entry.chain(); })) {
        refuseDecision(CleanupDecisionReason::excluded, texts::pathExcluded);
    }
    m_budget->checkpoint();
    requireOwnLocation(entry.chain());
    // The read that gave the entry's chain: the entry itself, no link followed.
    const CleanupDescriptor::Metadata& metadata = entry.metadata();
    // The mount id too: a bind mount inside the folder keeps its device number.
    if (!metadata.sameMount(m_rootMetadata)) {
        refuseDecision(CleanupDecisionReason::unsafeFilesystem, manualOtherDevice);
    }
    if (metadata.uid != m_userID) {
        refuseUnsafe(foreignOrShared);
    }
    if (const std::optional<std::string> refusal =
            CleanupDescriptor::sharedWriteRefusal(metadata, foreignOrShared)) {
        refuseUnsafe(*refusal);
    }
    m_entryRemains = CleanupDescriptor::remainsAt(m_folder->descriptor(), name, m_stop);
    if (m_entryRemains) {
        return true;
    }
    switch (m_scope) {
    case ExclusionScope::projects:
        // A project's sources are its owner's data: the reason says so, as the
        // report's summary groups its rows by reason.
        if (!CleanupRecipes::manifest(location)) {
            refuseDecision(CleanupDecisionReason::sensitiveData, sourcesProtected);
        }
        break;
    case ExclusionScope::installers:
        if (!metadata.isRegularFile() || !installerExtension(location)) {
            return false;
        }
        break;
    case ExclusionScope::disk:
        if (metadata.isDirectory()) {
            m_queue.emplace_back(location, depth + 1);
            refuseUnsafe(folderViewOnly);
        }
        if (!metadata.isRegularFile() || metadata.size < largeFileBytes) {
            return false;
        }
        break;
    case ExclusionScope::all:
    case ExclusionScope::clean:
        throw CoreError::invalidSelection();
    }
    return true;
}

// Stages 3 and 5: fresh rules, the budget, the exclusion test both ways and the
// location guard, then a snapshot with content digests under the scan's budget: its
// walk draws on the scan's deadline, its reading of contents does not, and a stop ends
// a digest between two reads. A file too large to read within the snapshot's own
// deadline is refused alone, with that snapshot's reason, and the walk goes on.
CleanupDescriptor::Snapshot
CleanupService::ManualScan::confirmedSnapshot(std::int64_t depth, const URL& location,
                                              const std::string& name, const CleanupRecipeContext& context) {
    const std::vector<ExclusionRule> rules = m_service.loadExclusionRules(m_rules);
    lookAtWatch();
    m_budget->checkpoint();
    EntryReading entry(*this, location, name);
    if (excluded(rules, false, [&]() -> const PathSafety::Chain& { return entry.chain(); })) {
        refuseDecision(CleanupDecisionReason::excluded, texts::pathExcluded);
    }
    requireOwnLocation(entry.chain());
    return CleanupDescriptor::snapshotImpl(location, location, m_service.m_configuration, &context,
                                           CleanupDescriptor::ContentPolicy::hashContents, m_budget,
                                           depth + 1, m_service.m_snapshotBoundary, m_service.m_now, m_stop);
}

// Step 16: the entry is still what classification saw.
void CleanupService::ManualScan::checkSnapshot(const URL& folder, const URL& location,
                                               const CleanupDescriptor::Snapshot& snapshot) {
    const auto item = snapshot.nodes.find("");
    if (m_scope == ExclusionScope::projects) {
        const std::optional<std::string> manifest = CleanupRecipes::manifest(location);
        // One text for every cause; the reason tells an artifact that is not one (no
        // folder, no manifest) from one changed too recently.
        if (!manifest || item == snapshot.nodes.end() || !item->second.metadata.isDirectory() ||
            !CleanupDescriptor::manifestExists(*manifest, folder)) {
            refuseDecision(CleanupDecisionReason::unsupportedRecipe, artifactUnconfirmed);
        }
        const double minimumAge = m_service.m_configuration.cacheMinimumAge().count();
        for (const auto& [key, node] : snapshot.nodes) {
            // The clock is read for each node, as a long walk may cross an age limit.
            if (static_cast<double>(wallSeconds() - node.metadata.modifiedSeconds) < minimumAge) {
                refuseDecision(CleanupDecisionReason::tooRecent, artifactUnconfirmed);
            }
        }
        return;
    }
    const bool stillSubject =
        item != snapshot.nodes.end() && !item->second.metadata.isDirectory() &&
        (m_scope == ExclusionScope::disk ? snapshot.size >= static_cast<std::uint64_t>(largeFileBytes)
                                         : installerExtension(location));
    if (!stillSubject) {
        throw CoreError::invalidSelection();
    }
}

CleanupActivityChecking* CleanupService::ManualScan::activityChecker() {
    if (!m_checker) {
        auto* snapshots = dynamic_cast<CleanupManualActivitySnapshotting*>(m_service.m_activity.get());
        m_checker = snapshots ? snapshots->manualActivitySnapshot(m_stop) : nullptr;
    }
    return m_checker->get();
}

std::optional<CleanupService::ManualScan::Offer>
CleanupService::ManualScan::evaluateEntry(const URL& folder, std::int64_t depth, const URL& location,
                                          const std::string& name) {
    if (CleanupDescriptor::sensitive(name) ||
        (m_scope != ExclusionScope::projects && CleanupRecipes::manualProtected(name))) {
        refuseDecision(CleanupDecisionReason::sensitiveData, protectedData);
    }

    if (!classify(depth, location, name)) {
        return std::nullopt;
    }
    const std::optional<CleanupDescriptor::Remains>& remains = m_entryRemains;

    CleanupRecipeContext context =
        remains ? remainsContext(folder, *remains) : entryContext(folder, location);
    const CleanupDescriptor::Snapshot first = confirmedSnapshot(depth, location, name, context);
    if (remains) {
        checkRemains(first);
    } else {
        checkSnapshot(folder, location, first);
    }

    const CleanupCandidate provisional =
        entryItem(location, std::nullopt, std::nullopt, "", offeredEligibility(), std::nullopt);
    m_reporter->update(CleanupScanProgress::Phase::checkingActivity, std::nullopt, std::nullopt, false, false,
                       m_stop);
    // Its observation adds nothing: its strict handle check refuses every doubt. The
    // rules of remains ask only for the files held open in them.
    static_cast<void>(m_service.probes(provisional, m_scope, m_applications,
                                       remains ? std::optional(context) : std::nullopt, m_budget,
                                       activityChecker(), std::nullopt, std::nullopt, m_rules, m_stop));
    m_reporter->update(CleanupScanProgress::Phase::checkingFiles, std::nullopt, std::nullopt, false, false,
                       m_stop);

    const CleanupDescriptor::Snapshot second = confirmedSnapshot(depth, location, name, context);
    if (!first.matches(second)) {
        refuseUnsafe(entryChanged);
    }
    if (remains) {
        // The user chose to delete what they hold: offered, ticked, under the name of
        // what was being deleted.
        CleanupCandidate item = entryItem(location, first.size, first.modifiedAt, "",
                                          CleanupEligibility::recommended(), std::nullopt);
        nameRemains(item);
        return Offer{std::move(item), first, std::move(context)};
    }
    CleanupCandidate item = entryItem(location, first.size, first.modifiedAt, recreationNote(location),
                                      offeredEligibility(), std::nullopt);
    return Offer{std::move(item), first, std::move(context)};
}

} // namespace sorvel
