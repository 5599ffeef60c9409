#include <sys/stat.h>

#include <core/model/CoreError.hpp>
#include <core/model/PropertyList.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/LocalFiles.hpp>
#include <platform/FileStatus.hpp>

namespace sorvel {

namespace {

// The inner bundle of a wrapper: the one entry of "Wrapper" with the extension
// "app", and, when the outer bundle has a "WrappedBundle" link, the one it names.
URL wrappedBundle(const FilePolicy& policy, const URL& bundle) {
    const URL wrapper = bundle.appendingPathComponent("Wrapper", true);
    policy.ancestors(wrapper);
    if (policy.identity(wrapper).kind != FileKind::directory) {
        throw CoreError::invalidApplication();
    }
    std::optional<std::string> innerName;
    for (const std::string& name : LocalFiles::directoryEntries(standardizedPath(wrapper))) {
        if (lowercasedPathExtension(name) == "app") {
            if (innerName) {
                throw CoreError::invalidApplication();
            }
            innerName = name;
        }
    }
    if (!innerName) {
        throw CoreError::invalidApplication();
    }
    const URL inner = wrapper.appendingPathComponent(*innerName, true);
    if (policy.identity(inner).kind != FileKind::directory) {
        throw CoreError::invalidApplication();
    }
    const URL link = bundle.appendingPathComponent("WrappedBundle");
    if (policy.exists(link)) {
        if (policy.identity(link).kind != FileKind::symbolicLink ||
            LocalFiles::linkText(standardizedPath(link)) != "Wrapper/" + *innerName) {
            throw CoreError::invalidApplication();
        }
    }
    return inner;
}

// The information file, opened once and read from that one descriptor: a file
// replaced or grown after it was examined is refused rather than read.
PropertyListDictionary readInformation(const FilePolicy& policy, const URL& file) {
    policy.ancestors(file);
    const FileIdentity identity = policy.identity(file);
    if (identity.kind != FileKind::file) {
        throw CoreError::invalidApplication();
    }
    const std::string path = standardizedPath(file);
    if (policy.informationExamined) {
        policy.informationExamined(path);
    }
    const UniqueFd fd = LocalFiles::openForReading(path);
    const platform::FileStatus opened = platform::statusOf(fd);
    if (!S_ISREG(opened.mode) || opened.device != identity.device || opened.inode != identity.inode ||
        opened.size < 0 || static_cast<std::uint64_t>(opened.size) > FilePolicy::maxInfoFileSize) {
        throw CoreError::invalidApplication();
    }
    try {
        return PropertyList::readDictionary(fd, FilePolicy::maxInfoFileSize, path);
    } catch (const PropertyListError& error) {
        if (error.kind() == PropertyListError::Kind::malformed) {
            throw;
        }
        throw CoreError::invalidApplication();
    }
}

} // namespace

std::string lowercasedPathExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return unicode::lowercased(name.substr(dot + 1));
}

std::string withoutPathExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

ApplicationInfo FilePolicy::application(const URL& at) const {
    ancestors(at);
    const std::string bundleName = URL::fileURL(standardizedPath(at), true).lastPathComponent();
    if (lowercasedPathExtension(bundleName) != "app") {
        throw CoreError::invalidApplication();
    }
    if (identity(at).kind != FileKind::directory) {
        throw CoreError::invalidApplication();
    }

    const URL bundle = URL::fileURL(standardizedPath(at), true);
    URL file = bundle.appendingPathComponent("Contents/Info.plist");
    if (!exists(file)) {
        // Without either information file (what a stopped removal may leave of a
        // bundle) it is no application, and no missing Wrapper is to blame.
        if (!exists(bundle.appendingPathComponent("Wrapper", true))) {
            throw CoreError::invalidApplication();
        }
        file = wrappedBundle(*this, bundle).appendingPathComponent("Info.plist");
    }
    const PropertyListDictionary information = readInformation(*this, file);

    const std::optional<std::string> identifier = information.string("CFBundleIdentifier");
    if (!identifier || !validID(*identifier)) {
        throw CoreError::invalidApplication();
    }
    std::string name;
    if (auto displayName = information.string("CFBundleDisplayName")) {
        name = std::move(*displayName);
    } else if (auto plainName = information.string("CFBundleName")) {
        name = std::move(*plainName);
    } else {
        name = withoutPathExtension(bundleName);
    }
    std::optional<std::string> executable = information.string("CFBundleExecutable");
    if (executable && !isApplicationEntryName(*executable)) {
        // Not a file name in Contents/MacOS: it names no program a process could run.
        executable.reset();
    }
    return ApplicationInfo{*identifier, std::move(name), information.string("CFBundleShortVersionString"),
                           std::move(executable)};
}

} // namespace sorvel
