#include <algorithm>
#include <deque>

#include <fcntl.h>
#include <sys/stat.h>

#include <core/applications/ApplicationScanSupport.hpp>
#include <core/applications/ApplicationScanner.hpp>
#include <core/applications/HelperRemains.hpp>
#include <core/applications/RemovalRecord.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/model/UUID.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/LocalFiles.hpp>
#include <core/policy/PathSpelling.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::HelperRemains {

namespace {

// What the application scan walks: a folder and its depth below its root.
struct RemainsWalkFolder {
    std::string path;
    int depth;
};

// The helper's record of the remains' folder, where this process may look inside (root
// may; the user's own process may not enter): root's record, as the helper reads it
// back, of the very folder the scan examined, not of another of the helper's folders put
// at its path since. None wherever that is not proven.
std::optional<RemovalRecord> recordOf(const FileCandidate& candidate) {
    try {
        const UniqueFd folder =
            platform::openPath(candidate.id, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        std::optional<RemovalRecord> record = RemovalRecordFile::read(folder.get());
        if (!record || !candidate.identity || record->folder.inode != candidate.identity->inode) {
            return std::nullopt;
        }
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the record tells of the remains: the bundle by its name, and the size of what is
// left of it (none when nothing is, or it cannot be measured whole). Without the record
// the helper deletes nothing there, so no size is told either.
void describe(FileCandidate& candidate, const FilePolicy& policy, const std::stop_token& stopToken) {
    const std::optional<RemovalRecord> record = recordOf(candidate);
    if (!record) {
        return;
    }
    candidate.name = rowName(unicode::replacingInvalidUTF8(record->bundleName));
    candidate.size = policy.size(URL::fileURL(candidate.id + "/" + std::string(itemName), true), stopToken);
}

// Strictly inside one of the roots, with no bundle on the way.
bool inApplicationFolders(const std::string& path, const std::vector<URL>& roots) {
    const URL parent = URL::fileURL(path, true).deletingLastPathComponent();
    if (std::ranges::any_of(PathSpelling::lexicalComponents(parent), [](const std::string& component) {
            return lowercasedPathExtension(component) == "app";
        })) {
        return false;
    }
    return std::ranges::any_of(roots, [&](const URL& root) {
        const std::string rootPath = standardizedPath(root);
        return path != rootPath && path.starts_with(rootPath == "/" ? rootPath : rootPath + "/");
    });
}

} // namespace

std::string rowName(std::string_view deletion) {
    return std::string(texts::interruptedDeletionRemainsOf) + std::string(deletion);
}

std::optional<URL> namedBundle(const FileCandidate& candidate) {
    const std::string_view name = candidate.name;
    if (!isCandidate(candidate) || !name.starts_with(texts::interruptedDeletionRemainsOf)) {
        return std::nullopt;
    }
    const std::string_view bundle = name.substr(texts::interruptedDeletionRemainsOf.size());
    // A name as a folder holds it, never one that would lead elsewhere.
    if (bundle.empty() || bundle == untoldDeletion || bundle == "." || bundle == ".." ||
        bundle.find('/') != std::string_view::npos || bundle.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return candidate.url.deletingLastPathComponent().appendingPathComponent(bundle, true);
}

bool isFolderName(std::string_view name) {
    if (!name.starts_with(folderPrefix)) {
        return false;
    }
    const std::string_view rest = name.substr(folderPrefix.size());
    const std::optional<UUID> uuid = UUID::parse(rest);
    return uuid && uuid->string() == rest;
}

bool hasHelperForm(const platform::FileStatus& folder, const platform::FileStatus& parent) {
    // Only the permission bits: a folder made in a set-group-ID folder inherits that
    // bit, and the helper's own check of what it made leaves it aside too.
    return S_ISDIR(folder.mode) && folder.uid == 0 && (folder.mode & 0777) == 0700 &&
           folder.device == parent.device && folder.mountID == parent.mountID;
}

bool isHelperFolder(const std::string& path) {
    const URL url = URL::fileURL(path, true);
    if (!isFolderName(url.lastPathComponent())) {
        return false;
    }
    try {
        return hasHelperForm(LocalFiles::status(path),
                             LocalFiles::status(url.deletingLastPathComponent().path()));
    } catch (const platform::SystemCallError&) {
        return false;
    }
}

bool isCandidate(const FileCandidate& candidate) {
    return candidate.category == FileCategory::application && candidate.evidence &&
           std::holds_alternative<OwnershipEvidence::ApplicationBundle>(candidate.evidence->value) &&
           isFolderName(candidate.url.lastPathComponent());
}

std::optional<FileCandidate> candidateAt(const FilePolicy& policy, const std::string& path) {
    if (!isHelperFolder(path)) {
        return std::nullopt;
    }
    platform::FileStatus status;
    try {
        status = LocalFiles::status(path);
    } catch (const platform::SystemCallError&) {
        return std::nullopt;
    }
    const URL url = URL::fileURL(path, true);
    CandidateEligibility eligibility = CandidateEligibility::confirmed();
    if (policy.protected_(url, "")) {
        eligibility = CandidateEligibility::protected_(std::string(texts::protectedOrShared));
    }
    return FileCandidate{path,
                         url,
                         rowName(),
                         "",
                         FileCategory::application,
                         std::nullopt,
                         false,
                         std::move(eligibility),
                         OwnershipEvidence::applicationBundle(""),
                         FileIdentity{status.device, status.inode, FileKind::directory}};
}

void verify(const FilePolicy& policy, const FileCandidate& candidate) {
    const std::string path = PathSpelling::lexicalURL(candidate.url).path();
    const auto changed = [&] {
        throw CoreError::unsafe(std::string(texts::fileChangedOrProtected) + path);
    };
    if (!isCandidate(candidate) || candidate.id != path || !candidate.eligibility.isConfirmed() ||
        !candidate.identity || !inApplicationFolders(path, policy.configuration.applicationRoots)) {
        changed();
    }
    static_cast<void>(policy.ancestors(candidate.url));
    const std::optional<FileCandidate> current = candidateAt(policy, path);
    if (!current || !current->eligibility.isConfirmed() || current->identity != candidate.identity) {
        changed();
    }
}

void appendGroups(LeftoversReport& report, const FilePolicy& policy, const std::stop_token& stopToken) {
    const ScanConfiguration& configuration = policy.configuration;
    std::deque<RemainsWalkFolder> queue;
    for (const URL& root : configuration.applicationRoots) {
        queue.push_back({standardizedPath(root), 0});
    }
    long long entryCount = 0;
    while (!queue.empty() && !stopToken.stop_requested()) {
        const RemainsWalkFolder current = std::move(queue.front());
        queue.pop_front();
        std::vector<std::string> names;
        try {
            names = LocalFiles::directoryEntries(current.path);
        } catch (const platform::SystemCallError&) {
            // The application scan has said why it could not read the folder.
            continue;
        }
        for (const std::string& name : names) {
            if (++entryCount > configuration.maxEnumerationCount || stopToken.stop_requested()) {
                return;
            }
            const std::string path = childPath(current.path, name);
            if (std::optional<FileCandidate> candidate = candidateAt(policy, path)) {
                describe(*candidate, policy, stopToken);
                report.groups.push_back(LeftoverGroup{path, candidate->name, "", {*candidate}, false});
                continue;
            }
            const std::optional<platform::FileStatus> status = [&]() -> std::optional<platform::FileStatus> {
                try {
                    return LocalFiles::statusIfPresent(path);
                } catch (const platform::SystemCallError&) {
                    return std::nullopt;
                }
            }();
            if (status && S_ISDIR(status->mode) && lowercasedPathExtension(name) != "app" &&
                current.depth < configuration.maxApplicationDepth) {
                queue.push_back({path, current.depth + 1});
            }
        }
    }
}

} // namespace sorvel::HelperRemains
