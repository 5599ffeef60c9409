#include <cerrno>
#include <exception>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+Remains.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/model/Sha256.hpp>
#include <core/model/UUID.hpp>
#include <core/policy/FileSystemRoot.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/recipes/CleanupDenoProtection.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DescriptorPath.hpp>
#include <platform/ExclusiveRename.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

constexpr std::string_view stoppedPrefix = "Удаление остановлено; оставшиеся данные сохранены: ";
constexpr std::string_view unconfirmedSuffix = ". Текущий путь не удалось безопасно подтвердить";

std::string recoveryDescription(const std::optional<URL>& url, const std::string& reason) {
    std::string text = std::string(stoppedPrefix) + reason;
    if (!url) {
        text += unconfirmedSuffix;
    }
    return text;
}

} // namespace

CleanupRecoveryError::CleanupRecoveryError(std::optional<URL> url, std::string reason)
    : Error(recoveryDescription(url, reason)), m_url(std::move(url)), m_reason(std::move(reason)) {
}

namespace CleanupDescriptor {

namespace {

constexpr std::size_t removalChunkSize = 65'536;
constexpr mode_t permissionBits = 07777;
constexpr mode_t quarantineMode = S_IRWXU;

constexpr std::string_view movedDuringRemoval = "Файл перемещён во время удаления";
constexpr std::string_view folderMovedDuringRemoval = "Папка перемещена во время удаления";
constexpr std::string_view quarantinePermissionsChanged = "Права карантина изменились";
constexpr std::string_view quarantineNotCreated = "Не удалось создать безопасный карантин";
constexpr std::string_view unsafeQuarantine = "Небезопасный карантин";
constexpr std::string_view moveFailed = "Не удалось переместить файл в карантин";
constexpr std::string_view changedDuringMove = "Файл изменился при перемещении";
constexpr std::string_view permissionsChanged = "Права или владелец файла изменились";
constexpr std::string_view linkNotRemoved = "Не удалось удалить ссылку";
constexpr std::string_view confirmedNotRemoved = "Не удалось удалить подтверждённый файл";
constexpr std::string_view quarantinePathTooLong = "Путь в карантине был бы слишком длинным";
constexpr std::size_t longestQuarantinedPath = 1023;

[[noreturn]] void throwUnsafeRemoval(std::string_view message) {
    throw CoreError::unsafe(std::string(message));
}

// One object by identity: device, mount, inode and whether it is a folder. The mount
// matters because a bind mount keeps the device number of its file system.
bool sameRemovalObject(const Metadata& left, const Metadata& right) noexcept {
    return left.sameMount(right) && left.inode == right.inode && left.isDirectory() == right.isDirectory();
}

std::optional<Metadata> namedEntry(int directoryFd, const std::string& name) {
    try {
        return Metadata::from(platform::statusAt(directoryFd, name));
    } catch (const platform::SystemCallError&) {
        return std::nullopt;
    }
}

// The item's URL once it has moved: the quarantine folder beside it, then "item".
URL movedURLOf(const URL& url, const std::string& quarantineName, const Snapshot& expected) {
    const auto root = expected.nodes.find("");
    const bool isDirectory = root != expected.nodes.end() && root->second.metadata.isDirectory();
    return url.deletingLastPathComponent()
        .appendingPathComponent(quarantineName, true)
        .appendingPathComponent(quarantinedItemName, isDirectory);
}

// One folder level of the removal: the folder's entry in its own folder, its open
// descriptor, and the names still to be removed from it.
struct Frame {
    std::string name;
    std::string relative;
    NodeView node;
    UniqueFd fd;
    std::vector<std::string> children;
    std::size_t next = 0;
};

// Under metadataOnly a file's contents are never read, so it is held by a path
// descriptor: nothing is opened for reading, and the descriptor still proves, after
// the unlink, which object went.
constexpr int heldFileFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// The deletion holds, from its first proof to its end, the descriptors of "/" and of
// every folder down to the item's parent, of the quarantine, of the item and of each
// folder level below it. A held descriptor pins its object, so the proof that a level
// is still attached where it was needs no walk from "/": the level's name in the held
// folder above must lead to it with the recorded owner, mode and flags, and its ".."
// must be that folder. "/" itself is opened afresh once per phase, which catches a
// changed root.
class QuarantineDeletion {
public:
    QuarantineDeletion(const URL& url, const Snapshot& expected, const CleanupConfiguration& configuration,
                       const CleanupRecipeContext* context, const RemovalBoundaryHook& boundary,
                       std::stop_token stop)
        : m_url(url), m_expected(expected), m_configuration(configuration), m_context(context),
          m_boundary(boundary), m_stop(std::move(stop)), m_name(url.lastPathComponent()),
          m_quarantineName(std::string(quarantinePrefix) + UUID::random().string()),
          m_genericCache(context != nullptr && context->genericCache()),
          m_movedURL(movedURLOf(url, m_quarantineName, expected)), m_deno(configuration, m_genericCache) {}

