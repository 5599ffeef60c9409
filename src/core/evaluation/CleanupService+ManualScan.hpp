#pragma once

// The state of one scan of a folder the user chose, shared by the walk over its
// folders and the judgement of each listed entry. Private to the service: only its
// manual scan makes one, on the calling thread, and drops it when the report is
// filed.
//
// One budget bounds the whole scan (15 seconds, the configuration's entry allowance,
// the configuration's depth); every folder listing gets an allowance of its own that
// ends at the same instant. The 15 seconds are those of the walk: the time the
// snapshots spend reading file contents for their digests moves the deadline on, and
// each snapshot bounds that reading by its own deadline ("Превышен лимит чтения", a
// refusal of that entry alone). A limit or a cancellation ends the scan; any other
// refusal of an entry becomes a refused item and the walk goes on.
//
// Each walked folder is proven once from "/" and held (PathSafety::HeldChain) while
// its entries are judged. Every check that rests on an entry's location proves the
// held chain again first, once per stage of the entry (after each wait), and reads
// the entry by one read of its name in the held folder; the home folder, Library,
// the application folders and the rules' paths are read against the held chain,
// only their own components afresh. The folders of a rule's path below what it
// shares with the walked folder are kept too, from one walked folder to the next
// while each one's chain holds the path down to them, and each read proves them by one
// read of each name; any change to one makes that read a fresh one. A held folder that no
// longer proves refuses every entry read through it. The rules themselves are read
// at every check through the scan's own loader, which the production service makes
// hold the data folder for the scan (ExclusionStore::FolderHold). That read proves the
// held folders of the data folder's path, the home and those above it among them, right
// before the entry's check proves the walked folder's: the folders both paths pass
// through are read once, by the rules read, and the entry's proof judges those readings
// against its own records (PathSafety::LevelReadings), as one walk from "/" would open
// each shared folder once for both paths.
//
// Where the kernel can watch them (HeldPathWatch), every path a check proves is also
// watched: the walked folder's chain, each rule's path and each of the location
// guard's folders, every folder from "/" down and the name that leads on in each. A
// proof made after its path's watch was set up stands, at each later check, for as
// long as the watch tells no change since: the check looks at the watch once (one
// wait) and reads the entry's name, and nothing else. Any change on any watched path,
// a mount or unmount anywhere, or a path the kernel cannot watch, makes every check
// that follows prove by reading, as above, until a proof under the watch stands again.
// The walked folder is proven once more right after its watch is set up, so that its
// first entry's check can stand on it.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <core/descriptor/CleanupDescriptor+Remains.hpp>
#include <core/evaluation/HeldPathWatch.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/service/CleanupService.hpp>

namespace sorvel {

class CleanupService::ManualScan {
public:
    ManualScan(CleanupService& service, const URL& root, ExclusionScope scope,
               const std::vector<ApplicationRecord>& applications, const CleanupScanProgressHandler& progress,
               std::stop_token stop);

    // Walks, files the report and returns it. Never throws.
    CleanupScanReport run();

private:
    struct Offer {
        CleanupCandidate item;
        CleanupDescriptor::Snapshot snapshot;
        // The rules it was judged under, kept for its plan and its deletion.
        CleanupRecipeContext context;
    };

    // The entry's location as one stage of its judgement reads it: the held folder
    // proven again and the entry's name read, once, when a check first needs them.
    // `readings` holds what the rules read of this stage read of the folders it shares
    // with the walked folder; it is emptied once the chain is read.
    // The held folder is proven again unless the scan's watch shows nothing on its
    // chain changed since its last proof under the watch.
    class EntryReading {
    public:
        EntryReading(ManualScan& scan, const URL& location, const std::string& name)
            : m_scan(scan), m_location(location), m_name(name) {}

        const PathSafety::Chain& chain();
        // The entry's own metadata, no link followed; read with its chain.
        const CleanupDescriptor::Metadata& metadata();

    private:
        ManualScan& m_scan;
        const URL& m_location;
        const std::string& m_name;
        std::optional<PathSafety::Chain> m_chain;
        CleanupDescriptor::Metadata m_metadata;
    };

