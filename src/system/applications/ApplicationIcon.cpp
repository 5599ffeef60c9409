#include <sys/stat.h>

#include <core/model/PropertyList.hpp>
#include <core/policy/LocalFiles.hpp>
#include <system/activity/MetadataPath.hpp>
#include <system/applications/ApplicationIcon.hpp>

namespace sorvel::ApplicationIcon {

namespace {

// The name of the icon file under Contents/Resources; none for a name that could
// lead elsewhere.
std::optional<std::string> iconFileName(const PropertyListDictionary& information) {
    std::optional<std::string> name = information.string("CFBundleIconFile");
    if (!name || name->find('/') != std::string::npos || *name == "." || *name == "..") {
        return std::nullopt;
    }
    if (!name->ends_with(".icns")) {
        *name += ".icns";
    }
    return name;
}

// The file's content when it is inspected, no link and at most `limit` bytes.
// The size is measured first, so that a file over the cap is refused without
// reading it; the capped read still refuses one that grew since.
std::optional<std::string> cappedContent(const URL& file, std::size_t limit) {
    MetadataPath::inspect(file);
    const platform::FileStatus status = LocalFiles::status(file.path());
    if (S_ISLNK(status.mode) || status.size < 0 || static_cast<std::uint64_t>(status.size) > limit) {
        return std::nullopt;
    }
    return MetadataPath::boundedData(file, limit);
}

} // namespace

std::optional<std::string> data(const URL& bundle) {
    try {
        MetadataPath::inspect(bundle);
        const std::optional<std::string> list =
            cappedContent(bundle.appendingPathComponent("Contents/Info.plist"), maximumInformationBytes);
        if (!list) {
            return std::nullopt;
        }
        const PropertyListDictionary information = PropertyList::parseDictionary(*list);
        if (information.empty()) {
            return std::nullopt;
        }
        const std::optional<std::string> name = iconFileName(information);
        if (!name) {
            return std::nullopt;
        }
        return cappedContent(bundle.appendingPathComponent("Contents/Resources/" + *name), maximumIconBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace sorvel::ApplicationIcon
