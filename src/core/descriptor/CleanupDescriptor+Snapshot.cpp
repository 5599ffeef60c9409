#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/descriptor/CleanupDescriptor+Snapshot.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/FileSystemRoot.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <core/recipes/CleanupDenoProtection.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::CleanupDescriptor {

namespace {

namespace flags = platform::fileflags;

constexpr std::size_t snapshotChunkSize = 65'536;
constexpr std::size_t longestItemPath = 1023;

constexpr std::string_view sharedSpecialOrForeign = "Общие, специальные и чужие файлы защищены";
constexpr std::string_view movedWhileRead = "Файл перемещён во время чтения";

[[noreturn]] void throwUnsafeSnapshot(std::string_view message) {
    throw CoreError::unsafe(std::string(message));
}

[[noreturn]] void throwLimit() {
    throw CleanupDecisionError(CleanupDecisionReason::enumerationLimit,
                               std::string(texts::traversalLimitExceeded));
}

bool anyWriteBit(const Metadata& metadata) noexcept {
    return (metadata.mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::uint64_t nonNegative(std::int64_t size) noexcept {
    return size < 0 ? 0 : static_cast<std::uint64_t>(size);
}

Date dateOf(std::int64_t seconds, std::int64_t nanoseconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(seconds) +
                                                           std::chrono::nanoseconds(nanoseconds)));
}

FileIdentity identityOf(const Metadata& metadata) {
    return FileIdentity{metadata.device, metadata.inode,
                        metadata.isDirectory() ? FileKind::directory : FileKind::file};
}

// "." and ".." are resolved by the kernel, not by the tests that judge the path by its
// text: "<root>/a/../../other" passes as lying in the recipe and then reads "other".
bool hasDotComponent(const URL& url) {
    const auto components = url.pathComponents();
    return std::ranges::any_of(components,
                               [](const std::string& name) { return name == "." || name == ".."; });
}

std::string joinedPath(const std::vector<std::string>& names, std::size_t count) {
    std::string path;
    for (std::size_t index = 0; index < count; ++index) {
        path += "/" + names[index];
    }
    return path.empty() ? std::string("/") : path;
}

// Run before the tree is opened and again after it was read.
void validateDenoDirectory(const URL& url, const URL& logicalURL, const CleanupConfiguration& configuration,
                           const CleanupRecipeContext* context) {
    CleanupDenoProtection::validate(logicalURL, url, configuration,
                                    context != nullptr && context->genericCache());
}

void validateProvenanceOf(const URL& url, const URL& logicalURL, const CleanupRecipeContext* context) {
    if (context == nullptr) {
        return;
    }
    const URL& physicalRoot = logicalURL.path() == context->root.path() ? url : context->root;
    validateProvenance(*context, physicalRoot, logicalURL, url);
}

// A node's URL, made the first time something asks for it: a refusal, the content
// hook, progress or a recipe rule. Most files of a large tree need none.
class NodeURL {
public:
    NodeURL(const URL& base, const std::string& rel) : m_base(base), m_rel(rel) {}
    NodeURL(const NodeURL&) = delete;
    NodeURL& operator=(const NodeURL&) = delete;

    const URL& get() const {
        if (m_rel.empty()) {
            return m_base;
        }
        if (!m_url) {
            m_url = m_base.appendingPathComponent(m_rel);
        }
        return *m_url;
    }

private:
    const URL& m_base;
    const std::string& m_rel;
    mutable std::optional<URL> m_url;
};

class SnapshotWalk {
public:
    SnapshotWalk(const URL& url, const URL& logicalURL, const CleanupConfiguration& configuration,
                 const CleanupRecipeContext* context, ContentPolicy policy, CleanupTraversalBudget* budget,
                 std::int64_t depthOffset, const ContentBoundary& contentBoundary, const CleanupClock& clock,
                 std::stop_token stop)
        : m_url(url), m_logicalURL(logicalURL), m_configuration(configuration), m_context(context),
          m_policy(policy), m_budget(budget), m_depthOffset(depthOffset), m_contentBoundary(contentBoundary),
          m_clock(clock), m_stop(std::move(stop)), m_user(::getuid()) {}

    Snapshot run();

private:
    void checkpoint() const {
        if (m_budget != nullptr) {
            m_budget->checkpoint();
        }
    }
    void checkCancellation() const {
        if (m_stop.stop_requested()) {
            throw CancellationError();
        }
    }
    bool deadlinePassed() const { return m_clock() >= m_deadline; }

