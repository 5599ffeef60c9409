/*
 * Lists the names in a folder in a stable order, and refuses a folder that fails its checks or
 * changes between being examined and being opened. The manual, browser and context entry points
 * each apply their own test of what may be listed, then meet in listedRoot(), which compares the
 * named entry with the opened folder and passes the descriptor to names(). names() also works
 * alone on a folder already open. validateProvenance() stands apart: it proves again that a cache
 * still belongs to the bare repository recorded in its context. Refusals are exceptions, so a
 * caller does not receive a partial list.
 */
#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <core/recipes/CleanupBrowserRecipes.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryEntries.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::CleanupDescriptor {

namespace {

[[noreturn]] void throwUnsafe(std::string_view message) {
    throw CoreError::unsafe(std::string(message));
}

bool isASCII(std::string_view text) noexcept {
    // Where char is signed, a byte from 0x80 up is negative and would pass as ASCII without the
    // cast.
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// NFC leaves ASCII as it is; most names are ASCII, and composing them would only cost.
std::string sortKey(std::string_view name) {
    return isASCII(name) ? std::string(name) : unicode::composed(name);
}

// Every listing of a thread reads into one buffer that stays allocated; a listing
// started from a hook of another listing on the same thread gets a buffer of its own.
class ListingBuffer {
public:
    // The first buffer alive on a thread leases the shared vector; one made while that lease lasts
    // sees the flag set and falls back to m_own. The state is per thread, so it needs no lock.
    ListingBuffer() : m_leased(!t_inUse) {
        if (m_leased) {
            t_inUse = true;
        }
    }
    ~ListingBuffer() {
        // Only the holder of the lease may clear the flag: if a nested listing did, the next one
        // could overwrite the buffer the outer listing is still reading.
        if (m_leased) {
            t_inUse = false;
        }
    }
    ListingBuffer(const ListingBuffer&) = delete;
    ListingBuffer& operator=(const ListingBuffer&) = delete;

    std::vector<char>& get() { return m_leased ? t_buffer : m_own; }

private:
    static thread_local std::vector<char> t_buffer;
    static thread_local bool t_inUse;
    bool m_leased;
    std::vector<char> m_own;
};

thread_local std::vector<char> ListingBuffer::t_buffer;
thread_local bool ListingBuffer::t_inUse = false;

bool isDotEntry(std::string_view name) noexcept {
    return name == "." || name == "..";
}

// Device, mount, inode, owner, group, mode, access list and flags.
bool sameObject(const Metadata& left, const Metadata& right) noexcept {
    // Times and size are not compared, so a folder whose contents changed since the earlier
    // reading can still count as the same object.
    return left.sameMount(right) && left.inode == right.inode && left.uid == right.uid &&
           left.gid == right.gid && left.mode == right.mode && left.extendedACL == right.extendedACL &&
           left.flags == right.flags;
}

// Refuses with `message`, or with the group's reason where a shared group decided.
void refuseSharedWrite(const Metadata& metadata, std::string_view message) {
    if (const std::optional<std::string> refusal = sharedWriteRefusal(metadata, message)) {
        throwUnsafe(*refusal);
    }
}

Metadata statusAt(int directoryFd, const std::string& name, const URL& url) {
    try {
        return Metadata::from(platform::statusAt(directoryFd, name));
    } catch (const platform::SystemCallError& error) {
        throwErrno(error.code(), url);
    }
}

// The listing of the folder `url`, whose parent is open as `parentFd`: its entry is
// read by name and tested, then the folder is opened (by `open`) and must be what
// the name showed.
template <class Open>
std::vector<std::string> listedRoot(const URL& url, int parentFd, const CleanupConfiguration& configuration,
                                    CleanupTraversalBudget* budget, const CleanupRecipeContext* context,
                                    const RootBoundary& beforeOpen, Open&& open, std::stop_token stop) {
    const std::string name = url.lastPathComponent();
    const Metadata named = statusAt(parentFd, name, url);
    if (!named.isDirectory()) {
        throwUnsafe("Рецепт требует обычную папку");
    }
    // Runs on the entry as named and again on the folder as opened, because the beforeOpen hook or
    // another process can act in between. The second run comes before the comparison, so a folder
    // that no longer qualifies gets the more specific error.
    const auto validate = [&](const Metadata& metadata) {
        validateEnumerationMetadata(metadata, url);
        if (context != nullptr) {
            context->validateSiblingDiscovery(url, metadata, configuration);
        }
    };
    validate(named);
    if (beforeOpen) {
        beforeOpen(url);
    }
    // Closed when this function returns; descriptors passed in by the caller stay open.
    const UniqueFd folder = open(name);
    const Metadata opened = info(folder);
    validate(opened);
    if (opened != named) {
        throwUnsafe("Папка изменилась перед чтением");
    }
    return names(folder.get(), configuration.maxEnumerationCount(), url, budget, {}, std::move(stop));
}

std::vector<std::string> enumerationRoot(const URL& url, const CleanupConfiguration& configuration,
                                         CleanupTraversalBudget* budget, const CleanupRecipeContext* context,
                                         const RootBoundary& beforeOpen, std::stop_token stop) {
    if (budget != nullptr) {
        budget->checkpoint();
    }
    auto parent = openParent(url, false);
    if (!parent) {
        throwUnsafe(texts::fileChanged);
    }
    // The plain number is valid only while `parent` owns the descriptor, which lasts until
    // listedRoot() has returned.
    const int parentFd = parent->get();
    return listedRoot(
        url, parentFd, configuration, budget, context, beforeOpen,
        [&](const std::string& name) { return openFolder(parentFd, name, url); }, std::move(stop));
}

void requireNoSensitiveComponent(const URL& url) {
    // Every component counts, not just the last, so a folder below a sensitive one is refused as
    // well.
    for (const auto& component : url.pathComponents()) {
        if (sensitive(component)) {
            throwUnsafe(texts::fileChanged);
        }
    }
}

} // namespace

// Gives the order in which names() returns its result; the two must change together. Names compare
// by composed form first, then by raw bytes, so two different names never tie. "é" stored as C3 A9
// and as 65 CC 81 has the same key in both forms, and the raw bytes put the second first. Two
// ASCII names are their own keys and skip the composing.
bool listingOrder(std::string_view left, std::string_view right) {
    if (isASCII(left) && isASCII(right)) {
        return left < right;
    }
    const std::string leftKey = sortKey(left);
    const std::string rightKey = sortKey(right);
    if (leftKey != rightKey) {
        return leftKey < rightKey;
    }
    return left < right;
}

std::vector<std::string> names(int directoryFd, std::int64_t limit, const URL& url,
                               CleanupTraversalBudget* budget, const Heartbeat& heartbeat,
                               std::stop_token stop) {
    if (budget != nullptr) {
        budget->checkpoint();
    }
    // Declared before `entries` so that it is destroyed after it, and the lease outlasts the
    // reading.
    ListingBuffer buffer;
    std::optional<platform::DirectoryEntries> entries;
    try {
        entries.emplace(directoryFd, buffer.get());
    } catch (const platform::SystemCallError& error) {
        throwErrno(error.code(), url);
    }
    std::vector<std::string> result;
    for (;;) {
        // Tested on each pass, including the one that finds the end, so a stop seen there throws
        // even though all the names have been read.
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        if (heartbeat) {
            heartbeat();
        }
        if (budget != nullptr) {
            budget->checkpoint();
        }
        std::optional<std::string_view> entry;
        try {
            entry = entries->next();
        } catch (const platform::SystemCallError& error) {
            // A refused access keeps its own error type, so callers can tell it from a folder that
            // could not be read to the end. In either case the names gathered so far are dropped.
            if (isAccessRefusal(error.code())) {
                throw CleanupAccessError(url, error.code());
            }
            // Not a folder at all: refused as the opening of a stream on it would be.
            if (error.code() == ENOTDIR) {
                throwErrno(error.code(), url);
            }
            throwUnsafe("Папка прочитана не полностью");
        }
        if (!entry) {
            break;
        }
        if (isDotEntry(*entry)) {
            continue;
        }
        if (budget != nullptr) {
            budget->report(url.appendingPathComponent(*entry));
            budget->consume(0, std::numeric_limits<std::int64_t>::max());
        }
        // The entry is only a view of bytes held elsewhere, so the name is copied before next() is
        // called again.
        result.emplace_back(*entry);
        // The limit is the largest count allowed: with 2, the third name throws, and "." and ".."
        // do not count. cmp_greater compares by value, so a negative limit refuses the first name
        // instead of turning into a huge unsigned number.
        if (std::cmp_greater(result.size(), limit)) {
            throw CleanupDecisionError(CleanupDecisionReason::enumerationLimit,
                                       std::string(texts::traversalLimitExceeded));
        }
    }
    // One key per name, not one per comparison.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(result.size());
    for (auto& name : result) {
        // Both arguments are evaluated before the pair is built, and std::move alone moves
        // nothing, so sortKey() still sees the full name.
        keyed.emplace_back(sortKey(name), std::move(name));
    }
    // Pairs compare by key, then by the original name, which settles names that compose to the
    // same text.
    std::ranges::sort(keyed);
    for (std::size_t index = 0; index < keyed.size(); ++index) {
        result[index] = std::move(keyed[index].second);
    }
    return result;
}

void requireUTF8Path(const URL& url) {
    if (!unicode::isValidUTF8(url.path())) {
        throwUnsafe(texts::nameNotUTF8);
    }
}

std::vector<std::string> manualRoot(const URL& url, const CleanupConfiguration& configuration,
                                    CleanupTraversalBudget* budget, std::stop_token stop) {
    return manualRoot(url, configuration, budget, RootBoundary(), std::move(stop));
}

std::vector<std::string> manualRoot(const URL& url, const CleanupConfiguration& configuration,
                                    CleanupTraversalBudget* budget, const RootBoundary& beforeOpen,
                                    std::stop_token stop) {
    if (budget != nullptr) {
        budget->checkpoint();
    }
    // Comes before any folder is opened, so a sensitive path is refused on its text alone.
    requireNoSensitiveComponent(url);
    return enumerationRoot(url, configuration, budget, nullptr, beforeOpen, std::move(stop));
}

// For a caller that already holds the folder and its parent open. The entry is read by name
// through heldParentFd while the listing opens heldFd itself, so the comparison in listedRoot()
// proves that the name still leads to the held folder.
std::vector<std::string> manualRoot(const URL& url, int heldParentFd, int heldFd,
                                    const CleanupConfiguration& configuration, CleanupTraversalBudget* budget,
                                    std::stop_token stop) {
    if (budget != nullptr) {
        budget->checkpoint();
    }
    requireNoSensitiveComponent(url);
    if (budget != nullptr) {
        budget->checkpoint();
    }
    return listedRoot(
        url, heldParentFd, configuration, budget, nullptr, {},
        [&](const std::string&) {
            // The held object itself, never a name that may have come to lead elsewhere.
            return openFolder(heldFd, ".", url);
        },
        std::move(stop));
}

std::vector<std::string> browserDiscoveryRoot(const URL& url, const CleanupConfiguration& configuration,
                                              CleanupTraversalBudget* budget, std::stop_token stop) {
    // Either test is enough: the URL is a discovery scope, or an owner identifier is found for it.
    if (!CleanupBrowserRecipes::isDiscoveryScope(url, configuration) &&
        !CleanupBrowserRecipes::ownerIdentifier(url, configuration)) {
        throwUnsafe("Неизвестная область обнаружения браузера");
    }
    return enumerationRoot(url, configuration, budget, nullptr, {}, std::move(stop));
}

std::vector<std::string> contextEnumerationRoot(const URL& url, const CleanupRecipeContext& context,
                                                const CleanupConfiguration& configuration,
                                                CleanupTraversalBudget* budget, std::stop_token stop) {
    context.validateRecipe(configuration);
    switch (context.kind) {
    case CleanupRecipeContext::Kind::browserCache:
    case CleanupRecipeContext::Kind::derivedData:
    case CleanupRecipeContext::Kind::xcodeCache:
        // The only path that hands listedRoot() a context, which adds the sibling discovery check
        // to both validations.
        return enumerationRoot(url, configuration, budget, &context, {}, std::move(stop));
    // These kinds are listed instead of a default so that a compiler can warn about a kind added
    // later. One left out of the switch would still reach the refusal below.
    case CleanupRecipeContext::Kind::generic:
    case CleanupRecipeContext::Kind::xcode:
    case CleanupRecipeContext::Kind::codex:
    case CleanupRecipeContext::Kind::userCache:
    case CleanupRecipeContext::Kind::toolCache:
    case CleanupRecipeContext::Kind::projectArtifact:
        break;
    }
    throwUnsafe(texts::fileChanged);
}

void validateProvenance(const CleanupRecipeContext& context, const URL& physicalRoot,
                        const URL& logicalSelection, const URL& physicalSelection,
                        const std::function<void(const URL&)>& markerRead) {
    if (!context.requiresBareRepository) {
        return;
    }
    auto parent = openParent(physicalRoot, false);
    if (!parent) {
        throwUnsafe("Корень репозитория недоступен");
    }
    // Lookups by name below go through this descriptor, so moving the root's path meanwhile does
    // not lead them to another folder.
    const UniqueFd root = openFolder(parent->get(), physicalRoot.lastPathComponent(), physicalRoot);
    const Metadata before = info(root);
    if (!sameObject(before, context.rootMetadata) || before.uid != ::getuid()) {
        throwUnsafe("Корень репозитория изменился");
    }
    refuseSharedWrite(before, "Корень репозитория изменился");
    try {
        // Finding ".git" is the failure here. Only ENOENT proves it absent; another error, such as
        // a refused access, leaves the question open and is refused too.
        static_cast<void>(platform::statusAt(root, ".git"));
        throwUnsafe("Рабочая копия репозитория защищена");
    } catch (const platform::SystemCallError& error) {
        if (error.code() != ENOENT) {
            throwUnsafe("Рабочая копия репозитория защищена");
        }
    }
    for (const auto& marker : CleanupRecipes::bareRepositoryMarkerNames()) {
        const URL markerURL = context.root.appendingPathComponent(marker);
        // When the selection is itself a marker and has been moved, the root no longer holds it,
        // so it is read where it lies now. If "objects" is selected and moved elsewhere, that one
        // marker is checked at physicalSelection and the others still under the root.
        const bool moved = logicalSelection.path() == markerURL.path() &&
                           physicalSelection.path() != logicalSelection.path();
        const Metadata metadata =
            moved ? entryMetadata(physicalSelection)
                  : statusAt(root.get(), marker, physicalRoot.appendingPathComponent(marker));
        const bool isFolderMarker = marker == "objects" || marker == "refs";
        // A file with a second hard link could be changed through a name outside the repository.
        // Folders are not held to a link count, since subfolders can add to it.
        const bool shapeHolds =
            isFolderMarker ? metadata.isDirectory() : metadata.isRegularFile() && metadata.links == 1;
        constexpr std::string_view unproved = "Происхождение кэша репозитория больше не подтверждено";
        if (metadata.uid != ::getuid() || !metadata.sameMount(context.rootMetadata) || !shapeHolds) {
            throwUnsafe(unproved);
        }
        refuseSharedWrite(metadata, unproved);
        // Receives the logical URL, even for a moved marker. It runs before the last comparison of
        // the root, so a change to the root made during the call is noticed.
        if (markerRead) {
            markerRead(markerURL);
        }
    }
    // The markers were read one by one: an entry added or replaced meanwhile changes
    // the root's own times.
    if (info(root) != before) {
        throwUnsafe("Репозиторий изменился во время проверки");
    }
}

} // namespace sorvel::CleanupDescriptor
