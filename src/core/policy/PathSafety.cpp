#include <algorithm>
#include <cerrno>
#include <optional>

#include <fcntl.h>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/policy/PathSpelling.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::PathSafety {

namespace {

using CleanupDescriptor::Metadata;

constexpr int folderFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
// Opens without reading and without side effects, a link as the link itself.
constexpr int pinFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void throwChanged() {
    throw CoreError::unsafe(std::string(texts::fileChanged));
}

void validate(const URL& url) {
    const std::string path = url.path();
    const auto& host = url.host();
    if (!url.isFileURL() || url.query() || url.fragment() || path.size() > maximumPathBytes ||
        path.find('\0') != std::string::npos || (host && !host->empty() && *host != "localhost")) {
        throwChanged();
    }
}

std::vector<std::string> componentsBelowRoot(const URL& url) {
    auto components = url.pathComponents();
    if (components.empty() || components.front() != "/") {
        throw CoreError::unsafe(std::string(texts::ambiguousPath));
    }
    components.erase(components.begin());
    if (std::ranges::any_of(components, [](const std::string& c) { return c == "." || c == ".."; })) {
        throw CoreError::unsafe(std::string(texts::ambiguousPath));
    }
    return components;
}

FileIdentity identityOf(const Metadata& metadata) {
    return FileIdentity{metadata.device, metadata.inode,
                        metadata.isDirectory() ? FileKind::directory : FileKind::file};
}

// The reading of a name and of the descriptor opened through it describe one entry.
// The mount id is compared with the device: a bind mount shares the device number.
bool sameEntry(const Metadata& opened, const Metadata& named) {
    return opened.device == named.device && opened.mountID == named.mountID && opened.inode == named.inode &&
           opened.uid == named.uid && opened.gid == named.gid && opened.mode == named.mode &&
           opened.flags == named.flags;
}

Metadata namedMetadata(int parentFd, const std::string& name) {
    try {
        return Metadata::from(platform::statusAt(parentFd, name));
    } catch (const platform::SystemCallError&) {
        throwChanged();
    }
}

// The folder really hangs below `parentFd`: its ".." is that folder.
void requireParent(int folderFd, int parentFd) {
    UniqueFd up;
    try {
        up = platform::openAt(folderFd, "..", folderFlags);
    } catch (const platform::SystemCallError&) {
        throwChanged();
    }
    const Metadata upper = CleanupDescriptor::info(up);
    const Metadata parent = CleanupDescriptor::info(parentFd);
    if (upper.device != parent.device || upper.inode != parent.inode ||
        upper.isDirectory() != parent.isDirectory()) {
        throwChanged();
    }
}

struct Walk {
    std::vector<std::string> native;
    std::vector<std::string> names;
    // descriptors[0] is the root; descriptors[i + 1] was opened through names[i].
    std::vector<UniqueFd> descriptors;
    // What each descriptor showed when it was proven, in the same order.
    std::vector<Metadata> records;
};

void notify(const ChainBoundaryHook& boundary, ChainBoundary::Stage stage, std::size_t index = 0) {
    if (boundary) {
        boundary(ChainBoundary{stage, index});
    }
}

std::function<void()> betweenAliasReadings(const ChainBoundaryHook& boundary) {
    if (!boundary) {
        return {};
    }
    return [&boundary] {
        notify(boundary, ChainBoundary::Stage::aliasRead);
    };
}

void verifyAttachments(const std::vector<std::string>& components, const Walk& walk,
                       const ChainBoundaryHook& boundary) {
    notify(boundary, ChainBoundary::Stage::walked);
    const int rootFd = walk.descriptors.front().get();
    if (PathSpelling::nativeComponents(components, rootFd, betweenAliasReadings(boundary)) != walk.native) {
        throwChanged();
    }
    for (std::size_t index = 0; index < walk.names.size(); ++index) {
        const int parentFd = walk.descriptors[index].get();
        const int childFd = walk.descriptors[index + 1].get();
        const Metadata child = CleanupDescriptor::info(childFd);
        if (!sameEntry(child, namedMetadata(parentFd, walk.names[index]))) {
            throwChanged();
        }
        if (child.isDirectory()) {
            requireParent(childFd, parentFd);
        }
    }
}

// Opens component `index` of walk.native below the last descriptor and proves it as
// chain() does: no link, no special file, its name's entry, and for a folder its ".."
// the folder it was opened from. False when it is missing and `allowMissing`.
bool openComponent(const URL& url, bool allowMissing, const ChainBoundaryHook& boundary, Walk& walk,
                   Chain& result, std::size_t index) {
    const std::string& name = walk.native[index];
    const int current = walk.descriptors.back().get();
    const bool last = index + 1 == walk.native.size();
    UniqueFd opened;
    try {
        // The last component may be a file or a folder and is pinned without
        // reading it, as platform::openEventOnly pins it, its link test made on the
        // one reading of the pinned object below; every other one must be a folder.
        opened = platform::openAt(current, name, last ? pinFlags : folderFlags);
    } catch (const platform::SystemCallError& error) {
        if (allowMissing && error.code() == ENOENT) {
            return false;
        }
        if (CleanupDescriptor::isAccessRefusal(error.code())) {
            throw CleanupAccessError(url, error.code());
        }
        throw CoreError::unsafe(std::string(texts::pathUnavailableOrLink));
    }
    notify(boundary, ChainBoundary::Stage::opened, index);
    const Metadata metadata = CleanupDescriptor::info(opened);
    // A pinned link is the link itself, refused as a link met anywhere else is.
    if (metadata.isSymbolicLink()) {
        throw CoreError::unsafe(std::string(texts::pathUnavailableOrLink));
    }
    if (!metadata.isDirectory() && !metadata.isRegularFile()) {
        throw CoreError::unsafe(std::string(texts::specialFilesProtected));
    }
    const Metadata named = namedMetadata(current, name);
    if (!sameEntry(metadata, named)) {
        throwChanged();
    }
    notify(boundary, ChainBoundary::Stage::named, index);
    if (metadata.isDirectory()) {
        requireParent(opened.get(), current);
    }
    result.identities.push_back(identityOf(named));
    walk.descriptors.push_back(std::move(opened));
    walk.names.push_back(name);
    walk.records.push_back(named);
    return true;
}

// The walk of chain(), keeping what it opened.
Chain walkChain(const URL& url, bool allowMissing, const FileSystemRoot& root,
                const ChainBoundaryHook& boundary, Walk& walk) {
    validate(url);
    const auto components = componentsBelowRoot(url);

    try {
        walk.descriptors.push_back(root.open(folderFlags));
    } catch (const platform::SystemCallError&) {
        throwChanged();
    }
    walk.native = PathSpelling::nativeComponents(components, walk.descriptors.front().get(),
                                                 betweenAliasReadings(boundary));

    Chain result;
    walk.records.push_back(CleanupDescriptor::info(walk.descriptors.front()));
    result.identities.push_back(identityOf(walk.records.front()));
    for (std::size_t index = 0; index < walk.native.size(); ++index) {
        if (!openComponent(url, allowMissing, boundary, walk, result, index)) {
            verifyAttachments(components, walk, boundary);
            result.isComplete = false;
            return result;
        }
    }
    verifyAttachments(components, walk, boundary);
    result.isComplete = true;
    return result;
}

} // namespace

