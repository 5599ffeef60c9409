#pragma once

// The removal history: one RemovalResult per uninstall or cleanup run, oldest first,
// in history.json of the data folder. The former product's history.json is read by
// every operation and never written, so that history recorded there is still shown.
//
// An actor: operations run one at a time, and an append reads and rewrites the file
// without another operation of the same store in between. Nothing is kept in memory.
// A file that cannot be read or parsed fails every load and every append, so the
// store never overwrites what it could not read.

#include <mutex>
#include <optional>
#include <vector>

#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/stores/RemovalHistoryStore.hpp>

namespace sorvel {

class FilePolicy;

class HistoryStore final : public RemovalHistoryStore {
public:
    // The current user's data folder and the former product's (currentSorvelPlaces()).
    // Touches nothing.
    HistoryStore();
    explicit HistoryStore(const StoragePaths& storage);
    HistoryStore(URL directory, std::optional<URL> legacyDirectory);
    // The folders of `configuration.storage`, whose file policy also judges the
    // files read there; the constructors above judge them by the logged-in user's.
    explicit HistoryStore(ScanConfiguration configuration);

    // Both files merged: entries found only in the former file first, then the
    // current file's; one entry per id, the last one seen.
    std::vector<RemovalResult> load() override;
    // Adds the result at the end, even when its id is already stored.
    void append(const RemovalResult& result) override;

    const URL& directory() const noexcept { return m_directory; }
    const std::optional<URL>& legacyDirectory() const noexcept { return m_legacyDirectory; }

private:
    std::vector<RemovalResult> loadLocked(const std::unique_lock<std::mutex>& lock,
                                          const FilePolicy& policy) const;

    FilePolicy policy() const;

    const URL m_directory;
    const std::optional<URL> m_legacyDirectory;
    const std::optional<ScanConfiguration> m_configuration;
    std::mutex m_mutex;
};

inline constexpr std::string_view historyFileName = "history.json";

// The entries of one history file's document. Throws DecodingError.
std::vector<RemovalResult> readHistoryDocument(const Json& document);

// The merge of the two files, apart from reading them.
std::vector<RemovalResult> mergeHistory(std::vector<RemovalResult> legacy,
                                        std::vector<RemovalResult> current);

} // namespace sorvel
