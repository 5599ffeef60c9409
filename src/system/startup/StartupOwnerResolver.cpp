/*
 * Ties a program path to one application or to none. The bundle comparison comes first and works
 * on path components alone. A program outside all bundles goes on only when it sits directly in
 * the helper folder, and then the application folders are searched for a file of the same name.
 * Those searches run through isSafeRegularFile, which turns failures and stops into a plain false,
 * so a doubt ends as a missing owner and not as an exception from the search.
 */
#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

#include <core/policy/LocalFiles.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/FileStatus.hpp>
#include <system/activity/MetadataPath.hpp>
#include <system/startup/StartupOwnerResolver.hpp>

namespace sorvel::StartupOwnerResolver {

namespace {

// Looks at whole pieces between slashes, so "/a/../b" gives "", "a", ".." and is true, while
// "/a/..b" is false. A trailing slash gives one last empty piece, which matches neither form.
bool hasDotPiece(const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t slash = text.find('/', start);
        const std::size_t end = slash == std::string::npos ? text.size() : slash;
        const std::string_view piece = std::string_view(text).substr(start, end - start);
        if (piece == "." || piece == "..") {
            return true;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

bool isSafeRegularFileChecked(const URL& url, const std::stop_token& stop) {
    const URL parent = url.deletingLastPathComponent();
    const MetadataPath::Observation first = MetadataPath::inspect(parent);
    if (!first.isDirectory) {
        return false;
    }
    // The descriptor stays open to the end, so the listing and the status below speak of the same
    // folder even if its path is renamed meanwhile.
    const UniqueFd folder =
        platform::openPath(first.canonicalURL.path(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    const platform::FileStatus opened = platform::statusOf(folder);
    const std::string name = url.lastPathComponent();
    platform::DirectoryStream stream = platform::DirectoryStream::over(folder.get());
    std::size_t compared = 0;
    bool found = false;
    // The name must appear in the listing byte for byte. On a file system that ignores case, a
    // status call alone would also accept another spelling.
    while (const std::optional<std::string_view> entry = stream.next()) {
        // The limit is tested before the comparison: after 10,000 names that differ, the next
        // entry gives false even if it is the wanted one.
        if (stop.stop_requested() || compared >= maximumSearchedEntries) {
            return false;
        }
        if (*entry == name) {
            found = true;
            break;
        }
        ++compared;
    }
    if (!found || !S_ISREG(platform::statusAt(folder, name).mode)) {
        return false;
    }
    // Looks the folder up by path again. A folder replaced during the search shows another device
    // and inode pair; both are compared because inode numbers are unique only within one device.
    const MetadataPath::Observation second = MetadataPath::inspect(parent);
    const platform::FileStatus now = LocalFiles::status(second.canonicalURL.path());
    return now.device == opened.device && now.inode == opened.inode;
}

} // namespace

bool isSafeRegularFile(const URL& url, const std::stop_token& stop) {
    try {
        return isSafeRegularFileChecked(url, stop);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<Match> resolve(const std::optional<std::string>& executable,
                             const std::vector<ApplicationRecord>& applications, const URL& helperRoot,
                             std::stop_token stop) {
    if (!executable || !executable->starts_with('/')) {
        return std::nullopt;
    }
    const URL program = standardizedFileURL(URL::fileURL(*executable));
    const std::vector<std::string> programComponents = program.pathComponents();
    for (const ApplicationRecord& application : applications) {
        const std::vector<std::string> bundle = standardizedFileURL(application.url).pathComponents();
        // Strictly shorter, so a program equal to the bundle path itself does not count. Comparing
        // components and not text keeps "/Applications/A.app2/x" from matching
        // "/Applications/A.app". The first match in list order wins.
        if (bundle.size() < programComponents.size() &&
            std::equal(bundle.begin(), bundle.end(), programComponents.begin())) {
            return Match{application, std::nullopt};
        }
    }
    // Tested on the text as given, not on the standardized program, because the helper proof
    // accepts only a path written plainly.
    if (executable->ends_with('/') || hasDotPiece(*executable)) {
        return std::nullopt;
    }
    // The parent must equal the helper folder exactly; a helper in a subfolder gets no owner.
    if (program.deletingLastPathComponent().pathComponents() !=
            standardizedFileURL(helperRoot).pathComponents() ||
        !isSafeRegularFile(program, stop)) {
        return std::nullopt;
    }
    const std::string name = program.lastPathComponent();
    std::vector<const ApplicationRecord*> candidates;
    for (const ApplicationRecord& application : applications) {
        if (stop.stop_requested()) {
            return std::nullopt;
        }
        const bool carries =
            isSafeRegularFile(application.url.appendingPathComponent("Contents/MacOS/" + name), stop) ||
            isSafeRegularFile(
                application.url.appendingPathComponent("Contents/Library/LaunchServices/" + name), stop);
        if (!carries) {
            continue;
        }
        const URL standardized = standardizedFileURL(application.url);
        // An application listed twice with the same path and identifier counts once, otherwise its
        // own duplicate would make the owner ambiguous.
        const bool known =
            std::any_of(candidates.begin(), candidates.end(), [&](const ApplicationRecord* other) {
                return standardizedFileURL(other->url).path() == standardized.path() &&
                       other->bundleIdentifier == application.bundleIdentifier;
            });
        if (!known) {
            candidates.push_back(&application);
        }
        // A second distinct carrier settles the doubt at once, so the remaining applications are
        // not searched.
        if (candidates.size() >= 2) {
            return std::nullopt;
        }
    }
    if (candidates.size() != 1) {
        return std::nullopt;
    }
    return Match{*candidates.front(), SystemItemOwnerEvidence::bundledHelperName};
}

} // namespace sorvel::StartupOwnerResolver