Chain chain(const URL& url, bool allowMissing, const FileSystemRoot& root,
            const ChainBoundaryHook& boundary) {
    Walk walk;
    return walkChain(url, allowMissing, root, boundary, walk);
}

namespace {

bool holds(const Chain& chain, const FileIdentity& identity) {
    return std::ranges::find(chain.identities, identity) != chain.identities.end();
}

} // namespace

bool contains(const Chain& item, const Chain& container) {
    return container.isComplete && !container.identities.empty() && holds(item, container.identities.back());
}

bool overlaps(const Chain& item, const Chain& protectedChain) {
    const bool itemAbove = !item.identities.empty() && holds(protectedChain, item.identities.back());
    return contains(item, protectedChain) || itemAbove;
}

bool contains(const URL& item, const URL& container, const FileSystemRoot& root) {
    const Chain itemChain = chain(item, false, root);
    return contains(itemChain, chain(container, true, root));
}

bool overlaps(const URL& item, const URL& protectedPath, const FileSystemRoot& root) {
    const Chain itemChain = chain(item, false, root);
    return overlaps(itemChain, chain(protectedPath, true, root));
}

namespace {

// One object: the same device, mount and inode, a folder or not. Owner, mode and
// flags may change while the object is held: the user may change them.
bool sameObject(const Metadata& current, const Metadata& record) {
    return current.device == record.device && current.mountID == record.mountID &&
           current.inode == record.inode && current.isDirectory() == record.isDirectory();
}

// The reading of a name that should lead to a component, mapped as a failed open of
// that component is in chain(): an access refusal names `url`, any other failure is
// a path that leads nowhere.
Metadata componentMetadata(int parentFd, const std::string& name, const URL& url) {
    try {
        return Metadata::from(platform::statusAt(parentFd, name));
    } catch (const platform::SystemCallError& error) {
        if (CleanupDescriptor::isAccessRefusal(error.code())) {
            throw CleanupAccessError(url, error.code());
        }
        throw CoreError::unsafe(std::string(texts::pathUnavailableOrLink));
    }
}

// A last component read by name must be what chain() would have pinned: no link, no
// special file.
void requirePinnable(const Metadata& metadata) {
    if (metadata.isSymbolicLink()) {
        throw CoreError::unsafe(std::string(texts::pathUnavailableOrLink));
    }
    if (!metadata.isDirectory() && !metadata.isRegularFile()) {
        throw CoreError::unsafe(std::string(texts::specialFilesProtected));
    }
}

bool missing(const platform::SystemCallError& error, bool allowMissing) {
    return allowMissing && error.code() == ENOENT;
}

} // namespace

