#pragma once

// The user's exclusion rules, kept in "exclusions.json" in the data folder.
//
// The file is read with the discipline of cleanup items: reached from "/" without
// links, a regular file of the user with one link, at most 1,000,000 bytes and
// 10,000 rules, ids unique, every rule valid. It is written through a private
// temporary file, flushed, renamed over the old one, and the folder flushed after
// the rename, so that a reader sees the old or the new list and a crash keeps
// the new one. Nothing is cached: every load and every instance match reads the
// file afresh. A held read (load with a FolderHold) keeps the folders down to the
// data folder, and the file, open between its reads and proves each again by its name
// instead of opening it again from "/"; the file's bytes are read at every read. Where
// the kernel can watch them (platform::ChangeWatch), what the hold holds is also
// watched: while the watch tells no change since a read that proved them all under
// it, a read proves "/" and reads the file's bytes, one read each, and any change
// makes it the full read again.
//
// A file that exists but cannot be loaded is never replaced: save fails with the
// load's error and the file stays for the user to inspect, rather than the rules
// it holds being silently dropped.
//
// Errors name the file by its path and what was found or the cause, in the words
// of the other stores (StoreTexts): CoreError::unsafe for what a load finds ("Файл
// «…/exclusions.json» является символической ссылкой", "… больше 1 000 000 байт",
// "… повреждён: у двух правил один идентификатор") and for a read or a write that
// fails ("Файл «…» не записан: файловая система только для чтения", "… не записан:
// недостаточно места на диске" whichever step found no room), the JSON
// DecodingError told with the file ("Файл «…» повреждён: ожидался объект"),
// CoreError::invalidSelection for a list save refuses, and the path errors of
// PathSafety and the descriptor layer for the folders above the file.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/URL.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/stores/ExclusionRule.hpp>
#include <core/stores/WorkspaceExclusionMatching.hpp>

namespace sorvel {

class ExclusionStore final : public WorkspaceExclusionMatching {
public:
    static constexpr std::size_t maximumFileBytes = 1'000'000;
    static constexpr std::size_t maximumRules = 10'000;

    // A store over exclusions.json in the data folder; nothing is touched. The
    // first form takes the macOS-shaped data folder below a Library folder.
    explicit ExclusionStore(const URL& libraryURL);
    explicit ExclusionStore(const StoragePaths& storage);

    const URL& fileURL() const noexcept { return m_fileURL; }

    // The rules in file order; an absent file or folder gives none.
    std::vector<ExclusionRule> load();

    // What a held read keeps between its reads, open, with what each showed: "/", the
    // folders down to the data folder (or to its deepest existing ancestor), the file.
    struct FolderHold;
    // load(), with the same results, errors and moments, the folders taken from `hold`
    // while each is still the entry its name designates in the folder above, unchanged
    // in owner, group, mode, flags and change time, and the system aliases spell the
    // same: one read of each name instead of opening it again. The file read last is
    // read again from its start while its name shows the same entry,
    // else opened afresh; its checks unchanged, its user asked once per hold. The same
    // bytes give the same rules without a second decoding. The first read and any that
    // differs are load() itself, from "/", holding what it opened; none once `hold` is dropped.
    // `readings`, when given, is emptied and then receives what each held folder's name
    // showed in the held folder above ("/" first) at this read, for a proof of another
    // path through the same folders at the same moment (PathSafety::LevelReadings).
    std::vector<ExclusionRule> load(std::shared_ptr<FolderHold>& hold,
                                    PathSafety::LevelReadings* readings = nullptr);
    // Whether the next read through `hold` may stand on the kernel's watch over what it
    // holds (its last read proved everything under the watch): for tests and
    // measurements, which must know that what they time or change is read that way;
    // not while another thread reads through the hold.
    static bool standsOnWatch(const std::shared_ptr<FolderHold>& hold) noexcept;
    // The rules of a file's text, with the list's own rules (unique ids, every rule
    // valid, at most maximumRules). Throws DecodingError or CoreError::unsafe, in
    // words that name no file.
    static std::vector<ExclusionRule> decode(std::string_view bytes);

    // Replaces the file with `rules`.
    void save(const std::vector<ExclusionRule>& rules);

    // Whether a rule of the current file covers the URL in either direction.
    bool matches(const URL& url, ExclusionScope scope) override;

    // Whether an enabled rule of scope `all` or `scope` covers the URL: the URL is
    // the rule's path or lies below it, or (unless ancestorsOnly) it is the rule's
    // path or one of its existing ancestors. The first matching rule ends the search;
    // with no applicable rule the file system is not touched.
    static bool matches(const URL& url, ExclusionScope scope, const std::vector<ExclusionRule>& rules,
                        bool ancestorsOnly);
    // The same test over chains the caller reads: `item` gives the URL's chain, asked
    // only once an applicable rule is met, and `rule` the chain of a rule's path,
    // missing components allowed, each used before the next rule's is asked.
    static bool matches(ExclusionScope scope, const std::vector<ExclusionRule>& rules, bool ancestorsOnly,
                        const std::function<const PathSafety::Chain&()>& item,
                        const std::function<const PathSafety::Chain&(const URL&)>& rule);

private:
    std::vector<ExclusionRule> loadLocked(const std::unique_lock<std::mutex>& lock) const;
    // loadLocked(), keeping what its walk opened in `hold`.
    std::vector<ExclusionRule> walkLocked(const std::unique_lock<std::mutex>& lock, FolderHold& hold) const;

    const URL m_fileURL;
    // The file's path as its texts name it, spelled once.
    const std::string m_filePath;
    // The data folder, the file's parent.
    const URL m_folderURL;
    std::mutex m_mutex;
};

} // namespace sorvel