    void checkPathRules() const;
    void openChain();
    bool holdsHome(const URL& folder) const;
    void checkChain() const;
    void checkParent() const;
    void entryRules(const Metadata& metadata, const NodeURL& logical, bool isItem) const;
    void visit(const UniqueFd& fd, const std::string& rel, std::int64_t depth, const Metadata& expected,
               const NodeURL& logical, const NodeURL& physical);
    std::optional<Sha256::Digest> recordFileContents(const UniqueFd& fd, const Metadata& metadata,
                                                     const NodeURL& physical);
    void addToSize(std::uint64_t bytes);
    void visitFolder(const UniqueFd& fd, const std::string& rel, std::int64_t depth, const Metadata& metadata,
                     const NodeURL& logical, const NodeURL& physical);
    void recordLink(const UniqueFd& folder, const std::string& name, const std::string& childRel,
                    std::int64_t depth, const Metadata& named, const NodeURL& logical);
    void callContentBoundary(const NodeURL& physical) const;

    const URL& m_url;
    const URL& m_logicalURL;
    const CleanupConfiguration& m_configuration;
    const CleanupRecipeContext* const m_context;
    const ContentPolicy m_policy;
    CleanupTraversalBudget* const m_budget;
    const std::int64_t m_depthOffset;
    const ContentBoundary& m_contentBoundary;
    const CleanupClock& m_clock;
    const std::stop_token m_stop;
    const uid_t m_user;

    // "/" first, then every folder down to the item's parent.
    std::vector<UniqueFd> m_chain;
    std::vector<Metadata> m_chainMetadata;
    std::vector<std::string> m_walk;
    AncestorIdentities m_ancestors;
    AncestorMetadata m_ancestorMetadata;