HeldChain HeldChain::hold(const URL& url, const FileSystemRoot& root, const ChainBoundaryHook& boundary) {
    Walk walk;
    HeldChain held;
    held.m_chain = walkChain(url, false, root, boundary, walk);
    held.m_components = componentsBelowRoot(url);
    held.m_names = std::move(walk.names);
    held.m_descriptors = std::move(walk.descriptors);
    held.m_records = std::move(walk.records);
    return held;
}

HeldChain HeldChain::hold(const URL& url, HeldChain&& near, const FileSystemRoot& root,
                          const ChainBoundaryHook& boundary) {
    // Whatever this shortcut cannot take as it stands is proven as hold() proves it.
    const auto fresh = [&] {
        near = HeldChain();
        return hold(url, root, boundary);
    };
    validate(url);
    const std::vector<std::string> components = componentsBelowRoot(url);
    Walk walk;
    if (near.m_descriptors.empty()) {
        return fresh();
    }
    walk.native = PathSpelling::nativeComponents(components, near.m_descriptors.front().get(),
                                                 betweenAliasReadings(boundary));
    std::size_t shared = 0;
    while (shared < walk.native.size() && shared < near.m_names.size() &&
           walk.native[shared] == near.m_names[shared]) {
        ++shared;
    }
    if (shared == 0) {
        return fresh();
    }
    // The shared folders, each still its name's entry; a folder that was a folder
    // then is one now and hangs below the folder above it.
    const auto stillNamed = [&](std::size_t level) {
        std::optional<platform::FileStatus> status;
        try {
            status =
                platform::statusAtIfPresent(near.m_descriptors[level - 1].get(), near.m_names[level - 1]);
        } catch (const platform::SystemCallError&) {
            return false;
        }
        return status && sameEntry(Metadata::from(*status), near.m_records[level]);
    };
    for (std::size_t level = 1; level <= shared; ++level) {
        if (!stillNamed(level)) {
            return fresh();
        }
    }
    Chain result;
    result.identities.assign(near.m_chain.identities.begin(),
                             near.m_chain.identities.begin() + static_cast<std::ptrdiff_t>(shared + 1));
    walk.descriptors = std::move(near.m_descriptors);
    walk.descriptors.resize(shared + 1);
    walk.records.assign(near.m_records.begin(),
                        near.m_records.begin() + static_cast<std::ptrdiff_t>(shared + 1));
    walk.names.assign(near.m_names.begin(), near.m_names.begin() + static_cast<std::ptrdiff_t>(shared));
    near = HeldChain();
    for (std::size_t index = shared; index < walk.native.size(); ++index) {
        openComponent(url, false, boundary, walk, result, index);
    }
    // Every component still attached once all are open, as chain() ends: the system
    // aliases read again, the shared folders by one read of each name, the others
    // as chain() proves them.
    notify(boundary, ChainBoundary::Stage::walked);
    if (PathSpelling::nativeComponents(components, walk.descriptors.front().get(),
                                       betweenAliasReadings(boundary)) != walk.native) {
        throwChanged();
    }
    for (std::size_t level = 1; level < walk.descriptors.size(); ++level) {
        const int parentFd = walk.descriptors[level - 1].get();
        const int childFd = walk.descriptors[level].get();
        if (level <= shared) {
            const Metadata named = namedMetadata(parentFd, walk.names[level - 1]);
            if (!sameEntry(named, walk.records[level])) {
                throwChanged();
            }
            continue;
        }
        const Metadata child = CleanupDescriptor::info(childFd);
        if (!sameEntry(child, namedMetadata(parentFd, walk.names[level - 1]))) {
            throwChanged();
        }
        if (child.isDirectory()) {
            requireParent(childFd, parentFd);
        }
    }
    result.isComplete = true;
    HeldChain held;
    held.m_chain = std::move(result);
    held.m_components = components;
    held.m_names = std::move(walk.names);
    held.m_descriptors = std::move(walk.descriptors);
    held.m_records = std::move(walk.records);
    return held;
}

