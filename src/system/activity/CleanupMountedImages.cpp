#include <charconv>
#include <optional>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/sysmacros.h>

#include <core/policy/PathSpelling.hpp>
#include <platform/FileStatus.hpp>
#include <system/activity/CleanupMountedImages.hpp>

namespace sorvel::CleanupMountedImages {

namespace {

using nlohmann::json;

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const Identity&) const = default;
};

CleanupProbeState unknownImagesState(std::string_view reason) {
    return CleanupProbeState::unknown(std::string(reason));
}

// The entry at the path itself, a final link not followed; absent when it cannot
// be examined.
std::optional<Identity> identityAt(const std::string& path) {
    try {
        const platform::FileStatus status = platform::statusAt(AT_FDCWD, path);
        return Identity{status.device, status.inode};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || last != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// "     254:0  " as losetup pads it.
std::optional<std::uint64_t> deviceNumber(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text = text.substr(first, last - first + 1);
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const auto major = decimal(text.substr(0, colon));
    const auto minor = decimal(text.substr(colon + 1));
    if (!major || !minor || *major > 0xFFFFFFFFU || *minor > 0xFFFFFFFFU) {
        return std::nullopt;
    }
    return makedev(static_cast<unsigned>(*major), static_cast<unsigned>(*minor));
}

enum class Match { same, other, doubt };

// The reported identity of the backing file: absent when losetup gave none (an
// ordinary user gets null), doubt when it gave one that does not read.
std::optional<std::optional<Identity>> reportedIdentity(const json& entry) {
    const auto inode = entry.find("back-ino");
    const auto device = entry.find("back-maj:min");
    const bool noInode = inode == entry.end() || inode->is_null();
    const bool noDevice = device == entry.end() || device->is_null();
    if (noInode && noDevice) {
        return std::optional<Identity>();
    }
    if (noInode || noDevice || !inode->is_number_unsigned() || !device->is_string()) {
        return std::nullopt;
    }
    const auto number = deviceNumber(device->get_ref<const std::string&>());
    if (!number) {
        return std::nullopt;
    }
    return std::optional<Identity>(Identity{*number, inode->get<std::uint64_t>()});
}

bool sameSpelling(const json& entry, const std::string& itemPath) {
    const auto file = entry.find("back-file");
    return file != entry.end() && file->is_string() && file->get_ref<const std::string&>().starts_with('/') &&
           PathSpelling::lexicalURL(URL::fileURL(file->get_ref<const std::string&>())).path() == itemPath;
}

Match matchEntry(const json& entry, const std::string& itemPath, const Identity& item) {
    if (sameSpelling(entry, itemPath)) {
        return Match::same;
    }
    const auto file = entry.find("back-file");
    const bool text = file != entry.end() && file->is_string();
    const auto reported = reportedIdentity(entry);
    if (!reported) {
        return Match::doubt;
    }
    if (*reported) {
        return **reported == item ? Match::same : Match::other;
    }
    if (!text) {
        return Match::doubt;
    }
    const std::string& path = file->get_ref<const std::string&>();
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted) || !path.starts_with('/')) {
        return Match::doubt;
    }
    const std::optional<Identity> backing = identityAt(path);
    if (!backing) {
        return Match::doubt;
    }
    return *backing == item ? Match::same : Match::other;
}

} // namespace

const URL& lister() {
    static const URL url = URL::fileURL("/usr/sbin/losetup");
    return url;
}

std::vector<std::string> listingArguments() {
    return {"--list", "--json", "-O", "NAME,BACK-FILE,BACK-INO,BACK-MAJ:MIN"};
}

CleanupProbeState state(const WorkspaceCommandResult& result, const URL& item) {
    if (result.status != 0) {
        return unknownImagesState(texts::mountedImagesListUnavailable);
    }
    const json root = json::parse(result.output, nullptr, false);
    if (root.is_discarded()) {
        return unknownImagesState(texts::mountedImagesCheckUnavailable);
    }
    if (!root.is_object()) {
        return unknownImagesState(texts::mountedImagesListUnavailable);
    }
    const auto devices = root.find("loopdevices");
    if (devices == root.end() || !devices->is_array()) {
        return unknownImagesState(texts::mountedImagesListUnavailable);
    }
    for (const json& entry : *devices) {
        if (!entry.is_object()) {
            return unknownImagesState(texts::mountedImagesListUnavailable);
        }
    }
    if (devices->empty()) {
        return CleanupProbeState::inactive();
    }
    const std::string itemPath = PathSpelling::lexicalURL(item).path();
    const std::optional<Identity> itemIdentity = identityAt(item.path());
    if (!itemIdentity) {
        // Without the item's own identity only its spelling can be compared, which
        // proves use but never absence.
        for (const json& entry : *devices) {
            if (sameSpelling(entry, itemPath)) {
                return CleanupProbeState::active();
            }
        }
        return unknownImagesState(texts::mountedImagesCheckUnavailable);
    }
    for (const json& entry : *devices) {
        switch (matchEntry(entry, itemPath, *itemIdentity)) {
        case Match::same:
            return CleanupProbeState::active();
        case Match::doubt:
            return unknownImagesState(texts::mountedImagesListIncomplete);
        case Match::other:
            break;
        }
    }
    return CleanupProbeState::inactive();
}

CleanupProbeState check(WorkspaceCommandRunning& runner, const URL& item, std::stop_token stop) {
    const auto answer = [&] {
        WorkspaceCommandResult result;
        try {
            result = runner.run(lister(), listingArguments(), timeoutSeconds, outputLimit, stop);
        } catch (const std::exception&) {
            return unknownImagesState(texts::mountedImagesCheckUnavailable);
        }
        return state(result, item);
    };
    const CleanupProbeState first = answer();
    // A loop device caught while it is being attached or let go shows its backing
    // file without an identity, and that file may already be gone. The next whole
    // listing tells the device as it is now, which is the answer wanted; a doubt it
    // still holds stays.
    if (first.kind != CleanupProbeState::Kind::unknown ||
        first.reason != texts::mountedImagesListIncomplete || stop.stop_requested()) {
        return first;
    }
    return answer();
}

} // namespace sorvel::CleanupMountedImages