    std::optional<URL> run() {
        proveItem();
        prepareQuarantine();
        if (!m_inPlace) {
            move();
        }
        try {
            proveMovedItem();
            return removeAll();
        } catch (const CleanupRecoveryError&) {
            throw;
        } catch (const std::exception& error) {
            // In place, nothing has changed until the first unlink: the item is what
            // it was, and the failure is the plain one of the step.
            if (m_inPlace && !m_unlinkedAny) {
                throw;
            }
            throw CleanupRecoveryError(recoveryLocation(), error.what());
        }
    }

private:
    void reach(RemovalBoundary::Stage stage, const std::string& relative = {}) const {
        if (m_boundary) {
            m_boundary(RemovalBoundary{stage, m_quarantineName, m_inPlace, relative});
        }
    }
    void checkCancellation() const {
        if (m_stop.stop_requested()) {
            throw CancellationError();
        }
    }
    // The item's physical place is the held chain's: every folder of it was just proven
    // attached by its name in the one above, so the names spell it without a lookup.
    void validateDeno() { m_deno.validate(m_url, m_movedURL, m_physicalPath); }
    std::string physicalPath() const {
        std::string path;
        for (const auto& name : m_chain.names) {
            path += "/" + name;
        }
        if (!m_inPlace) {
            path += "/" + m_quarantineName;
        }
        return path + "/" + heldName();
    }
    URL movedEntryURL(const std::string& relative, bool isDirectory) const {
        return relative.empty() ? m_movedURL : m_movedURL.appendingPathComponent(relative, isDirectory);
    }
    const UniqueFd& parent() const { return m_chain.folders.back(); }
    // The folder that holds the item: the quarantine, or in place its own parent.
    int holder() const { return m_inPlace ? parent().get() : m_quarantine.get(); }
    const Metadata& holderRecord() const { return m_inPlace ? m_parentRecord : m_quarantineRecord; }
    // The item's name in the folder that holds it.
    std::string heldName() const { return m_inPlace ? m_name : std::string(quarantinedItemName); }
    int folderAbove(std::size_t level) const { return level == 0 ? holder() : m_frames[level - 1].fd.get(); }
    const Metadata& recordAbove(std::size_t level) const {
        return level == 0 ? holderRecord() : m_frames[level - 1].node.metadata;
    }

    void proveItem();
    void prepareQuarantine();
    void recordItemName() const;
    void chooseInPlace();
    void move();
    void proveMovedItem();
    std::optional<URL> removeAll();

    void proveRoot() const;
    void proveAncestors() const;
    void proveQuarantine() const;
    void stagingAttached() const;
    void proveChain(std::size_t levels) const;
    void proveNamed(int directoryFd, const std::string& name, const UniqueFd& fd,
                    const Metadata& record) const;
    void proveFolder(std::size_t level, const std::string& name, const UniqueFd& fd,
                     const Metadata& record) const;
    void proveEntry(std::size_t level, int directoryFd, const std::string& name, const UniqueFd& fd,
                    const NodeView& node) const;