void HeldChain::reprove(const URL& url, LevelReadings* readings) const {
    // Top down, so that the first difference found is the one nearest to "/". A name
    // that leads to the held object proves its ".." too: a folder has one name here,
    // and the folder above is proven by its own name in turn.
    struct Emptied {
        LevelReadings* readings;
        ~Emptied() {
            if (readings) {
                readings->clear();
            }
        }
    } emptied{readings};
    for (std::size_t level = 1; level < m_descriptors.size(); ++level) {
        const Metadata* read = readings ? readings->find(m_records[level - 1], m_names[level - 1]) : nullptr;
        const Metadata named =
            read ? *read : componentMetadata(m_descriptors[level - 1].get(), m_names[level - 1], url);
        if (!sameObject(named, m_records[level])) {
            throwChanged();
        }
    }
}

void LevelReadings::add(const Metadata& folder, const std::string& name, const Metadata& named) {
    m_readings.push_back(Reading{folder.device, folder.mountID, folder.inode, name, named});
}

const Metadata* LevelReadings::find(const Metadata& folder, const std::string& name) const {
    for (const Reading& reading : m_readings) {
        if (reading.device == folder.device && reading.mountID == folder.mountID &&
            reading.inode == folder.inode && reading.name == name) {
            return &reading.named;
        }
    }
    return nullptr;
}

std::vector<std::string> HeldChain::nativeComponents(const std::vector<std::string>& components) const {
    // A path that starts like the held one is respelled as it was when the chain was
    // proven; the system aliases are read again with every folder held anew.
    if (!components.empty() && !m_components.empty() && components.front() == m_components.front()) {
        if (m_names.size() > m_components.size() && m_names.front() != m_components.front()) {
            std::vector<std::string> native;
            native.reserve(components.size() + 1);
            native.push_back(m_names.front());
            native.insert(native.end(), components.begin(), components.end());
            return native;
        }
        return components;
    }
    return PathSpelling::nativeComponents(components, m_descriptors.front().get());
}

HeldChain::Spelling HeldChain::spell(const URL& url) const {
    Spelling spelling{url, {}, 0, nullptr, false};
    try {
        validate(url);
        const std::vector<std::string> components = componentsBelowRoot(url);
        // nativeComponents() reads the file system only for an alias name that the
        // held path does not start with.
        spelling.lasting = components.empty() || !PathSpelling::isAppleAliasName(components.front()) ||
                           (!m_components.empty() && components.front() == m_components.front());
        spelling.native = nativeComponents(components);
    } catch (...) {
        spelling.refusal = std::current_exception();
        return spelling;
    }
    while (spelling.shared < spelling.native.size() && spelling.shared < m_names.size() &&
           spelling.native[spelling.shared] == m_names[spelling.shared]) {
        ++spelling.shared;
    }
    return spelling;
}