    // A path's last proof, and the watch that stands for it: the proof holds while the
    // watch's generation is the one it was made in.
    struct WatchedChain {
        std::optional<HeldPathWatch::Path> watch;
        PathSafety::Chain chain;
        std::optional<std::uint64_t> provenIn;
        // The number of the folder walked when the watch was refused.
        std::uint64_t refusedIn = 0;
    };

    // Steps of the walk; each may throw what ends the scan.
    void checkRoot();
    void walkFolder(const URL& folder, std::int64_t depth);
    void entryFrame(const URL& folder, std::int64_t depth, const std::string& name);
    // A name that is not text: no item, but the report says what it passed over.
    void passOver(const URL& folder, const std::string& name);
    // The chain of a rule's path, read against the held folder, missing components
    // allowed. A spelling that reads no system alias is kept with the branch; any
    // other is spelled again at each read. The folders of a rule's path below the
    // walked folder's shared components are kept (HeldChain::Branch), shared by the
    // rules that pass through them, so that each read of the rules proves each of them
    // by one read of its name instead of opening it again.
    const PathSafety::Chain& besideFolder(const URL& url);
    // The same read of a rule's path as it stands at this check.
    PathSafety::Chain readBesideFolder(const URL& url);
    // The location guard and the exclusion test of a location whose chain is given.
    void requireOwnLocation(const PathSafety::Chain& location);
    // The chain of the location guard's folder `index`, missing components allowed.
    const PathSafety::Chain& guardFolder(std::size_t index);
    // One check's look at the watch, right after its wait for the rules.
    void lookAtWatch() noexcept { m_watch.refresh(); }
    // Watches the folder just held and proves it again under the watch, so that its
    // entries' checks need no proof of their own while nothing on its chain changes.
    // A proof that fails here leaves each entry's check to prove it, and to refuse.
    void watchFolder(const URL& folder);
    bool folderStillProven() const noexcept {
        return m_folderWatch && m_folderProvenIn == m_watch.generation();
    }
    // A path's chain, kept in `slot`: its last proof while it stands, else `prove()`,
    // which is then watched as it read (the path spelled by `spell()`) and, the first
    // time, read again under the watch by `again()` to stand from there on. A spelling
    // read through a system alias is never kept.
    const PathSafety::Chain& watchedChain(WatchedChain& slot,
                                          const std::function<PathSafety::HeldChain::Spelling()>& spell,
                                          const std::function<PathSafety::Chain()>& prove,
                                          const std::function<PathSafety::Chain()>& again);
    void dropWatches();
    // A branch rests on the folders the walked folder's chain holds down to its first
    // kept folder: it goes on to the next folder walked where that folder's chain holds
    // the same path down to there and spells the rule's path the same way, and is
    // dropped otherwise.
    void dropRuleBranches();
    void carryRuleBranches();
    bool excluded(const std::vector<ExclusionRule>& rules, bool ancestorsOnly,
                  const std::function<const PathSafety::Chain&()>& location);
    // Whether the error is an access refusal; records its place once.
    bool recordDenial(const std::exception& error, const URL& fallback);
    CleanupCategoryState failed(const std::exception& error);
    void markIncomplete();

