/*
 * Reads the removal history from the current folder and, when one is set, from the former folder,
 * merges the two by entry id, and rewrites the current file on append. Both load and append take
 * the mutex and go through loadLocked, which combines readHistory and mergeHistory. Since an
 * append writes back the merged list, entries found only in the former file are copied into the
 * current one along the way.
 */
#include <map>
#include <set>

#include <core/policy/FilePolicy.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <core/stores/HistoryStore.hpp>
#include <core/stores/StoreFiles.hpp>
#include <core/stores/StoreTexts.hpp>

namespace sorvel {

namespace {

FilePolicy currentUserPolicy() {
    return FilePolicy(ScanConfiguration::currentUser(), ProtectedApplicationAlias::standard());
}

// A missing file counts as an empty history. Parsing and the conversion of the records both run
// inside the decoding call, so that a DecodingError from either is told with the file's path.
std::vector<RemovalResult> readHistory(const FilePolicy& policy, const URL& folder) {
    const std::optional<std::string> bytes = StoreFiles::read(policy, folder, historyFileName);
    if (!bytes) {
        return {};
    }
    return StoreTexts::decoding(folder.appendingPathComponent(historyFileName).path(), [&] {
        return readHistoryDocument(StoreFiles::parse(*bytes, folder, historyFileName));
    });
}

} // namespace

std::vector<RemovalResult> readHistoryDocument(const Json& document) {
    return json::readArray<RemovalResult>(document);
}

std::vector<RemovalResult> mergeHistory(std::vector<RemovalResult> legacy,
                                        std::vector<RemovalResult> current) {
    // For example, legacy [A, B] and current [B1, C, B2], where B1 and B2 carry B's id, give order
    // A, B, C and currentOrder B, C. The result is A, B2, C: a current entry keeps the place of
    // its first appearance in the current file and the content of its last.
    std::vector<UUID> order;
    std::map<UUID, RemovalResult> byID;
    std::set<UUID> currentIDs;
    std::vector<UUID> currentOrder;
    const auto walk = [&](std::vector<RemovalResult>& entries, bool isCurrent) {
        for (RemovalResult& entry : entries) {
            // Copied before the entry is moved into the map below.
            const UUID id = entry.id;
            if (!byID.contains(id)) {
                order.push_back(id);
            }
            if (isCurrent && currentIDs.insert(id).second) {
                currentOrder.push_back(id);
            }
            byID.insert_or_assign(id, std::move(entry));
        }
    };
    walk(legacy, false);
    walk(current, true);

    std::vector<RemovalResult> merged;
    merged.reserve(byID.size());
    for (const UUID& id : order) {
        if (!currentIDs.contains(id)) {
            merged.push_back(std::move(byID.at(id)));
        }
    }
    for (const UUID& id : currentOrder) {
        merged.push_back(std::move(byID.at(id)));
    }
    return merged;
}

HistoryStore::HistoryStore() : HistoryStore(currentSorvelPlaces().storage()) {
}

HistoryStore::HistoryStore(const StoragePaths& storage)
    : HistoryStore(storage.directory(), storage.legacyDirectory()) {
}

HistoryStore::HistoryStore(URL directory, std::optional<URL> legacyDirectory)
    : m_directory(std::move(directory)), m_legacyDirectory(std::move(legacyDirectory)) {
}

// The folders are read before the configuration is moved from only because m_configuration is
// declared after them; members are initialised in declaration order.
HistoryStore::HistoryStore(ScanConfiguration configuration)
    : m_directory(configuration.storage.directory()),
      m_legacyDirectory(configuration.storage.legacyDirectory()), m_configuration(std::move(configuration)) {
}

FilePolicy HistoryStore::policy() const {
    return m_configuration ? FilePolicy(*m_configuration, ProtectedApplicationAlias::standard())
                           : currentUserPolicy();
}

// The unused lock parameter makes the caller show that it holds one; m_mutex must not be locked
// again here.
std::vector<RemovalResult> HistoryStore::loadLocked(const std::unique_lock<std::mutex>&,
                                                    const FilePolicy& policy) const {
    std::vector<RemovalResult> current = readHistory(policy, m_directory);
    std::vector<RemovalResult> legacy =
        m_legacyDirectory ? readHistory(policy, *m_legacyDirectory) : std::vector<RemovalResult>{};
    return mergeHistory(std::move(legacy), std::move(current));
}

std::vector<RemovalResult> HistoryStore::load() {
    const std::unique_lock lock(m_mutex);
    return loadLocked(lock, policy());
}

void HistoryStore::append(const RemovalResult& result) {
    const std::unique_lock lock(m_mutex);
    // The lock spans reading and writing, so no entry of a concurrent append is lost. A failed
    // read, check or encoding throws before the file is replaced.
    std::vector<RemovalResult> entries = loadLocked(lock, policy());
    entries.push_back(result);
    StoreFiles::prepareWrite(policy(), m_directory, historyFileName);
    Json document = Json::array();
    for (const RemovalResult& entry : entries) {
        document.push_back(entry);
    }
    StoreFiles::writeAtomically(m_directory, historyFileName, StoreFiles::encode(document));
}

} // namespace sorvel
