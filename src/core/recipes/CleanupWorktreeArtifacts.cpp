/*
 * Proves that a folder is a Flutter build output in a private agent worktree, from its path first
 * and then from the metadata on disk. validate derives the project, worktree and worktree root by
 * stepping up from the artifact, then checks each folder of the chain, the manifest and the ".git"
 * entry, and throws at the first failure. Device and mount id are passed down to the checks, so
 * the whole chain has to lie on one file system. The answer describes the moment of the reads;
 * nothing is held open for the caller afterwards.
 */
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/recipes/CleanupWorktreeArtifacts.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace CleanupWorktreeArtifacts {

const std::set<std::string>& directoryNames() {
    static const std::set<std::string> names{"build", ".dart_tool"};
    return names;
}

bool supports(const URL& url) {
    return directoryNames().contains(url.lastPathComponent());
}

} // namespace CleanupWorktreeArtifacts

namespace CleanupWorktreeArtifactRecipes {

namespace {

namespace fileflags = platform::fileflags;

// The immutable set plus the data-vault flag.
constexpr std::uint32_t protectionFlags = fileflags::immutableSet | fileflags::UF_DATAVAULT;

// Removing an entry from a folder takes both write and search permission on that folder, so the
// two bits are tested together.
constexpr mode_t ownerWriteSearch = S_IWUSR | S_IXUSR;

[[noreturn]] void refuse(CleanupDecisionReason reason, const char* message) {
    throw CleanupDecisionError(reason, message);
}

bool isProtected(const CleanupDescriptor::Metadata& metadata) {
    return (metadata.flags & protectionFlags) != 0;
}

// Both must agree: one device can be mounted at several places, and the device number alone would
// not tell them apart.
bool onDevice(const CleanupDescriptor::Metadata& metadata, std::uint64_t device, std::uint64_t mountID) {
    return metadata.device == device && metadata.mountID == mountID;
}

// Why a folder of the chain is no private folder of the user's: nothing where it is one.
std::optional<std::string> privateFolderRefusal(const CleanupDescriptor::Metadata& metadata,
                                                std::uint64_t device, std::uint64_t mountID) {
    constexpr std::string_view refused = "Рабочая копия общая или защищена";
    if (!metadata.isDirectory() || metadata.uid != ::getuid() || !onDevice(metadata, device, mountID) ||
        (metadata.mode & ownerWriteSearch) != ownerWriteSearch || isProtected(metadata)) {
        return std::string(refused);
    }
    // The owner's side is settled above; what remains is whether others may write, and that
    // refusal carries the same text.
    return CleanupDescriptor::sharedWriteRefusal(metadata, refused);
}

// Git keeps ".git" as a folder in a main checkout and as a small file in a linked worktree, so
// both forms pass. The file must have exactly one link, since a second name would let it be
// changed from outside the project. Links, sockets and other types fail the last test.
bool acceptableGitRoot(const CleanupDescriptor::Metadata& git, std::uint64_t device, std::uint64_t mountID) {
    if (!onDevice(git, device, mountID) || git.uid != ::getuid() || CleanupDescriptor::otherWriters(git) ||
        isProtected(git)) {
        return false;
    }
    if (git.isDirectory()) {
        return (git.mode & ownerWriteSearch) == ownerWriteSearch;
    }
    return git.isRegularFile() && git.links == 1;
}

} // namespace

URL worktreeRoot(const CleanupConfiguration& configuration) {
    return configuration.homeURL().appendingPathComponent(".codex/worktrees", true);
}

std::optional<CleanupDescriptor::Metadata> optionalMetadata(const URL& url, const FileSystemRoot& root) {
    // No parent means that a folder above is absent, which counts as the entry itself being
    // absent.
    const auto parent = CleanupDescriptor::openParent(url, true, root);
    if (!parent) {
        return std::nullopt;
    }
    const std::string name = url.lastPathComponent();
    // The root has no name to look up inside a parent, so the opened descriptor is itself the
    // entry.
    if (name == "/") {
        return CleanupDescriptor::info(*parent);
    }
    if (!platform::isSingleComponent(name)) {
        CleanupDescriptor::throwErrno(EINVAL, url);
    }
    try {
        return CleanupDescriptor::Metadata::from(platform::statusAt(*parent, name));
    } catch (const platform::SystemCallError& error) {
        // Only a missing entry becomes "absent"; a permission or read failure must stay an error,
        // or the caller would take an unreadable entry for one that is not there.
        if (error.code() == ENOENT) {
            return std::nullopt;
        }
        CleanupDescriptor::throwErrno(error.code(), url);
    }
}

// For a home of "/home/u" and the URL "/home/u/.codex/worktrees/a/app/build", the project is
// ".../a/app", the worktree ".../a" and the parent of that the worktree root. An artifact one
// level deeper or higher yields another root and is refused before any metadata is read.
void validate(const URL& url, const CleanupConfiguration& configuration, std::uint64_t device,
              std::uint64_t mountID, const FileSystemRoot& root) {
    const URL artifact = PathSpelling::lexicalURL(url);
    const URL project = artifact.deletingLastPathComponent();
    const URL worktree = project.deletingLastPathComponent();
    const URL worktrees = worktree.deletingLastPathComponent();
    // The path must already equal its lexical form; otherwise the folders checked below could
    // differ from those the given spelling names.
    if (!CleanupWorktreeArtifacts::supports(url) || artifact.path() != url.path() ||
        worktrees.path() != worktreeRoot(configuration).path()) {
        refuse(CleanupDecisionReason::unsupportedRecipe, "Неизвестная рабочая копия проекта");
    }

    const URL& home = configuration.homeURL();
    // Runs from the home folder inwards, so the outermost unsuitable folder decides the refusal.
    // The artifact itself is not in the list.
    for (const URL& folder :
         {home, home.appendingPathComponent(".codex", true), worktrees, worktree, project}) {
        if (std::optional<std::string> refusal =
                privateFolderRefusal(CleanupDescriptor::entryMetadata(folder, root), device, mountID)) {
            throw CleanupDecisionError(CleanupDecisionReason::unsafeFilesystem, std::move(*refusal));
        }
    }

    if (!CleanupDescriptor::manifestExists("pubspec.yaml", project, root)) {
        refuse(CleanupDecisionReason::unsupportedRecipe, "Манифест Flutter не подтверждён");
    }

    const auto manifest =
        CleanupDescriptor::entryMetadata(project.appendingPathComponent("pubspec.yaml"), root);
    const auto git = optionalMetadata(project.appendingPathComponent(".git"), root);
    // An absent ".git" is refused here like an unacceptable one, which is why it is read through
    // optionalMetadata.
    if (!git || !onDevice(manifest, device, mountID) || isProtected(manifest) ||
        !acceptableGitRoot(*git, device, mountID)) {
        refuse(CleanupDecisionReason::unsupportedRecipe, "Корень Git не подтверждён");
    }
}

} // namespace CleanupWorktreeArtifactRecipes

} // namespace sorvel