    // The judgement of one listed entry: nothing for an entry that is no subject of
    // the scope, an offer, or a thrown refusal.
    std::optional<Offer> evaluateEntry(const URL& folder, std::int64_t depth, const URL& location,
                                       const std::string& name);
    // Whether the entry is a subject of the scope; a refusal is thrown. Remains of a
    // stopped deletion are kept in m_entryRemains.
    bool classify(std::int64_t depth, const URL& location, const std::string& name);
    // The rules an entry is snapshotted under: the scan's own, or, for a project's
    // dependency folder beside its manifest, the same marked as a dependency artifact
    // whose links are recorded.
    CleanupRecipeContext entryContext(const URL& folder, const URL& location) const;
    // The rules remains are snapshotted under: those of what was being deleted, where
    // that is told, marked as remains.
    CleanupRecipeContext remainsContext(const URL& folder, const CleanupDescriptor::Remains& remains) const;
    void checkRemains(const CleanupDescriptor::Snapshot& snapshot) const;
    // Remains are named by what was being deleted, offered or kept.
    void nameRemains(CleanupCandidate& item) const;
    CleanupDescriptor::Snapshot confirmedSnapshot(std::int64_t depth, const URL& location,
                                                  const std::string& name,
                                                  const CleanupRecipeContext& context);
    void checkSnapshot(const URL& folder, const URL& location, const CleanupDescriptor::Snapshot& snapshot);
    // The fields every item of an entry shares, with the given judgement.
    CleanupCandidate entryItem(const URL& location, std::optional<std::uint64_t> size,
                               std::optional<Date> modifiedAt, std::string recreationNote,
                               CleanupEligibility eligibility,
                               std::optional<CleanupDecisionReason> reason) const;
    CleanupEligibility offeredEligibility() const;
    // What deleting the entry means: a reinstall of dependencies only for a project's
    // artifact, nothing for the project's other entries (its sources), and a file
    // that does not come back for an installer or a large file.
    std::string recreationNote(const URL& location) const;
    // The scan's one activity snapshot, taken when the first item is judged; null
    // (the live checker) where the activity offers none.
    CleanupActivityChecking* activityChecker();

    CleanupService& m_service;
    const URL m_root;
    const ExclusionScope m_scope;
    const std::vector<ApplicationRecord>& m_applications;
    const std::stop_token m_stop;
    const CleanupScanMode m_mode;
    const CleanupCategory m_category;
    const std::shared_ptr<CleanupProgressReporter> m_reporter;
    // The current user, whose own entries alone may be offered; asked once per scan.
    const std::uint32_t m_userID;
    // What the last read of the rules read of the folders it holds, for the entry's
    // proof that follows it.
    const std::shared_ptr<PathSafety::LevelReadings> m_readings;
    // The scan's own reader of the rules: it may hold the data folder until the scan
    // is dropped, each read still proving it as a fresh read would.
    const ExclusionLoader m_rules;

    // The walk budget, alive while run() walks.
    CleanupTraversalBudget* m_budget = nullptr;
    std::deque<std::pair<URL, std::int64_t>> m_queue;
    CleanupDescriptor::Metadata m_rootMetadata;
    std::optional<CleanupRecipeContext> m_context;
    std::vector<CleanupCandidate> m_items;
    std::map<std::string, CleanupDescriptor::Snapshot> m_snapshots;
    std::map<std::string, CleanupRecipeContext> m_contexts;
    std::vector<URL> m_denied;
    std::optional<std::shared_ptr<CleanupActivityChecking>> m_checker;
    std::vector<ScanWarning> m_warnings;
    // What each offered remains of a stopped deletion was, when told.
    std::vector<std::optional<std::string>> m_offeredRemains;
    // The entry being judged, when its classification proved it such remains.
    std::optional<CleanupDescriptor::Remains> m_entryRemains;
    // The folder being walked, held from its proof until the next folder's, and the
    // location guard's folders spelled against it.
    std::optional<PathSafety::HeldChain> m_folder;
    std::vector<PathSafety::HeldChain::Spelling> m_guardFolders;
    // The rules' branches below the walked folder's chain, by the rule's path; at most
    // maximumRuleFolders descriptors in all, the rest read afresh.
    static constexpr std::size_t maximumRuleFolders = 64;
    // Keyed by the rule's URL text; rules in one folder share its descriptor.
    std::map<std::string, PathSafety::HeldChain::Branch> m_ruleBranches;
    std::size_t m_ruleFolders = 0;
    // The number of the current read of the rules (ExclusionStore::matches).
    std::uint64_t m_ruleRead = 0;

    // What stands for the proofs of the walked folder's chain, the rules' paths and the
    // location guard's folders between two changes; declared after the descriptors
    // the proofs read through, so that its own go first.
    HeldPathWatch m_watch;
    std::optional<HeldPathWatch::Path> m_folderWatch;
    std::optional<std::uint64_t> m_folderProvenIn;
    // By the rule's URL text.
    std::unordered_map<std::string, WatchedChain> m_ruleChains;
    std::vector<WatchedChain> m_guardChains;
    // Folders walked so far, from 1.
    std::uint64_t m_foldersWalked = 0;
};

} // namespace sorvel
