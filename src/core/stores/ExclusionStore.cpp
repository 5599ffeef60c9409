#include <array>
#include <cerrno>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/model/CoreError.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <core/stores/StoreFiles.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

constexpr const char* fileName = "exclusions.json";
constexpr std::string_view temporaryPrefix = ".exclusions-";

[[noreturn]] void fail(const char* message) {
    throw CoreError::unsafe(message);
}

bool acceptable(const std::vector<ExclusionRule>& rules) {
    if (rules.size() > ExclusionStore::maximumRules) {
        return false;
    }
    std::unordered_set<UUID> ids;
    for (const auto& rule : rules) {
        if (!ids.insert(rule.id()).second || !rule.isValid()) {
            return false;
        }
    }
    return true;
}

// The temporary file's name goes from its folder on every path: after a rename it
// is already gone and the removal does nothing.
class TemporaryName {
public:
    TemporaryName(const UniqueFd& folder, std::string name) : m_folder(folder), m_name(std::move(name)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        try {
            platform::unlinkAt(m_folder.get(), m_name, 0);
        } catch (const platform::SystemCallError&) {
            // ENOENT after the rename is the normal case; nothing else can be done here.
        }
    }
    const std::string& name() const noexcept { return m_name; }

private:
    const UniqueFd& m_folder;
    std::string m_name;
};

void writeAll(const UniqueFd& file, const std::string& bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        std::size_t written = 0;
        try {
            written = platform::writeSome(file.get(), std::span(bytes).subspan(offset));
        } catch (const platform::SystemCallError&) {
            fail("Не удалось записать исключения");
        }
        if (written == 0) {
            fail("Не удалось записать исключения");
        }
        offset += written;
    }
}

} // namespace

ExclusionStore::ExclusionStore(const URL& libraryURL) : ExclusionStore(StoragePaths(libraryURL)) {
}

ExclusionStore::ExclusionStore(const StoragePaths& storage)
    : m_fileURL(storage.directory().appendingPathComponent(fileName)) {
}

std::vector<ExclusionRule> ExclusionStore::load() {
    std::unique_lock lock(m_mutex);
    return loadLocked(lock);
}

std::vector<ExclusionRule> ExclusionStore::loadLocked(const std::unique_lock<std::mutex>& /*lock*/) const {
    const auto parent = CleanupDescriptor::openParent(m_fileURL, true);
    if (!parent) {
        return {};
    }
    UniqueFd file;
    try {
        file = platform::openAt(*parent, fileName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    } catch (const platform::SystemCallError& error) {
        if (error.code() == ENOENT) {
            return {};
        }
        fail("Хранилище исключений недоступно");
    }
    std::optional<CleanupDescriptor::Metadata> metadata;
    try {
        metadata = CleanupDescriptor::info(file);
    } catch (const CoreError&) {
        // Reported below as an unexaminable file.
    }
    if (!metadata || !metadata->isRegularFile() || metadata->uid != ::getuid() || metadata->links != 1 ||
        metadata->size < 0 || static_cast<std::uint64_t>(metadata->size) > maximumFileBytes) {
        fail("Небезопасное хранилище исключений");
    }
    std::string bytes;
    try {
        bytes = platform::readUpTo(file.get(), maximumFileBytes);
    } catch (const platform::SystemCallError&) {
        fail("Не удалось прочитать исключения");
    }
    if (bytes.size() > maximumFileBytes) {
        fail("Слишком большое хранилище исключений");
    }
    return decode(bytes);
}

std::vector<ExclusionRule> ExclusionStore::decode(std::string_view bytes) {
    auto rules = json::readArray<ExclusionRule>(json::parse(bytes));
    if (!acceptable(rules)) {
        fail("Хранилище исключений повреждено");
    }
    return rules;
}

void ExclusionStore::save(const std::vector<ExclusionRule>& rules) {
    std::unique_lock lock(m_mutex);
    if (!acceptable(rules)) {
        throw CoreError::invalidSelection();
    }
    // The rules of a file that cannot be read are still the user's; replacing it
    // would drop them unseen.
    (void)loadLocked(lock);

    const UniqueFd folder = CleanupDescriptor::createDirectory(m_fileURL.deletingLastPathComponent());
    try {
        StoreFiles::removeStaleTemporaries(folder, temporaryPrefix, "");
    } catch (const platform::SystemCallError&) {
        fail("Не удалось сохранить исключения");
    }
    const TemporaryName temporary(folder, std::string(temporaryPrefix) + UUID::random().string());
    UniqueFd file;
    try {
        file = platform::openAt(folder, temporary.name(), O_WRONLY | O_NOFOLLOW | O_CREAT | O_EXCL,
                                S_IRUSR | S_IWUSR);
    } catch (const platform::SystemCallError&) {
        fail("Не удалось сохранить исключения");
    }
    const std::string encoded = json::serialize(Json(rules));
    if (encoded.size() > maximumFileBytes) {
        throw CoreError::invalidSelection();
    }
    writeAll(file, encoded);
    try {
        platform::synchronize(file.get());
        platform::renameAt(folder.get(), temporary.name(), folder.get(), fileName);
        // Without this the rename may still be lost in a crash, and the old list
        // come back.
        platform::synchronize(folder.get());
    } catch (const platform::SystemCallError&) {
        fail("Не удалось завершить запись исключений");
    }
    file.reset();
}

bool ExclusionStore::matches(const URL& url, ExclusionScope scope) {
    std::unique_lock lock(m_mutex);
    return matches(url, scope, loadLocked(lock), false);
}

bool ExclusionStore::matches(const URL& url, ExclusionScope scope, const std::vector<ExclusionRule>& rules,
                             bool ancestorsOnly) {
    std::optional<PathSafety::Chain> item;
    return matches(
        scope, rules, ancestorsOnly,
        [&]() -> const PathSafety::Chain& {
            if (!item) {
                item = PathSafety::chain(url, false);
            }
            return *item;
        },
        [](const URL& path) { return PathSafety::chain(path, true); });
}

bool ExclusionStore::matches(ExclusionScope scope, const std::vector<ExclusionRule>& rules,
                             bool ancestorsOnly, const std::function<const PathSafety::Chain&()>& item,
                             const std::function<PathSafety::Chain(const URL&)>& rule) {
    for (const auto& candidate : rules) {
        if (!candidate.isEnabled || (candidate.scope != ExclusionScope::all && candidate.scope != scope)) {
            continue;
        }
        // The item's chain first, as its errors come before any rule's.
        const PathSafety::Chain& itemChain = item();
        const PathSafety::Chain ruleChain = rule(candidate.url());
        const bool covered = ancestorsOnly ? PathSafety::contains(itemChain, ruleChain)
                                           : PathSafety::overlaps(itemChain, ruleChain);
        if (covered) {
            return true;
        }
    }
    return false;
}

} // namespace sorvel
