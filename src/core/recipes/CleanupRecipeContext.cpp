/*
 * Checks a recipe's root, its nodes and the folders above them, and throws at the first failure.
 * validateRecipe ties the root to a location known for its kind, validateNode judges one object by
 * its metadata, and validateAncestor applies a shorter test to the folders above.
 * validateSiblingDiscovery chains them: recipe, names, root, ancestors up to the library folder,
 * then the folder itself. The context is not changed; its recorded root metadata and boundary are
 * what fresh metadata is compared with.
 */
#include <array>
#include <span>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/recipes/CleanupBrowserRecipes.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <core/recipes/CleanupWorktreeArtifacts.hpp>
#include <platform/FileStatus.hpp>

namespace sorvel {

namespace {

using namespace std::string_view_literals;
using Metadata = CleanupDescriptor::Metadata;
namespace fileflags = platform::fileflags;

// Relative to the library folder and matched as whole locations, so a folder below one of them is
// not accepted as a root.
constexpr std::array xcodeCacheRoots{"Developer/Xcode/Products"sv, "Developer/Xcode/DocumentationCache"sv,
                                     "Developer/Xcode/DocumentationIndex"sv,
                                     "Developer/Xcode/iOS Device Logs"sv,
                                     "Developer/Xcode/watchOS Device Logs"sv};
constexpr std::array simulatorCacheRoots{"Developer/CoreSimulator/Caches"sv};

constexpr mode_t anyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
// Removing an entry from a folder takes both write and search permission on it: mode 0700 has both
// bits, 0500 lacks write and 0600 lacks search.
constexpr mode_t ownerWriteSearch = S_IWUSR | S_IXUSR;

[[noreturn]] void refuse(CleanupDecisionReason reason, const char* message) {
    throw CleanupDecisionError(reason, message);
}

// Unlike refuse, this hands over no CleanupDecisionReason, so a handler for CleanupDecisionError
// has none to read.
[[noreturn]] void unsafe(const char* message) {
    throw CoreError::unsafe(message);
}

// URLs are compared in their lexically normalised form.
bool sameLocation(const URL& left, const URL& right) {
    return left.isFileURL() && right.isFileURL() &&
           PathSpelling::lexicalURL(left) == PathSpelling::lexicalURL(right);
}

// The metadata test that every listed node and the root pass; the first failure wins.
void validateNode(const CleanupRecipeContext& context, const URL& node, const Metadata& metadata) {
    if ((metadata.flags & fileflags::UF_DATAVAULT) != 0) {
        unsafe("Системное хранилище защищено");
    }
    if ((metadata.flags & fileflags::undeletableSet) != 0) {
        unsafe("Флаги файловой системы запрещают удаление объекта");
    }
    const bool directory = metadata.isDirectory();
    constexpr const char* refused = "Общие, специальные и чужие файлы защищены";
    // The onBoundary test keeps the walk from crossing into another mounted file system, even one
    // owned by the same user.
    if (metadata.uid != ::getuid() || !context.onBoundary(metadata) ||
        (directory && (metadata.mode & anyWrite) == 0)) {
        unsafe(refused);
    }
    if (const std::optional<std::string> refusal = CleanupDescriptor::sharedWriteRefusal(metadata, refused)) {
        throw CoreError::unsafe(*refusal);
    }
    // Symbolic links, sockets and devices end here at the latest; the context's
    // allowsSymlinkEntries is not consulted.
    if (!directory && !metadata.isRegularFile()) {
        unsafe(refused);
    }
    if (directory && (metadata.mode & ownerWriteSearch) != ownerWriteSearch) {
        unsafe("Каталог недоступен для безопасного удаления");
    }
    // Runs before the general link test, so a permitted sensitive file with two links is reported
    // as sensitiveData and not as a hard link.
    context.validateSensitiveException(node, metadata);
    // The root must still be the object recorded in the context. Replacing the folder changes its
    // inode, and a chmod from 0755 to 0700 is enough to fail. Size, times and link count are left
    // out, so ordinary changes to its contents do not count.
    if (node.path() == context.root.path()) {
        const Metadata& recorded = context.rootMetadata;
        // The mount id beside the device: a bind mount keeps its file system's device.
        if (metadata.device != recorded.device || metadata.mountID != recorded.mountID ||
            metadata.inode != recorded.inode || metadata.uid != recorded.uid ||
            metadata.gid != recorded.gid || metadata.mode != recorded.mode ||
            metadata.flags != recorded.flags) {
            unsafe("Корень рецепта изменился");
        }
    }
    // Limited to files because a folder normally has several links: on many file systems its
    // subfolders each add one.
    if (!directory && metadata.links != 1) {
        throw CleanupDecisionError(CleanupDecisionReason::unsafeFilesystem,
                                   std::string(texts::hardLinksProtected),
                                   CleanupMetadataProtection::hardLink(node));
    }
}

} // namespace

// Returns silently when the root is accepted and throws otherwise.
void CleanupRecipeContext::validateRecipe(const CleanupConfiguration& configuration) const {
    const URL& library = configuration.libraryURL();
    switch (kind) {
    case Kind::derivedData:
        // The parent is compared, so the root must be a direct child of DerivedData; DerivedData
        // itself and deeper folders are refused. The simulator producer, which
        // permitsKnownSensitive accepts for this kind, is refused here.
        if (producer != CleanupCacheProducer::xcode ||
            !sameLocation(root.deletingLastPathComponent(),
                          library.appendingPathComponent("Developer/Xcode/DerivedData", true))) {
            refuse(CleanupDecisionReason::unsupportedRecipe, "Неизвестный корень производных данных Xcode");
        }
        return;
    case Kind::xcodeCache: {
        // Stays empty for another or an absent producer, so the loop finds nothing and the refusal
        // below follows.
        std::span<const std::string_view> candidates;
        if (producer == CleanupCacheProducer::xcode) {
            candidates = xcodeCacheRoots;
        } else if (producer == CleanupCacheProducer::simulator) {
            candidates = simulatorCacheRoots;
        }
        for (const auto candidate : candidates) {
            if (sameLocation(root, library.appendingPathComponent(candidate, true))) {
                return;
            }
        }
        refuse(CleanupDecisionReason::unsupportedRecipe, "Неизвестный корень кэша разработчика");
    }
    case Kind::browserCache: {
        const auto found = CleanupBrowserRecipes::ownerIdentifier(root, configuration);
        // A known location is not enough: the owner recorded in the context must be the one that
        // the location yields.
        if (!found || *found != owner) {
            refuse(CleanupDecisionReason::unsupportedRecipe, "Неизвестный корень кэша браузера");
        }
        return;
    }
    case Kind::projectArtifact:
        CleanupWorktreeArtifactRecipes::validate(root, configuration, boundaryDevice, boundaryMountID);
        return;
    // These kinds have no location rule in this step.
    case Kind::generic:
    case Kind::xcode:
    case Kind::codex:
    case Kind::userCache:
    case Kind::toolCache:
        return;
    }
}

void CleanupRecipeContext::validateAncestor(const URL& url, const URL& library,
                                            const Metadata& metadata) const {
    // Tool caches outside the Library folder (in the home folder, say) do not test
    // their ancestors.
    if (producer && !CleanupRecipes::liesAtOrBelow(url, library)) {
        return;
    }
    constexpr const char* refused = "Предок кэша общий или недоступен";
    // The flags and the sensitive name of an ancestor are not tested, since the ancestor is not
    // itself a target.
    if (!metadata.isDirectory() || metadata.uid != ::getuid() || (metadata.mode & S_IWUSR) == 0) {
        refuse(CleanupDecisionReason::unsafeFilesystem, refused);
    }
    if (const std::optional<std::string> refusal = CleanupDescriptor::sharedWriteRefusal(metadata, refused)) {
        throw CleanupDecisionError(CleanupDecisionReason::unsafeFilesystem, *refusal);
    }
    if (!onBoundary(metadata)) {
        refuse(CleanupDecisionReason::unsafeFilesystem, "Переход на другое устройство защищён");
    }
}

void CleanupRecipeContext::validateSiblingDiscovery(const URL& url, const Metadata& metadata,
                                                    const CleanupConfiguration& configuration) const {
    validateRecipe(configuration);

    // sensitivePath lets a permitted sensitive file through, but such a file is nothing to search
    // in; among permitted names an artifact folder alone may go on.
    const bool flagged = CleanupDescriptor::sensitive(url.lastPathComponent());
    if (!CleanupRecipes::liesAtOrBelow(url, root) || sensitivePath(url) ||
        (flagged && permitsKnownSensitive(url) && !isArtifactDirectory(url, metadata))) {
        refuse(CleanupDecisionReason::sensitiveData, "Защищённая папка не допускает поиск артефактов");
    }

    // Reads the root afresh, so a root replaced since the context was made is noticed before
    // anything below it is judged.
    validateNode(*this, root, CleanupDescriptor::entryMetadata(root));

    const URL& library = configuration.libraryURL();
    // Starts at the parent and climbs to the library folder, which is tested as well. For a folder
    // outside the library the loop does not run.
    URL folder = url.deletingLastPathComponent();
    while (CleanupRecipes::liesAtOrBelow(folder, library)) {
        validateAncestor(folder, library, CleanupDescriptor::entryMetadata(folder));
        const URL parent = folder.deletingLastPathComponent();
        // The second comparison ends the climb at a path that is its own parent, where the loop
        // would otherwise not advance.
        if (folder.path() == library.path() || parent.path() == folder.path()) {
            break;
        }
        folder = parent;
    }

    validateNode(*this, url, metadata);
    // Needed after validateNode, which also accepts a regular file.
    if (!metadata.isDirectory()) {
        refuse(CleanupDecisionReason::unsafeFilesystem, "Рецепт требует обычную папку");
    }
}

} // namespace sorvel
