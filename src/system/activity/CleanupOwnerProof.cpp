/*
 * Walks from the root folder to an application bundle one descriptor at a time, reads its property
 * list and returns the bytes with the identities of folder and file. Each step opens relative to
 * the descriptor held before it, so renaming a parent during the walk cannot redirect later steps.
 * The list's status is taken before the read and compared afterwards, which ties the bytes to one
 * state of the file. The folder's status is taken once, so a later change to it shows only when
 * two proofs are compared.
 */
#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/model/PropertyList.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/PathSpelling.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileReadError.hpp>
#include <platform/FileStatus.hpp>
#include <platform/OtherWriters.hpp>
#include <platform/SystemCall.hpp>
#include <system/activity/CleanupOwnerProof.hpp>

namespace sorvel::CleanupOwnerProof {

namespace {

using platform::FileReadError;

constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
// O_NONBLOCK keeps the open from hanging if the name turns out to be a FIFO; the check for a
// regular file then refuses it.
constexpr int fileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Both times are kept with nanoseconds. The change time matters because a program can set the
// modification time back, but not the change time directly.
Identity identityOf(const platform::FileStatus& status) {
    return {status.device,
            status.mountID,
            status.inode,
            status.uid,
            status.mode,
            status.size,
            status.modifiedSeconds,
            status.modifiedNanoseconds,
            status.changedSeconds,
            status.changedNanoseconds};
}

UniqueFd openFolder(int parent, const std::string& name) {
    try {
        return platform::openAt(parent, name, folderFlags);
    } catch (const platform::SystemCallError& error) {
        throw FileReadError::noPermission(error.code());
    }
}

bool hasAppExtension(const URL& url) {
    const std::string name = url.lastPathComponent();
    const auto dot = name.rfind('.');
    // The dot must not come first, so a folder named just ".app" is refused, while "Tool.APP"
    // passes because case is ignored.
    return dot != std::string::npos && dot > 0 && unicode::lowercased(name.substr(dot + 1)) == "app";
}

} // namespace

Proof read(const URL& applicationURL, const std::string& bundleIdentifier,
           const std::function<void()>& afterRead) {
    if (!applicationURL.isFileURL() || !hasAppExtension(applicationURL) || !bundleIdentifier.contains('.')) {
        throw FileReadError::corruptFile();
    }
    UniqueFd current = [] {
        try {
            return platform::openPath("/", folderFlags);
        } catch (const platform::SystemCallError& error) {
            throw FileReadError::noPermission(error.code());
        }
    }();
    // O_NOFOLLOW covers only the last component of a path, so each component is opened on its own;
    // a link at any level then fails the walk.
    for (const std::string& component :
         PathSpelling::lexicalComponents(PathSpelling::lexicalURL(applicationURL))) {
        if (component == "/") {
            continue;
        }
        current = openFolder(current.get(), component);
    }
    const UniqueFd bundle = std::move(current);

    platform::FileStatus bundleStatus;
    try {
        bundleStatus = platform::statusOf(bundle);
    } catch (const platform::SystemCallError& error) {
        throw FileReadError::noPermission(error.code());
    }
    // Ownership and write access are examined on the open descriptor, so the answer concerns the
    // same folder that is read below.
    if ((bundleStatus.uid != 0 && bundleStatus.uid != ::getuid()) || platform::othersMayWrite(bundleStatus)) {
        throw FileReadError::noPermission();
    }

    const UniqueFd contents = openFolder(bundle.get(), "Contents");
    const UniqueFd file = [&] {
        try {
            return platform::openAt(contents, "Info.plist", fileFlags);
        } catch (const platform::SystemCallError& error) {
            throw FileReadError::noPermission(error.code());
        }
    }();
    platform::FileStatus fileStatus;
    try {
        fileStatus = platform::statusOf(file);
    } catch (const platform::SystemCallError&) {
        throw FileReadError::corruptFile();
    }
    // The list must belong to the bundle's owner and have a single link, since a second hard link
    // would let the same file be changed under another name.
    if (!S_ISREG(fileStatus.mode) || fileStatus.uid != bundleStatus.uid || fileStatus.links != 1 ||
        fileStatus.size > maximumMetadataBytes) {
        throw FileReadError::corruptFile();
    }

    std::string bytes;
    try {
        bytes = platform::readUpTo(file.get(), static_cast<std::size_t>(maximumMetadataBytes));
    } catch (const platform::SystemCallError& error) {
        throw FileReadError::unknown(error.code());
    }
    // The size checked above is from before the read, and the file may have grown since.
    if (bytes.size() > static_cast<std::size_t>(maximumMetadataBytes)) {
        throw FileReadError::tooLarge();
    }

    if (afterRead) {
        afterRead();
    }
    const Identity metadata = identityOf(fileStatus);
    // The held file and the name are read again. Either reading alone sees both
    // changes: a rewrite in place moves the times the name leads to as well, and a
    // rename over the name changes the held file's change time as it loses its link.
    try {
        if (identityOf(platform::statusOf(file)) != metadata ||
            identityOf(platform::statusAt(contents, "Info.plist")) != metadata) {
            throw FileReadError::corruptFile();
        }
    } catch (const platform::SystemCallError&) {
        throw FileReadError::corruptFile();
    }

    const PropertyListDictionary dictionary = PropertyList::parseDictionary(bytes);
    // Compared only after the second examination, so the identifier comes from bytes whose file
    // was found unchanged.
    if (dictionary.string("CFBundleIdentifier") != bundleIdentifier) {
        throw FileReadError::corruptFile();
    }
    return {identityOf(bundleStatus), metadata, std::move(bytes)};
}

// Folds refusals, failed reads and unparsable lists into one absent value, so the reason is lost;
// callers that need it use read.
std::optional<Proof> readIfProvable(const URL& applicationURL, const std::string& bundleIdentifier) {
    try {
        return read(applicationURL, bundleIdentifier);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace sorvel::CleanupOwnerProof