    Metadata m_item;
    CleanupInstant m_deadline;
    NodeMap::Builder m_nodes;
    std::uint64_t m_size = 0;
};

void SnapshotWalk::checkPathRules() const {
    if (m_context != nullptr) {
        m_context->validateRecipe(m_configuration);
    }
    validateDenoDirectory(m_url, m_logicalURL, m_configuration, m_context);
    if (m_context != nullptr && !CleanupRecipes::liesAtOrBelow(m_logicalURL, m_context->root)) {
        throwUnsafeSnapshot("Объект вне подтверждённого рецепта");
    }
    if (m_context != nullptr && m_context->requiresBareRepository) {
        const std::string path = m_logicalURL.path();
        const std::string rootPath = m_context->root.path();
        const auto& markers = CleanupRecipes::normalizedBareRepositoryMarkerNames();
        if (path != rootPath && m_logicalURL.deletingLastPathComponent().path() == rootPath &&
            markers.contains(unicode::lowercased(m_logicalURL.lastPathComponent()))) {
            throw CleanupDecisionError(CleanupDecisionReason::sensitiveData,
                                       "Маркеры происхождения репозитория сохраняются");
        }
    }
    validateProvenanceOf(m_url, m_logicalURL, m_context);
    bool sensitivePath = false;
    if (m_context == nullptr) {
        for (const auto& component : m_logicalURL.pathComponents()) {
            sensitivePath = sensitivePath || sensitive(component);
        }
    } else {
        sensitivePath = m_context->sensitivePath(m_logicalURL);
    }
    if (sensitivePath) {
        throw CleanupDecisionError(CleanupDecisionReason::sensitiveData, "Путь содержит защищённые данные");
    }
    const std::string path = m_url.path();
    if (!m_url.isFileURL() || path == "/" || path.size() > longestItemPath || hasDotComponent(m_url) ||
        hasDotComponent(m_logicalURL)) {
        throwUnsafeSnapshot(texts::fileChanged);
    }
    // A name that is not UTF-8 cannot be shown as it is, so it never becomes a
    // candidate: both spellings of the item must be text.
    requireUTF8Path(m_url);
    requireUTF8Path(m_logicalURL);
}

void SnapshotWalk::openChain() {
    try {
        m_chain.push_back(FileSystemRoot::system().open(folderFlags));
    } catch (const platform::SystemCallError& error) {
        throwErrno(error.code(), m_url);
    }
    const Metadata rootMetadata = info(m_chain.front());
    m_ancestors["/"] = identityOf(rootMetadata);
    m_ancestorMetadata["/"] = rootMetadata;
    m_chainMetadata.push_back(rootMetadata);
    URL current = URL::fileURL("/");
    const URL parentURL = m_url.deletingLastPathComponent();
    m_walk = nativePath(parentURL, m_chain.front().get());
    for (const auto& name : m_walk) {
        checkpoint();
        checkCancellation();
        try {
            m_chain.push_back(platform::openAt(m_chain.back(), name, folderFlags));
        } catch (const platform::SystemCallError& error) {
            throwErrno(error.code(), parentURL);
        }
        current = current.appendingPathComponent(name, true);
        const Metadata metadata = info(m_chain.back());
        m_chainMetadata.push_back(metadata);
        if (m_context != nullptr) {
            // The folders that hold the home folder are the system's ("/home" is
            // root's, often another file system): a privacy test there would refuse
            // every item. They are pinned and checked again like every ancestor.
            if (!holdsHome(current)) {
                m_context->validateAncestor(current, m_configuration.libraryURL(), metadata);
            }
            if (current.path() == m_context->root.path() &&
                !sameMetadata(metadata, m_context->rootMetadata)) {
                throwUnsafeSnapshot("Корень рецепта изменился");
            }
        }
        m_ancestors[current.path()] = identityOf(metadata);
        m_ancestorMetadata[current.path()] = metadata;
    }
}

bool SnapshotWalk::holdsHome(const URL& folder) const {
    const URL& home = m_configuration.homeURL();
    return folder.path() != home.path() && CleanupRecipes::liesAtOrBelow(home, folder);
}

void SnapshotWalk::checkChain() const {
    checkpoint();
    checkCancellation();
    const UniqueFd& root = m_chain.front();
    if (nativePath(m_url.deletingLastPathComponent(), root.get()) != m_walk ||
        !sameMetadata(info(root), m_chainMetadata.front())) {
        throwUnsafeSnapshot("Корень пути изменился");
    }
    for (std::size_t index = 0; index < m_walk.size(); ++index) {
        checkpoint();
        checkCancellation();
        Metadata named;
        try {
            named = Metadata::from(platform::statusAt(m_chain[index], m_walk[index]));
        } catch (const platform::SystemCallError& error) {
            throwErrno(error.code(), URL::fileURL(joinedPath(m_walk, index + 1), true));
        }
        if (!sameMetadata(named, m_chainMetadata[index + 1])) {
            throwUnsafeSnapshot("Родительская папка изменилась");
        }
    }
}

void SnapshotWalk::checkParent() const {
    const Metadata parent = info(m_chain.back());
    const auto ownerOnly = S_IWUSR | S_IXUSR;
    constexpr std::string_view refused = "Родительская папка общая, недоступна или изменилась";
    if (parent.uid != m_user || (parent.mode & ownerOnly) != ownerOnly ||
        (parent.flags & flags::immutableSet) != 0) {
        throwUnsafeSnapshot(refused);
    }
    if (const std::optional<std::string> refusal = sharedWriteRefusal(parent, refused)) {
        throwUnsafeSnapshot(*refusal);
    }
}

// The admission tests of every file and folder the snapshot records; the first
// failing test decides.
void SnapshotWalk::entryRules(const Metadata& metadata, const NodeURL& logical, bool isItem) const {
    if ((metadata.flags & flags::UF_DATAVAULT) != 0) {
        throwUnsafeSnapshot("Системное хранилище защищено");
    }
    if ((metadata.flags & flags::undeletableSet) != 0) {
        throwUnsafeSnapshot("Флаги файловой системы запрещают удаление объекта");
    }
    // The device and the mount: a bind mount inside the item keeps the device number.
    if (metadata.uid != m_user || !metadata.sameMount(m_item)) {
        throwUnsafeSnapshot(sharedSpecialOrForeign);
    }
    const bool needsWriteBit = m_policy == ContentPolicy::hashContents || metadata.isDirectory();
    if (needsWriteBit && !anyWriteBit(metadata)) {
        throwUnsafeSnapshot(sharedSpecialOrForeign);
    }
    if (const std::optional<std::string> refusal = sharedWriteRefusal(metadata, sharedSpecialOrForeign)) {
        throwUnsafeSnapshot(*refusal);
    }
    if (!metadata.isRegularFile() && !metadata.isDirectory()) {
        throwUnsafeSnapshot(sharedSpecialOrForeign);
    }
    if (metadata.isDirectory() && (metadata.mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR)) {
        throwUnsafeSnapshot("Каталог недоступен для безопасного удаления");
    }
    if (m_context != nullptr) {
        if (!m_context->onBoundary(metadata)) {
            throw CleanupDecisionError(CleanupDecisionReason::unsafeFilesystem,
                                       "Переход на другое устройство защищён");
        }
        m_context->validateSensitiveException(logical.get(), metadata);
        if (isItem && m_logicalURL.path() == m_context->root.path() &&
            !sameMetadata(metadata, m_context->rootMetadata)) {
            throwUnsafeSnapshot("Корень рецепта изменился");
        }
    }
    if (!metadata.isDirectory() && metadata.links != 1) {
        throw CleanupDecisionError(CleanupDecisionReason::unsafeFilesystem,
                                   std::string(texts::hardLinksProtected),
                                   CleanupMetadataProtection::hardLink(logical.get()));
    }
}

void SnapshotWalk::callContentBoundary(const NodeURL& physical) const {
    if (!m_contentBoundary) {
        return;
    }
    const URL& physicalURL = physical.get();
    try {
        m_contentBoundary(physicalURL);
    } catch (const std::exception& error) {
        // A refused access is reported as such, for the node or the URL the hook names,
        // so that the service can ask for file access; anything else passes unchanged.
        if (const auto refused = CleanupAccessError::path(error, physicalURL)) {
            throw CleanupAccessError(*refused, EACCES);
        }
        throw;
    }
}

void SnapshotWalk::addToSize(std::uint64_t bytes) {
    if (m_size > std::numeric_limits<std::uint64_t>::max() - bytes) {
        throwUnsafeSnapshot(texts::fileChanged);
    }
    m_size += bytes;
}

std::optional<Sha256::Digest> SnapshotWalk::recordFileContents(const UniqueFd& fd, const Metadata& metadata,
                                                               const NodeURL& physical) {
    if (m_policy == ContentPolicy::metadataOnly) {
        addToSize(nonNegative(metadata.size));
        return std::nullopt;
    }
    // One buffer per file; cancellation and the snapshot's own deadline are checked
    // between reads, so that a very large file cannot hold the walk past its bound. The
    // caller's budget decides whether its deadline covers this reading too.
    std::vector<char> buffer(snapshotChunkSize, 0);
    Sha256 hash;
    std::uint64_t count = 0;
    const CleanupTraversalBudget::ContentRead reading(m_budget);
    for (;;) {
        checkpoint();
        checkCancellation();
        if (deadlinePassed()) {
            throwUnsafeSnapshot("Превышен лимит чтения");
        }
        std::size_t read = 0;
        try {
            read = platform::readSome(fd.get(), buffer);
        } catch (const platform::SystemCallError& error) {
            throwErrno(error.code(), physical.get());
        }
        if (read == 0) {
            break;
        }
        count += read;
        hash.update(std::span<const char>(buffer.data(), read));
    }
    if (count != nonNegative(metadata.size)) {
        throwUnsafeSnapshot(texts::fileChanged);
    }
    addToSize(count);
    return hash.finish();
}

void SnapshotWalk::recordLink(const UniqueFd& folder, const std::string& name, const std::string& childRel,
                              std::int64_t depth, const Metadata& named, const NodeURL& logical) {
    const bool permitted = recordsLinks(m_policy, m_context) && named.uid == m_user &&
                           named.sameMount(m_item) && named.links == 1;
    if (!permitted) {
        throwUnsafeSnapshot("Символическая ссылка защищена");
    }
    if (m_budget != nullptr) {
        m_budget->report(logical.get());
        m_budget->consume(depth + m_depthOffset + 1, m_configuration.maxDepth());
    }
    if (std::cmp_greater_equal(m_nodes.size(), m_configuration.maxEnumerationCount())) {
        throwLimit();
    }
    std::string target = linkTarget(folder, name);
    try {
        if (Metadata::from(platform::statusAt(folder, name)) != named) {
            throwUnsafeSnapshot(texts::fileChanged);
        }
    } catch (const platform::SystemCallError&) {
        throwUnsafeSnapshot(texts::fileChanged);
    }
    m_nodes.append(childRel, named, std::nullopt, {}, target);
}

void SnapshotWalk::visitFolder(const UniqueFd& fd, const std::string& rel, std::int64_t depth,
                               const Metadata& metadata, const NodeURL& logical, const NodeURL& physical) {
    // A folder's URLs are made at once: the listing names its folder in its refusals.
    const URL& physicalURL = physical.get();
    const Heartbeat heartbeat = [this] {
        checkpoint();
    };
    const auto list = [&] {
        return names(fd.get(), m_configuration.maxEnumerationCount(), physicalURL, nullptr, heartbeat,
                     m_stop);
    };
    std::vector<std::string> entries = list();
    // Every name is screened before any entry is examined. Below a dependency
    // artifact the names are packages' and their files', never the user's: only the
    // substrings of the test are left out there.
    const bool dependencies = m_context != nullptr && m_context->dependencyArtifact;
    for (const auto& name : entries) {
        if (dependencies ? !sensitiveInDependencies(name) : !sensitive(name)) {
            continue;
        }
        const URL entryURL = logical.get().appendingPathComponent(name);
        const bool tolerated = m_context != nullptr && sensitive(entryURL.lastPathComponent()) &&
                               m_context->permitsKnownSensitive(entryURL);
        if (!tolerated) {
            throw CleanupDecisionError(CleanupDecisionReason::sensitiveData,
                                       "Папка содержит защищённые данные");
        }
    }
    // Recorded at once, so that the folder counts toward the node limit while its
    // entries are visited. What is recorded is final: the closing listing and the
    // closing read of the folder's metadata must equal it.
    m_nodes.append(rel, metadata, std::nullopt, entries, std::nullopt);
    for (const auto& name : entries) {
        const std::string childRel = rel.empty() ? name : rel + "/" + name;
        const NodeURL childLogical(m_logicalURL, childRel);
        const NodeURL childPhysical(m_url, childRel);
        Metadata named;
        try {
            named = Metadata::from(platform::statusAt(fd, name));
        } catch (const platform::SystemCallError& error) {
            throwErrno(error.code(), childPhysical.get());
        }
        if (m_context != nullptr) {
            m_context->validateSensitiveException(childLogical.get(), named);
        }
        if (named.isSymbolicLink()) {
            recordLink(fd, name, childRel, depth, named, childLogical);
            continue;
        }
        entryRules(named, childLogical, false);
        UniqueFd child;
        try {
            child = platform::openAt(fd, name, leafFlags);
        } catch (const platform::SystemCallError& error) {
            throwErrno(error.code(), childPhysical.get());
        }
        visit(child, childRel, depth + 1, named, childLogical, childPhysical);
        try {
            if (Metadata::from(platform::statusAt(fd, name)) != named) {
                throwUnsafeSnapshot(movedWhileRead);
            }
        } catch (const platform::SystemCallError&) {
            throwUnsafeSnapshot(movedWhileRead);
        }
    }
    if (list() != entries) {
        throwUnsafeSnapshot(texts::fileChanged);
    }
}

void SnapshotWalk::visit(const UniqueFd& fd, const std::string& rel, std::int64_t depth,
                         const Metadata& expected, const NodeURL& logical, const NodeURL& physical) {
    const std::int64_t effectiveDepth = depth + m_depthOffset;
    if (m_budget != nullptr) {
        m_budget->report(logical.get());
        m_budget->consume(effectiveDepth, m_configuration.maxDepth());
    }
    checkCancellation();
    if (deadlinePassed() || effectiveDepth > m_configuration.maxDepth() ||
        std::cmp_greater_equal(m_nodes.size(), m_configuration.maxEnumerationCount())) {
        throwLimit();
    }
    const Metadata metadata = info(fd);
    entryRules(metadata, logical, rel.empty());
    if (metadata != expected) {
        throwUnsafeSnapshot("Файл изменился перед чтением");
    }
    callContentBoundary(physical);
    checkpoint();
    if (metadata.isRegularFile()) {
        const std::optional<Sha256::Digest> digest = recordFileContents(fd, metadata, physical);
        // Unread, and with no hook between, the file is proven by the look just taken and
        // by its name's closing read; a second look now would prove nothing more.
        const bool unread = m_policy == ContentPolicy::metadataOnly && !m_contentBoundary;
        if (!unread && info(fd) != metadata) {
            throwUnsafeSnapshot(texts::fileChanged);
        }
        m_nodes.append(rel, metadata, digest, {}, std::nullopt);
        return;
    }
    visitFolder(fd, rel, depth, metadata, logical, physical);
    if (info(fd) != metadata) {
        throwUnsafeSnapshot(texts::fileChanged);
    }
}

Snapshot SnapshotWalk::run() {
    checkPathRules();
    openChain();
    checkChain();
    checkParent();
    const UniqueFd& parent = m_chain.back();
    const std::string name = m_url.lastPathComponent();
    try {
        m_item = Metadata::from(platform::statusAt(parent, name));
    } catch (const platform::SystemCallError& error) {
        throwErrno(error.code(), m_url);
    }
    const std::string itemRel;
    const NodeURL itemLogical(m_logicalURL, itemRel);
    const NodeURL itemPhysical(m_url, itemRel);
    entryRules(m_item, itemLogical, true);
    UniqueFd item;
    try {
        item = platform::openAt(parent, name, leafFlags);
    } catch (const platform::SystemCallError& error) {
        throwErrno(error.code(), m_url);
    }
    m_deadline = m_clock() + snapshotWalkDuration;
    visit(item, itemRel, 0, m_item, itemLogical, itemPhysical);
    try {
        if (Metadata::from(platform::statusAt(parent, name)) != m_item) {
            throwUnsafeSnapshot(movedWhileRead);
        }
    } catch (const platform::SystemCallError&) {
        throwUnsafeSnapshot(movedWhileRead);
    }
    validateDenoDirectory(m_url, m_logicalURL, m_configuration, m_context);
    validateProvenanceOf(m_url, m_logicalURL, m_context);
    checkChain();
    checkpoint();
    return Snapshot{m_policy,
                    std::move(m_nodes).finish(),
                    std::move(m_ancestors),
                    std::move(m_ancestorMetadata),
                    m_size,
                    dateOf(m_item.modifiedSeconds, m_item.modifiedNanoseconds)};
}

} // namespace