Chain HeldChain::resolve(const Spelling& spelling, bool allowMissing, Metadata* last) const {
    if (spelling.refusal) {
        std::rethrow_exception(spelling.refusal);
    }
    const std::size_t shared = spelling.shared;
    Chain result = sharedPart(spelling);
    return resolveBelow(spelling, shared, m_descriptors[shared].get(), std::move(result), allowMissing, last);
}

Chain HeldChain::sharedPart(const Spelling& spelling) const {
    // Room for every component: a chain is made for each read, and growing it on the
    // way costs more than the identities themselves.
    Chain result;
    result.identities.reserve(spelling.native.size() + 1);
    result.identities.assign(m_chain.identities.begin(),
                             m_chain.identities.begin() + static_cast<std::ptrdiff_t>(spelling.shared + 1));
    result.isComplete = true;
    return result;
}

Chain HeldChain::resolveBelow(const Spelling& spelling, std::size_t from, int base, Chain result,
                              bool allowMissing, Metadata* last) const {
    const URL& url = spelling.url;
    const std::vector<std::string>& native = spelling.native;

    // The folders below `base`, opened and proven as chain() proves them, then proven
    // still attached once the walk is done.
    std::vector<UniqueFd> opened;
    const auto parentOf = [&](std::size_t index) {
        return index == 0 ? base : opened[index - 1].get();
    };
    const auto attached = [&] {
        for (std::size_t index = 0; index < opened.size(); ++index) {
            if (!sameEntry(CleanupDescriptor::info(opened[index]),
                           namedMetadata(parentOf(index), native[from + index]))) {
                throwChanged();
            }
            requireParent(opened[index].get(), parentOf(index));
        }
    };
    for (std::size_t index = from; index < native.size(); ++index) {
        const std::string& name = native[index];
        const int current = parentOf(index - from);
        if (index + 1 == native.size()) {
            std::optional<platform::FileStatus> status;
            try {
                status = platform::statusAtIfPresent(current, name);
            } catch (const platform::SystemCallError& error) {
                if (CleanupDescriptor::isAccessRefusal(error.code())) {
                    throw CleanupAccessError(url, error.code());
                }
                throw CoreError::unsafe(std::string(texts::pathUnavailableOrLink));
            }
            if (!status) {
                if (!allowMissing) {
                    throw CoreError::unsafe(std::string(texts::pathUnavailableOrLink));
                }
                attached();
                result.isComplete = false;
                return result;
            }
            const Metadata named = Metadata::from(*status);
            requirePinnable(named);
            result.identities.push_back(identityOf(named));
            if (last) {
                *last = named;
            }
            break;
        }
        UniqueFd folder;
        try {
            folder = platform::openAt(current, name, folderFlags);
        } catch (const platform::SystemCallError& error) {
            if (missing(error, allowMissing)) {
                attached();
                result.isComplete = false;
                return result;
            }
            if (CleanupDescriptor::isAccessRefusal(error.code())) {
                throw CleanupAccessError(url, error.code());
            }
            throw CoreError::unsafe(std::string(texts::pathUnavailableOrLink));
        }
        const Metadata named = namedMetadata(current, name);
        if (!sameEntry(CleanupDescriptor::info(folder), named)) {
            throwChanged();
        }
        requireParent(folder.get(), current);
        result.identities.push_back(identityOf(named));
        opened.push_back(std::move(folder));
    }
    attached();
    return result;
}

