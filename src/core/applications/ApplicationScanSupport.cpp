/*
 * Turns system-level file facts into the errors and eligibility verdicts that the application
 * scans put in their reports. It keeps no state of its own; a stop request or an unreadable folder
 * leaves as an exception, while a doubtful entry comes back as a verdict.
 */
#include <core/applications/ApplicationScanSupport.hpp>
#include <core/applications/ApplicationScanner.hpp>
#include <core/model/CoreError.hpp>
#include <core/policy/LocalFiles.hpp>
#include <platform/ErrnoText.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

std::vector<std::string> listApplicationFolder(const std::string& path) {
    try {
        return LocalFiles::directoryEntries(path);
    } catch (const platform::SystemCallError& error) {
        // Callers catch Error around the listing, so the system failure is converted here and
        // carries the folder path with it.
        throw CoreError::unsafe(std::string(texts::folderUnreadable) + path + " (" +
                                platform::errnoText(error.code()) + ")");
    }
}

std::string childPath(const std::string& folder, const std::string& name) {
    // The root folder gives an empty prefix: "/" and "opt" make "/opt", not "//opt".
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

void throwIfCancelled(const std::stop_token& stopToken) {
    if (stopToken.stop_requested()) {
        throw CancellationError();
    }
}

CandidateEligibility relatedEntryEligibility(const FilePolicy& policy, const URL& entry,
                                             FileCategory category) {
    try {
        // Only the throw matters, so the returned ancestors are dropped.
        static_cast<void>(policy.ancestors(entry));
    } catch (const Error&) {
        return CandidateEligibility::unavailable(std::string(texts::pathUnavailableOrLink));
    }
    if (category == FileCategory::container) {
        return CandidateEligibility::ambiguous(std::string(texts::containerOwnerNeedsProof));
    }
    return CandidateEligibility::confirmed();
}

void excludeMountPoint(CandidateEligibility& eligibility, const std::string& entryPath, const URL& folder) {
    // Call this after the entry has its verdict, since a later assignment would undo the
    // exclusion.
    if (eligibility.kind == CandidateEligibility::Kind::protected_) {
        return;
    }
    try {
        const platform::FileStatus entry = LocalFiles::status(entryPath);
        const platform::FileStatus above = LocalFiles::status(standardizedPath(folder));
        if (entry.device != above.device || entry.mountID != above.mountID) {
            eligibility = CandidateEligibility::unavailable(std::string(texts::mountPointExcluded));
        }
    } catch (const platform::SystemCallError&) {
        // What cannot be examined is judged by the entry's own checks.
    }
}

} // namespace sorvel