bool recordsLinks(ContentPolicy policy, const CleanupRecipeContext* context) noexcept {
    return context != nullptr && context->allowsSymlinkEntries &&
           (policy == ContentPolicy::metadataOnly || context->dependencyArtifact);
}

bool sameMetadata(const Metadata& left, const Metadata& right) noexcept {
    return left.sameMount(right) && left.inode == right.inode && left.uid == right.uid &&
           left.gid == right.gid && left.mode == right.mode && left.extendedACL == right.extendedACL &&
           left.flags == right.flags;
}

bool Metadata::equalsAfterRename(const Metadata& other) const noexcept {
    return sameMount(other) && inode == other.inode && uid == other.uid && gid == other.gid &&
           mode == other.mode && extendedACL == other.extendedACL && links == other.links &&
           flags == other.flags && size == other.size && modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds;
}

bool Snapshot::matches(const Snapshot& other) const {
    if (policy != other.policy || nodes != other.nodes || ancestors != other.ancestors ||
        ancestorMetadata.size() != other.ancestorMetadata.size()) {
        return false;
    }
    for (const auto& [key, metadata] : ancestorMetadata) {
        const auto found = other.ancestorMetadata.find(key);
        if (found == other.ancestorMetadata.end() || !sameMetadata(metadata, found->second)) {
            return false;
        }
    }
    return true;
}

Snapshot snapshot(const URL& url, const CleanupConfiguration& configuration,
                  const CleanupRecipeContext* context, ContentPolicy policy, CleanupTraversalBudget* budget,
                  std::int64_t depthOffset, const ContentBoundary& contentBoundary, std::stop_token stop) {
    return snapshotImpl(url, url, configuration, context, policy, budget, depthOffset, contentBoundary,
                        bootClock(), std::move(stop));
}

Snapshot snapshotImpl(const URL& url, const URL& logicalURL, const CleanupConfiguration& configuration,
                      const CleanupRecipeContext* context, ContentPolicy policy,
                      CleanupTraversalBudget* budget, std::int64_t depthOffset,
                      const ContentBoundary& contentBoundary, const CleanupClock& clock,
                      std::stop_token stop) {
    SnapshotWalk walk(url, logicalURL, configuration, context, policy, budget, depthOffset, contentBoundary,
                      clock, std::move(stop));
    return walk.run();
}

} // namespace sorvel::CleanupDescriptor