HeldChain::Branch HeldChain::branch(Spelling spelling, std::size_t limit,
                                    const std::vector<const Branch*>& beside) const {
    Branch branch(std::move(spelling));
    if (branch.m_spelling.refusal) {
        return branch;
    }
    const std::vector<std::string>& native = branch.m_spelling.native;
    const std::size_t shared = branch.m_spelling.shared;
    // Folders only: the last component is read afresh at every read.
    const std::size_t folders = native.size() > shared ? native.size() - shared - 1 : 0;
    // The longest run of folders another branch keeps for the same names.
    for (const Branch* other : beside) {
        if (other->m_stale || other->m_spelling.refusal || other->m_spelling.shared != shared) {
            continue;
        }
        std::size_t common = 0;
        while (common < folders && common < other->m_folders.size() && !other->m_folders[common]->failed &&
               other->m_spelling.native[shared + common] == native[shared + common]) {
            ++common;
        }
        if (common > branch.m_folders.size()) {
            branch.m_folders.assign(other->m_folders.begin(),
                                    other->m_folders.begin() + static_cast<std::ptrdiff_t>(common));
        }
    }
    for (std::size_t index = shared + branch.m_folders.size();
         index < shared + folders && branch.m_opened < limit; ++index) {
        const int parent = branch.m_folders.empty() ? m_descriptors[shared].get()
                                                    : branch.m_folders.back()->descriptor.get();
        try {
            UniqueFd folder = platform::openAt(parent, native[index], folderFlags);
            const Metadata named = Metadata::from(platform::statusAt(parent, native[index]));
            if (!sameEntry(CleanupDescriptor::info(folder), named)) {
                break;
            }
            requireParent(folder.get(), parent);
            branch.m_folders.push_back(
                std::make_shared<Branch::Kept>(Branch::Kept{std::move(folder), named}));
            ++branch.m_opened;
        } catch (const std::exception&) {
            // Whatever refuses it here is met again, and reported, by each read.
            break;
        }
    }
    return branch;
}

bool HeldChain::carries(Branch& branch, const Spelling& spelling) const {
    // Spelled the same, and this chain holds the components the branch takes from its
    // chain: the same names from "/" down to the folder its first kept folder lies in.
    // Each read proves every kept folder by its name in the folder this chain holds
    // there, so a branch carried over reads as one made here would.
    if (branch.m_stale || spelling.refusal || branch.m_spelling.refusal ||
        spelling.native != branch.m_spelling.native || spelling.shared < branch.m_spelling.shared) {
        return false;
    }
    branch.m_spelling.lasting = spelling.lasting;
    return true;
}

Chain HeldChain::resolve(Branch& branch, bool allowMissing, Metadata* last, std::uint64_t read) const {
    const Spelling& spelling = branch.m_spelling;
    if (spelling.refusal || branch.m_folders.empty()) {
        return resolve(spelling, allowMissing, last);
    }
    const std::size_t shared = spelling.shared;
    Chain result = sharedPart(spelling);
    // Top down, as reprove(): each kept folder is still its name's entry, unchanged.
    int parent = m_descriptors[shared].get();
    for (std::size_t level = 0; level < branch.m_folders.size(); ++level) {
        Branch::Kept& kept = *branch.m_folders[level];
        if (read == 0 || kept.provenIn != read || kept.failed) {
            std::optional<platform::FileStatus> status;
            if (!kept.failed) {
                try {
                    status = platform::statusAtIfPresent(parent, spelling.native[shared + level]);
                } catch (const platform::SystemCallError&) {
                    // Left to the full read, which reports it as it always has.
                }
            }
            if (!status || !sameEntry(Metadata::from(*status), kept.record)) {
                kept.failed = true;
                branch.m_stale = true;
                return resolve(spelling, allowMissing, last);
            }
            kept.provenIn = read;
        }
        result.identities.push_back(identityOf(kept.record));
        parent = kept.descriptor.get();
    }
    return resolveBelow(spelling, shared + branch.m_folders.size(), parent, std::move(result), allowMissing,
                        last);
}

Chain HeldChain::entry(const URL& url, const std::string& name, Metadata& metadata) const {
    validate(url);
    if (name.empty() || name == "." || name == "..") {
        throw CoreError::unsafe(std::string(texts::ambiguousPath));
    }
    metadata = componentMetadata(descriptor(), name, url);
    requirePinnable(metadata);
    Chain result;
    result.identities.reserve(m_chain.identities.size() + 1);
    result.identities = m_chain.identities;
    result.identities.push_back(identityOf(metadata));
    result.isComplete = m_chain.isComplete;
    return result;
}

} // namespace sorvel::PathSafety