    void enter(const std::string& name, const std::string& relative);
    void removeLink(int directoryFd, const std::string& name, const std::string& relative,
                    const NodeView& node);
    void proveContents(std::size_t level, int directoryFd, const std::string& name, const UniqueFd& fd,
                       const NodeView& node);
    void unlinkProven(std::size_t level, int directoryFd, const std::string& name, const UniqueFd& fd,
                      const NodeView& node, const std::string& relative);
    void requireStillNamed(int fd, const URL& entry) const;
    void requireUnlinked(int fd, const URL& entry);

    std::optional<URL> recoveryLocation() const;

    const URL& m_url;
    const Snapshot& m_expected;
    const CleanupConfiguration& m_configuration;
    const CleanupRecipeContext* const m_context;
    const RemovalBoundaryHook& m_boundary;
    const std::stop_token m_stop;
    const std::string m_name;
    const std::string m_quarantineName;
    const bool m_genericCache;

    // Where the item lies while it is removed: in the quarantine, or in place its own URL.
    URL m_movedURL;
    CleanupDenoProtection::HeldProtection m_deno;
    // The item's path spelled by the held chain's names; set once the chain is held.
    std::string m_physicalPath;
    FolderChain m_chain;
    UniqueFd m_item;
    UniqueFd m_quarantine;
    Metadata m_parentRecord;
    Metadata m_quarantineRecord;
    Snapshot m_after{};
    std::vector<Frame> m_frames;
    std::vector<char> m_buffer;
    // Set once the quarantine could not be created for want of space.
    bool m_inPlace = false;
    bool m_unlinkedAny = false;
};

// "/" opened afresh is still the held root, and the native names of the parent's
// path still are the held chain's.
void QuarantineDeletion::proveRoot() const {
    UniqueFd root;
    try {
        root = FileSystemRoot::system().open(folderFlags);
    } catch (const platform::SystemCallError&) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    if (!isRecordedFolder(info(root), m_chain.identities.front(), m_chain.records.front())) {
        throwUnsafeRemoval("Корень пути изменился");
    }
    if (nativePath(m_url.deletingLastPathComponent(), root.get()) != m_chain.names) {
        throwUnsafeRemoval(texts::fileChanged);
    }
}

// Every held folder from "/" down to the parent is still the recorded one and still
// attached in the held folder above it. Top down, so that the first difference found
// is the one nearest to "/", as a walk from "/" would find it.
void QuarantineDeletion::proveAncestors() const {
    const auto& folders = m_chain.folders;
    const URL parentURL = m_url.deletingLastPathComponent();
    const auto read = [&](int directoryFd, const std::string& name) {
        try {
            return Metadata::from(platform::statusAt(directoryFd, name));
        } catch (const platform::SystemCallError& error) {
            throwErrno(error.code(), parentURL);
        }
    };
    if (folders.size() == 1 &&
        !isRecordedFolder(info(folders.front()), m_chain.identities.front(), m_chain.records.front())) {
        throwUnsafeRemoval("Корень пути изменился");
    }
    for (std::size_t level = 1; level < folders.size(); ++level) {
        if (!isRecordedFolder(read(folders[level].get(), ".."), m_chain.identities[level - 1],
                              m_chain.records[level - 1])) {
            throwUnsafeRemoval(level == 1 ? "Корень пути изменился" : "Родительская папка изменилась");
        }
        if (!isRecordedFolder(read(folders[level - 1].get(), m_chain.names[level - 1]),
                              m_chain.identities[level], m_chain.records[level])) {
            throwUnsafeRemoval("Родительская папка изменилась");
        }
    }
}

// The quarantine's name in the held parent leads to the held quarantine, which kept
// its recorded metadata and exactly its private mode, and its ".." is the parent.
void QuarantineDeletion::proveQuarantine() const {
    const auto named = namedEntry(parent().get(), m_quarantineName);
    const auto privateAsRecorded = [&](const Metadata& metadata) {
        return sameMetadata(metadata, m_quarantineRecord) &&
               (metadata.mode & permissionBits) == quarantineMode;
    };
    if (!named || !sameRemovalObject(*named, m_quarantineRecord)) {
        // The name leads elsewhere; a changed quarantine is reported before a moved one.
        if (!privateAsRecorded(info(m_quarantine))) {
            throwUnsafeRemoval(quarantinePermissionsChanged);
        }
        throwUnsafeRemoval(movedDuringRemoval);
    }
    if (!privateAsRecorded(*named)) {
        throwUnsafeRemoval(quarantinePermissionsChanged);
    }
    reach(RemovalBoundary::Stage::quarantineNamed);
    const auto above = namedEntry(m_quarantine.get(), "..");
    if (!above) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    if (!sameRemovalObject(*above, m_parentRecord)) {
        throwUnsafeRemoval(folderMovedDuringRemoval);
    }
}

// The chain from "/" to the quarantine folder is intact, "/" reopened.
void QuarantineDeletion::stagingAttached() const {
    proveRoot();
    proveAncestors();
    if (!m_inPlace) {
        proveQuarantine();
    }
}

// The held chain down to the first `levels` folders of the removal stack: each still
// the recorded object and still attached in the folder above it.
void QuarantineDeletion::proveChain(std::size_t levels) const {
    proveAncestors();
    if (!m_inPlace) {
        proveQuarantine();
    }
    for (std::size_t level = 0; level < levels; ++level) {
        const Frame& frame = m_frames[level];
        proveFolder(level, frame.name, frame.fd, frame.node.metadata);
    }
}

// `name` in the folder leads to the object held as `fd`, which kept the recorded
// owner, group, mode and flags. The name's own reading shows the held object's
// metadata when it leads there, so only a name that leads elsewhere costs a second read.
void QuarantineDeletion::proveNamed(int directoryFd, const std::string& name, const UniqueFd& fd,
                                    const Metadata& record) const {
    const auto named = namedEntry(directoryFd, name);
    if (named && sameRemovalObject(*named, record)) {
        if (!sameMetadata(*named, record)) {
            throwUnsafeRemoval(permissionsChanged);
        }
        return;
    }
    // A changed object is reported before a moved one.
    if (!sameMetadata(info(fd), record)) {
        throwUnsafeRemoval(permissionsChanged);
    }
    throwUnsafeRemoval(movedDuringRemoval);
}

// A held folder at `level` of the stack: attached by name, and its ".." is the held
// folder above it.
void QuarantineDeletion::proveFolder(std::size_t level, const std::string& name, const UniqueFd& fd,
                                     const Metadata& record) const {
    proveNamed(folderAbove(level), name, fd, record);
    reach(RemovalBoundary::Stage::folderNamed, m_frames[level].relative);
    const auto above = namedEntry(fd.get(), "..");
    if (!above) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    if (!sameRemovalObject(*above, recordAbove(level))) {
        throwUnsafeRemoval(folderMovedDuringRemoval);
    }
}

// The chain above an open entry, and the entry itself, are still what was recorded.
void QuarantineDeletion::proveEntry(std::size_t level, int directoryFd, const std::string& name,
                                    const UniqueFd& fd, const NodeView& node) const {
    proveChain(level);
    if (node.metadata.isDirectory()) {
        proveFolder(level, name, fd, node.metadata);
    } else {
        proveNamed(directoryFd, name, fd, node.metadata);
    }
}

void QuarantineDeletion::proveItem() {
    // Checked before anything is created or moved: a moved path the snapshot would
    // refuse would strand the item in the quarantine.
    if (m_movedURL.path().size() > longestQuarantinedPath) {
        throwUnsafeRemoval(quarantinePathTooLong);
    }
    // Also the snapshot the removal follows should the item be removed in place.
    m_after = snapshotImpl(m_url, m_url, m_configuration, m_context, m_expected.policy, nullptr, 0, {},
                           bootClock(), m_stop);
    if (!m_after.matches(m_expected)) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    m_chain = verifiedChain(m_url, m_expected.ancestors, m_expected.ancestorMetadata);
    try {
        m_item = platform::openAt(parent(), m_name, leafFlags);
    } catch (const platform::SystemCallError&) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    const auto root = m_expected.nodes.find("");
    if (root == m_expected.nodes.end() || info(m_item) != root->second.metadata) {
        throwUnsafeRemoval(texts::fileChanged);
    }
}

void QuarantineDeletion::prepareQuarantine() {
    reach(RemovalBoundary::Stage::beforeQuarantine);
    // Never an existing folder: a name already taken fails here and is left alone.
    try {
        platform::makeDirectoryAt(parent().get(), m_quarantineName, quarantineMode);
    } catch (const platform::SystemCallError& error) {
        if (lackOfSpace(error.code())) {
            chooseInPlace();
            return;
        }
        throwUnsafeRemoval(quarantineNotCreated);
    }
    reach(RemovalBoundary::Stage::quarantineCreated);
    try {
        m_quarantine = platform::openAt(parent(), m_quarantineName, folderFlags);
    } catch (const platform::SystemCallError&) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    m_quarantineRecord = info(m_quarantine);
    // Linux gives a folder made inside a set-group-ID folder that bit too; it would
    // fail the exact-mode test below for every item under such a folder. Only that
    // inherited bit is cleared; any other difference still refuses the quarantine.
    if ((m_quarantineRecord.mode & permissionBits) == (quarantineMode | S_ISGID)) {
        if (platform::retryOnInterrupt([&] { return ::fchmod(m_quarantine.get(), quarantineMode); }) != 0) {
            throwUnsafeRemoval(unsafeQuarantine);
        }
        m_quarantineRecord = info(m_quarantine);
    }
    m_parentRecord = info(parent());
    if (m_quarantineRecord.uid != ::getuid() ||
        (m_quarantineRecord.mode & permissionBits) != quarantineMode ||
        !m_quarantineRecord.sameMount(m_parentRecord)) {
        throwUnsafeRemoval(unsafeQuarantine);
    }
    recordItemName();
    stagingAttached();
    reach(RemovalBoundary::Stage::beforeMove);
}

// Should the deletion stop from here on, its remains say what was being deleted. The
// record changes only the quarantine's change time, which no proof compares. Remains
// being deleted pass on what they recorded: the name of their own quarantine would
// tell the user nothing.
void QuarantineDeletion::recordItemName() const {
    if (!quarantineNameForm(m_name)) {
        recordDeletedName(m_quarantine.get(), m_name);
    } else if (const std::optional<std::string> inner = recordedDeletedName(m_item.get())) {
        recordDeletedName(m_quarantine.get(), *inner);
    }
}

// No room for the quarantine folder: the item is removed where it lies, its parent
// holding it as the quarantine would. What the private quarantine keeps out, the
// folders already keep out: the snapshot just taken admits only a parent and folders
// of the user that nobody else may write, so no other user can put anything into a
// name of the item between its proof and its unlink; and their owner, mode and flags
// are proven again before every unlink, so none can open up unseen afterwards.
void QuarantineDeletion::chooseInPlace() {
    m_parentRecord = info(parent());
    m_inPlace = true;
    m_movedURL = m_url;
}

void QuarantineDeletion::move() {
    try {
        platform::renameExclusive(parent().get(), m_name, m_quarantine.get(),
                                  std::string(quarantinedItemName));
    } catch (const platform::SystemCallError&) {
        try {
            platform::unlinkAt(parent().get(), m_quarantineName, AT_REMOVEDIR);
        } catch (const platform::SystemCallError&) {
            // Best effort: an empty folder left behind holds no data.
        }
        throwUnsafeRemoval(moveFailed);
    }
}

void QuarantineDeletion::proveMovedItem() {
    if (m_inPlace) {
        // Nothing moved: the removal follows the snapshot of the first proof, and
        // proves each entry against it again as it reaches it.
        reach(RemovalBoundary::Stage::beforeRemoval);
        return;
    }
    reach(RemovalBoundary::Stage::afterMove);
    stagingAttached();
    m_after = snapshotImpl(m_movedURL, m_url, m_configuration, m_context, m_expected.policy, nullptr, 0, {},
                           bootClock(), m_stop);
    if (m_after.nodes.size() != m_expected.nodes.size()) {
        throwUnsafeRemoval(changedDuringMove);
    }
    for (const auto& [relative, node] : m_after.nodes) {
        const auto before = m_expected.nodes.find(relative);
        if (before == m_expected.nodes.end()) {
            throwUnsafeRemoval(changedDuringMove);
        }
        const NodeView recorded = before->second;
        // The move changes only the item's own change time.
        const bool equal = relative.empty() ? node.metadata.equalsAfterRename(recorded.metadata)
                                            : node.metadata == recorded.metadata;
        if (!equal || node.digest != recorded.digest || node.linkTarget != recorded.linkTarget ||
            node.children != recorded.children) {
            throwUnsafeRemoval(changedDuringMove);
        }
    }
    const auto root = m_after.nodes.find("");
    if (root == m_after.nodes.end() || info(m_item) != root->second.metadata) {
        throwUnsafeRemoval(changedDuringMove);
    }
    reach(RemovalBoundary::Stage::beforeRemoval);
}

// Before each unlink the whole chain, the entry and the Deno directory are proven
// once more, right before the call; the earlier proofs of the same moment, with only
// reads between them and this one, are not repeated: they could only stop sooner,
// never later.
std::optional<URL> QuarantineDeletion::removeAll() {
    m_buffer.assign(removalChunkSize, '\0');
    m_physicalPath = physicalPath();
    stagingAttached();
    enter(heldName(), "");
    // Depth first on an explicit stack: a folder is removed only after every entry
    // below it, each from the descriptor of the folder that holds it.
    while (!m_frames.empty()) {
        const std::size_t level = m_frames.size() - 1;
        Frame& top = m_frames.back();
        if (top.next < top.children.size()) {
            const std::string child = top.children[top.next++];
            const std::string childRelative = top.relative.empty() ? child : top.relative + "/" + child;
            enter(child, childRelative);
            continue;
        }
        // The emptiness listing is part of a folder's final proof: the boundary comes first.
        reach(RemovalBoundary::Stage::beforeUnlink, top.relative);
        const URL folderURL = movedEntryURL(top.relative, true);
        if (!names(top.fd.get(), m_configuration.maxEnumerationCount(), folderURL, nullptr, {}, m_stop)
                 .empty()) {
            throwUnsafeRemoval(texts::fileChanged);
        }
        unlinkProven(level, folderAbove(level), top.name, top.fd, top.node, top.relative);
        m_frames.pop_back();
    }
    if (m_inPlace) {
        return std::nullopt;
    }
    reach(RemovalBoundary::Stage::beforeQuarantineRemoval);
    stagingAttached();
    reach(RemovalBoundary::Stage::beforeUnlinkCall);
    const URL quarantineURL =
        m_url.deletingLastPathComponent().appendingPathComponent(m_quarantineName, true);
    requireStillNamed(m_quarantine.get(), quarantineURL);
    try {
        platform::unlinkAt(parent().get(), m_quarantineName, AT_REMOVEDIR);
    } catch (const platform::SystemCallError&) {
        return recoveryPath(m_quarantine.get());
    }
    requireUnlinked(m_quarantine.get(), quarantineURL);
    return std::nullopt;
}

// Starts the removal of the entry `name` of the folder at the top of the stack (the
// quarantine folder for the item): a link or a file is removed at once, a folder is
// pushed onto the stack with its recorded entries.
void QuarantineDeletion::enter(const std::string& name, const std::string& relative) {
    const std::size_t level = m_frames.size();
    const int directoryFd = folderAbove(level);
    checkCancellation();
    const auto found = m_after.nodes.find(relative);
    if (found == m_after.nodes.end()) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    const NodeView node = found->second;
    if (node.metadata.isSymbolicLink()) {
        removeLink(directoryFd, name, relative, node);
        return;
    }
    const bool heldOnly = node.metadata.isRegularFile() && m_expected.policy == ContentPolicy::metadataOnly;
    UniqueFd fd;
    try {
        fd = platform::openAt(directoryFd, name, heldOnly ? heldFileFlags : leafFlags);
    } catch (const platform::SystemCallError&) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    if (info(fd) != node.metadata) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    if (node.metadata.isDirectory()) {
        // A refused listing names the folder that was refused.
        auto listed = names(fd.get(), m_configuration.maxEnumerationCount(), movedEntryURL(relative, true),
                            nullptr, {}, m_stop);
        if (listed != node.children) {
            throwUnsafeRemoval(texts::fileChanged);
        }
        m_frames.push_back(Frame{name, relative, node, std::move(fd), std::move(listed)});
        return;
    }
    proveContents(level, directoryFd, name, fd, node);
    reach(RemovalBoundary::Stage::beforeUnlink, relative);
    unlinkProven(level, directoryFd, name, fd, node, relative);
}

// A link is unlinked itself, never followed; only recipes that accept links inside
// an item get this far, and the item itself is never a link.
void QuarantineDeletion::removeLink(int directoryFd, const std::string& name, const std::string& relative,
                                    const NodeView& node) {
    const bool permitted = recordsLinks(m_expected.policy, m_context) && !relative.empty();
    if (!permitted) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    // The link itself, held so that its removal can be proven afterwards.
    UniqueFd held;
    try {
        held = platform::openAt(directoryFd, name, heldFileFlags);
    } catch (const platform::SystemCallError&) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    const auto named = namedEntry(directoryFd, name);
    if (!named || *named != node.metadata || info(held) != node.metadata) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    // A link's target cannot change in place: another target is another link, which
    // the comparison of its metadata above has already refused. This reads the proof
    // itself.
    if (linkTarget(directoryFd, name) != node.linkTarget) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    reach(RemovalBoundary::Stage::beforeUnlink, relative);
    proveChain(m_frames.size());
    checkCancellation();
    const auto again = namedEntry(directoryFd, name);
    if (!again || *again != node.metadata || !sameRemovalObject(info(held), *again)) {
        throwUnsafeRemoval(texts::fileChanged);
    }
    validateDeno();
    reach(RemovalBoundary::Stage::beforeUnlinkCall, relative);
    requireStillNamed(held.get(), movedEntryURL(relative, false));
    try {
        platform::unlinkAt(directoryFd, name, 0);
    } catch (const platform::SystemCallError&) {
        throwUnsafeRemoval(linkNotRemoved);
    }
    requireUnlinked(held.get(), movedEntryURL(relative, false));
}

// Under metadataOnly the held file was just proven equal to its record in every field
// and nothing is read; under hashContents the contents are read again and the chain
// and the file are proven before every read.
void QuarantineDeletion::proveContents(std::size_t level, int directoryFd, const std::string& name,
                                       const UniqueFd& fd, const NodeView& node) {
    if (m_expected.policy == ContentPolicy::metadataOnly) {
        if (node.digest) {
            throwUnsafeRemoval(texts::fileChanged);
        }
        return;
    }
    Sha256 hash;
    for (;;) {
        checkCancellation();
        proveEntry(level, directoryFd, name, fd, node);
        std::size_t read = 0;
        try {
            read = platform::readSome(fd.get(), m_buffer);
        } catch (const platform::SystemCallError&) {
            throwUnsafeRemoval(texts::fileChanged);
        }
        if (read == 0) {
            break;
        }
        hash.update(std::span<const char>(m_buffer.data(), read));
    }
    if (!node.digest || hash.finish() != *node.digest || info(fd) != node.metadata) {
        throwUnsafeRemoval(texts::fileChanged);
    }
}

// The final proof of one entry, then its unlink from the folder that holds it.
void QuarantineDeletion::unlinkProven(std::size_t level, int directoryFd, const std::string& name,
                                      const UniqueFd& fd, const NodeView& node, const std::string& relative) {
    checkCancellation();
    proveEntry(level, directoryFd, name, fd, node);
    validateDeno();
    const bool isDirectory = node.metadata.isDirectory();
    reach(RemovalBoundary::Stage::beforeUnlinkCall, relative);
    requireStillNamed(fd.get(), movedEntryURL(relative, isDirectory));
    try {
        platform::unlinkAt(directoryFd, name, isDirectory ? AT_REMOVEDIR : 0);
    } catch (const platform::SystemCallError&) {
        throwUnsafeRemoval(confirmedNotRemoved);
    }
    requireUnlinked(fd.get(), movedEntryURL(relative, isDirectory));
}

// Right before an unlink: the object just proven to be named by the entry still has
// a link. None left means that its name was taken in the gap (a file renamed over it,
// or an unlink by someone else): the unlink would remove the newcomer, so nothing is
// unlinked and the remains stay where they are.
void QuarantineDeletion::requireStillNamed(int fd, const URL& entry) const {
    bool named = false;
    try {
        named = info(fd).links != 0;
    } catch (const std::exception&) {
        // Unreadable: not proven still named.
    }
    if (!named) {
        throw CleanupRecoveryError(recoveryLocation(),
                                   std::string(texts::nameTakenBeforeUnlink) + entry.path());
    }
}

// The object proven before an unlink is held open as `fd`; it was the one removed
// only if it has no link left. Otherwise something renamed into its name in the gap
// went instead, and nothing more may be unlinked.
void QuarantineDeletion::requireUnlinked(int fd, const URL& entry) {
    m_unlinkedAny = true;
    bool gone = false;
    try {
        gone = info(fd).links == 0;
    } catch (const std::exception&) {
        // Unreadable: not proven gone.
    }
    if (!gone) {
        throw CleanupRecoveryError(recoveryLocation(),
                                   std::string(texts::substitutedBeforeUnlink) + entry.path());
    }
}

// Where the remains of this deletion lie: the item while it is still the quarantine's
// entry, else the quarantine folder. Never a place outside the quarantine: a link
// planted under the item's name just before the move sends the link there and leaves
// the item, open as m_item, wherever it was moved to. In place: the item while its
// name in its parent still leads to it, else nothing confirmed.
std::optional<URL> QuarantineDeletion::recoveryLocation() const {
    try {
        const auto entry = namedEntry(holder(), heldName());
        if (entry && sameRemovalObject(*entry, info(m_item))) {
            if (auto where = recoveryPath(m_item.get())) {
                return where;
            }
        }
    } catch (const std::exception&) {
        // The item cannot be confirmed in the quarantine: name the quarantine.
    }
    // In place there is no folder of the deletion's own to name.
    return m_inPlace ? std::nullopt : recoveryPath(m_quarantine.get());
}

} // namespace

std::optional<URL> delete_(const URL& url, const Snapshot& expected,
                           const CleanupConfiguration& configuration, const CleanupRecipeContext* context,
                           const RemovalBoundaryHook& boundary, std::stop_token stop) {
    return QuarantineDeletion(url, expected, configuration, context, boundary, std::move(stop)).run();
}

std::optional<URL> recoveryPath(int fd) {
    try {
        const std::string path = platform::descriptorPath(fd);
        if (!path.starts_with('/')) {
            return std::nullopt;
        }
        const Metadata own = info(fd);
        const URL url = URL::fileURL(path, own.isDirectory());
        // An unlinked object reads "<path> (deleted)", which is not reachable and fails here.
        if (!PathSafety::contains(url, url)) {
            return std::nullopt;
        }
        if (!sameRemovalObject(entryMetadata(url), own)) {
            return std::nullopt;
        }
        return url;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace CleanupDescriptor

} // namespace sorvel
