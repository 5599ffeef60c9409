#include <algorithm>
#include <cerrno>

#include <fcntl.h>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/policy/PathSpelling.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/EventOnlyOpen.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::PathSafety {

namespace {

using CleanupDescriptor::Metadata;

constexpr int folderFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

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

} // namespace

Chain chain(const URL& url, bool allowMissing, const FileSystemRoot& root,
            const ChainBoundaryHook& boundary) {
    validate(url);
    const auto components = componentsBelowRoot(url);

    Walk walk;
    try {
        walk.descriptors.push_back(root.open(folderFlags));
    } catch (const platform::SystemCallError&) {
        throwChanged();
    }
    walk.native = PathSpelling::nativeComponents(components, walk.descriptors.front().get(),
                                                 betweenAliasReadings(boundary));

    Chain result;
    result.identities.push_back(identityOf(CleanupDescriptor::info(walk.descriptors.front())));
    for (std::size_t index = 0; index < walk.native.size(); ++index) {
        const std::string& name = walk.native[index];
        const int current = walk.descriptors.back().get();
        const bool last = index + 1 == walk.native.size();
        UniqueFd opened;
        try {
            // The last component may be a file or a folder and is pinned without
            // reading it; every other one must be a folder.
            opened =
                last ? platform::openEventOnly(current, name) : platform::openAt(current, name, folderFlags);
        } catch (const platform::SystemCallError& error) {
            if (allowMissing && error.code() == ENOENT) {
                verifyAttachments(components, walk, boundary);
                result.isComplete = false;
                return result;
            }
            if (CleanupDescriptor::isAccessRefusal(error.code())) {
                throw CleanupAccessError(url, error.code());
            }
            throw CoreError::unsafe(std::string(texts::pathUnavailableOrLink));
        }
        notify(boundary, ChainBoundary::Stage::opened, index);
        const Metadata metadata = CleanupDescriptor::info(opened);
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
    }
    verifyAttachments(components, walk, boundary);
    result.isComplete = true;
    return result;
}

namespace {

bool holds(const Chain& chain, const FileIdentity& identity) {
    return std::ranges::find(chain.identities, identity) != chain.identities.end();
}

} // namespace

bool contains(const URL& item, const URL& container, const FileSystemRoot& root) {
    const Chain itemChain = chain(item, false, root);
    const Chain containerChain = chain(container, true, root);
    return containerChain.isComplete && !containerChain.identities.empty() &&
           holds(itemChain, containerChain.identities.back());
}

bool overlaps(const URL& item, const URL& protectedPath, const FileSystemRoot& root) {
    const Chain itemChain = chain(item, false, root);
    const Chain protectedChain = chain(protectedPath, true, root);
    const bool itemInside = protectedChain.isComplete && !protectedChain.identities.empty() &&
                            holds(itemChain, protectedChain.identities.back());
    const bool itemAbove =
        !itemChain.identities.empty() && holds(protectedChain, itemChain.identities.back());
    return itemInside || itemAbove;
}

} // namespace sorvel::PathSafety
