#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/sysmacros.h>

#include <core/model/RussianCount.hpp>
#include <core/model/UnicodeScalars.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/PathSpelling.hpp>
#include <platform/FileLease.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <system/activity/CleanupFileOpeners.hpp>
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

// Why a device's backing file could not be told apart from the item.
enum class Cause {
    // " (deleted)": the name is gone, and whatever is under it now is another file.
    nameDeleted,
    // No file under the reported path, as seen from here.
    missing,
    // The path names something this user cannot examine.
    notExamined,
    // A path that is not absolute or was not decoded as it is (U+FFFD, NUL).
    pathUnreadable,
    // No path at all.
    pathUnreported,
    // An identity reported in a form that does not read.
    identityUnreadable,
    // Only the device is reported, and it is the item's.
    sameFileSystem,
};

struct Doubt {
    Cause cause;
    // Whether losetup gave no identity, which it reports to root only.
    bool identityUnreported = false;
};

struct Match {
    enum class Kind { same, other, doubt };
    Kind kind = Kind::other;
    Doubt doubt{Cause::pathUnreadable};

    static Match same() { return {Kind::same}; }
    static Match other() { return {Kind::other}; }
    static Match inDoubt(Cause cause, bool identityUnreported) {
        return {Kind::doubt, Doubt{cause, identityUnreported}};
    }
};

// What losetup reported of the backing file's identity: root reads both numbers, an
// ordinary user neither (nulls). A number in another form counts as given but
// unreadable.
struct ReportedIdentity {
    std::optional<std::uint64_t> device;
    std::optional<std::uint64_t> inode;
    bool given = false;
};

ReportedIdentity reportedIdentity(const json& entry) {
    const auto inode = entry.find("back-ino");
    const auto device = entry.find("back-maj:min");
    ReportedIdentity reported;
    reported.given =
        (inode != entry.end() && !inode->is_null()) || (device != entry.end() && !device->is_null());
    if (inode != entry.end() && inode->is_number_unsigned()) {
        reported.inode = inode->get<std::uint64_t>();
    }
    if (device != entry.end() && device->is_string()) {
        reported.device = deviceNumber(device->get_ref<const std::string&>());
    }
    return reported;
}

bool sameSpelling(const json& entry, const std::string& itemPath) {
    const auto file = entry.find("back-file");
    return file != entry.end() && file->is_string() && file->get_ref<const std::string&>().starts_with('/') &&
           PathSpelling::lexicalURL(URL::fileURL(file->get_ref<const std::string&>())).path() == itemPath;
}

constexpr std::string_view deletedSuffix = " (deleted)";
constexpr std::string_view replacementCharacter = "\uFFFD";

// The path as the kernel gave it, or why it cannot be looked up: a name the runner
// decoded with a replacement character is another name than the file's, and a
// lookup of it could find a file planted under that spelling.
std::optional<Cause> unusablePath(const std::string& path) {
    if (path.ends_with(deletedSuffix)) {
        return Cause::nameDeleted;
    }
    if (!path.starts_with('/') || path.contains('\0') || path.contains(replacementCharacter)) {
        return Cause::pathUnreadable;
    }
    return std::nullopt;
}

Match matchEntry(const json& entry, const std::string& itemPath, const Identity& item) {
    if (sameSpelling(entry, itemPath)) {
        return Match::same();
    }
    const ReportedIdentity reported = reportedIdentity(entry);
    if (reported.device && reported.inode) {
        return Identity{*reported.device, *reported.inode} == item ? Match::same() : Match::other();
    }
    // A file lies on one device only: another device is another file, whatever else
    // the entry lacks.
    if (reported.device) {
        return *reported.device != item.device ? Match::other()
                                               : Match::inDoubt(Cause::sameFileSystem, false);
    }
    if (reported.given) {
        return Match::inDoubt(Cause::identityUnreadable, false);
    }
    const auto file = entry.find("back-file");
    if (file == entry.end() || !file->is_string()) {
        return Match::inDoubt(Cause::pathUnreported, true);
    }
    const std::string& path = file->get_ref<const std::string&>();
    if (const std::optional<Cause> cause = unusablePath(path)) {
        return Match::inDoubt(*cause, true);
    }
    try {
        const platform::FileStatus status = platform::statusAt(AT_FDCWD, path);
        return Identity{status.device, status.inode} == item ? Match::same() : Match::other();
    } catch (const platform::SystemCallError& error) {
        const bool missing = error.code() == ENOENT || error.code() == ENOTDIR;
        return Match::inDoubt(missing ? Cause::missing : Cause::notExamined, true);
    } catch (const std::exception&) {
        return Match::inDoubt(Cause::notExamined, true);
    }
}

std::string_view causeText(Cause cause) {
    switch (cause) {
    case Cause::nameDeleted:
        return "имя файла удалено";
    case Cause::missing:
        return "файла по этому пути нет";
    case Cause::notExamined:
        return "файл недоступен для проверки";
    case Cause::pathUnreadable:
        return "путь файла не читается";
    case Cause::pathUnreported:
        return "путь файла не сообщается";
    case Cause::identityUnreadable:
        return "сведения о файле не читаются";
    case Cause::sameFileSystem:
        return "файл лежит в той же файловой системе, что и установщик";
    }
    std::unreachable();
}

// A text from losetup made safe to show: a control or format character (a line
// break, a direction override) would rearrange the message around it.
std::string shown(std::string_view text) {
    const std::optional<std::u32string> scalars = unicode::scalars(text);
    if (!scalars) {
        return unicode::replacingInvalidUTF8(text);
    }
    std::u32string visible = *scalars;
    std::ranges::replace_if(visible, unicode::isControl, U'\uFFFD');
    return unicode::encoded(visible);
}

std::optional<std::string> stringField(const json& entry, const char* key) {
    const auto field = entry.find(key);
    if (field == entry.end() || !field->is_string() || field->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return field->get<std::string>();
}

// "/dev/loop3, файл /home/u/some.img (удалён) — имя файла удалено".
std::string devicePhrase(const json& entry, Cause cause) {
    const std::optional<std::string> name = stringField(entry, "name");
    std::string phrase = name ? shown(*name) : std::string("устройство без имени");
    if (const std::optional<std::string> file = stringField(entry, "back-file")) {
        phrase += ", файл ";
        if (file->ends_with(deletedSuffix)) {
            phrase += shown(std::string_view(*file).substr(0, file->size() - deletedSuffix.size()));
            phrase += " (удалён)";
        } else {
            phrase += shown(*file);
        }
    }
    phrase += " — ";
    phrase += causeText(cause);
    return phrase;
}

inline constexpr RussianCountForms imageForms{"образ", "образа", "образов"};
// The devices named with their files; the others are counted, and all of them are
// in the command.
inline constexpr std::size_t namedDevices = 3;
// The programs named as holding an installer; of more, that there are others.
inline constexpr std::size_t namedPrograms = 3;

// " Отключить образ может администратор: losetup -d /dev/loop3", or without a device
// name " … (losetup --detach).".
std::string detachText(const std::vector<std::string>& names, bool several) {
    std::string text =
        several ? " Отключить образы может администратор" : " Отключить образ может администратор";
    if (names.empty()) {
        return text + " (losetup --detach).";
    }
    text += ": losetup -d";
    for (const std::string& name : names) {
        text += ' ' + name;
    }
    return text;
}

// "Установщик подключён как образ: /dev/loop3. Отключить образ может администратор:
// losetup -d /dev/loop3": every device backed by the item, the first three named.
std::string attachedText(const std::vector<const json*>& devices) {
    std::vector<std::string> names;
    for (const json* entry : devices) {
        if (const std::optional<std::string> name = stringField(*entry, "name")) {
            names.push_back(shown(*name));
        }
    }
    std::string text(texts::installerAttached);
    for (std::size_t index = 0; index < names.size() && index < namedDevices; ++index) {
        text += (index == 0 ? ": " : ", ") + names[index];
    }
    if (names.size() > namedDevices) {
        text += " и ещё " + russianCount(static_cast<long long>(names.size() - namedDevices), imageForms);
    }
    text += '.';
    return text + detachText(names, false);
}

// "Установщик открыт программой tail (1234)"; of more than `namedPrograms`, the
// first ones "и другими".
std::string openedText(const std::vector<CleanupFileOpener>& openers) {
    std::string text(openers.size() == 1 ? texts::installerOpenedByProgram
                                         : texts::installerOpenedByPrograms);
    for (std::size_t index = 0; index < openers.size() && index < namedPrograms; ++index) {
        const CleanupFileOpener& opener = openers[index];
        text += index == 0 ? " " : ", ";
        text += opener.name.empty() ? std::string("без имени") : shown(opener.name);
        text += " (" + std::to_string(opener.pid) + ")";
    }
    if (openers.size() > namedPrograms) {
        text += " и другими";
    }
    return text;
}

struct DoubtfulDevice {
    const json* entry;
    Doubt doubt;
};

std::string incompleteText(const std::vector<DoubtfulDevice>& devices) {
    std::string text(texts::mountedImagesListIncomplete);
    text += ": ";
    std::vector<std::string> names;
    bool unreported = false;
    for (std::size_t index = 0; index < devices.size(); ++index) {
        const DoubtfulDevice& device = devices[index];
        unreported = unreported || device.doubt.identityUnreported;
        if (const std::optional<std::string> name = stringField(*device.entry, "name")) {
            names.push_back(shown(*name));
        }
        if (index < namedDevices) {
            text += index == 0 ? "" : "; ";
            text += devicePhrase(*device.entry, device.doubt.cause);
        }
    }
    if (devices.size() > namedDevices) {
        text += "; и ещё " + russianCount(static_cast<long long>(devices.size() - namedDevices), imageForms);
    }
    text += '.';
    if (unreported) {
        text += " Проверить, не этот ли установщик подключён, может только администратор.";
    }
    return text + detachText(names, devices.size() > 1);
}

struct Answer {
    CleanupProbeState state;
    // Some device was left in doubt.
    bool incomplete = false;
};

Answer answerFor(const WorkspaceCommandResult& result, const URL& item, const UnheldProof& unheld) {
    if (result.status != 0) {
        return {unknownImagesState(texts::mountedImagesListUnavailable)};
    }
    const json root = json::parse(result.output, nullptr, false);
    if (root.is_discarded()) {
        return {unknownImagesState(texts::mountedImagesCheckUnavailable)};
    }
    if (!root.is_object()) {
        return {unknownImagesState(texts::mountedImagesListUnavailable)};
    }
    const auto devices = root.find("loopdevices");
    if (devices == root.end() || !devices->is_array()) {
        return {unknownImagesState(texts::mountedImagesListUnavailable)};
    }
    for (const json& entry : *devices) {
        if (!entry.is_object()) {
            return {unknownImagesState(texts::mountedImagesListUnavailable)};
        }
    }
    if (devices->empty()) {
        return {CleanupProbeState::inactive()};
    }
    const std::string itemPath = PathSpelling::lexicalURL(item).path();
    const std::optional<Identity> itemIdentity = identityAt(item.path());
    if (!itemIdentity) {
        // Without the item's own identity only its spelling can be compared, which
        // proves use but never absence.
        for (const json& entry : *devices) {
            if (sameSpelling(entry, itemPath)) {
                return {CleanupProbeState::active()};
            }
        }
        return {unknownImagesState(texts::mountedImagesCheckUnavailable)};
    }
    std::vector<DoubtfulDevice> doubtful;
    // The devices backed by the item, once the first is met before any doubt: the
    // rest are looked through only for more of them.
    std::vector<const json*> attached;
    std::optional<bool> proven;
    for (const json& entry : *devices) {
        const Match match = matchEntry(entry, itemPath, *itemIdentity);
        if (!attached.empty()) {
            if (match.kind == Match::Kind::same) {
                attached.push_back(&entry);
            }
            continue;
        }
        switch (match.kind) {
        case Match::Kind::same:
            // A device in doubt before it might have been this one: it is named.
            if (doubtful.empty()) {
                attached.push_back(&entry);
            }
            break;
        case Match::Kind::doubt:
            if (!proven) {
                proven = unheld && unheld(item.path(), itemIdentity->device, itemIdentity->inode);
            }
            // Nothing holds the item, so no device is backed by it.
            if (!*proven) {
                doubtful.push_back({&entry, match.doubt});
            }
            break;
        case Match::Kind::other:
            break;
        }
    }
    if (!attached.empty()) {
        return {CleanupProbeState{CleanupProbeState::Kind::active, attachedText(attached)}};
    }
    if (doubtful.empty()) {
        return {CleanupProbeState::inactive()};
    }
    return {CleanupProbeState::unknown(incompleteText(doubtful)), true};
}

// The user's own programs holding the installer, named, where the kernel says that
// something holds it; none where nothing does or none of them can be seen.
std::optional<CleanupProbeState> openedState(const URL& item, const std::stop_token& stop) {
    const std::optional<Identity> identity = identityAt(item.path());
    if (!identity || leaseProvesUnheld(item.path(), identity->device, identity->inode)) {
        return std::nullopt;
    }
    const std::vector<CleanupFileOpener> openers =
        fileOpeners(identity->device, identity->inode, namedPrograms, stop);
    if (openers.empty()) {
        return std::nullopt;
    }
    return CleanupProbeState{CleanupProbeState::Kind::active, openedText(openers)};
}

} // namespace

const URL& lister() {
    static const URL url = URL::fileURL("/usr/sbin/losetup");
    return url;
}

std::vector<std::string> listingArguments() {
    return {"--list", "--json", "-O", "NAME,BACK-FILE,BACK-INO,BACK-MAJ:MIN"};
}

bool leaseProvesUnheld(const std::string& path, std::uint64_t device, std::uint64_t inode) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size() || path.contains('\0')) {
        return false;
    }
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    const UniqueFd parent(platform::retryOnInterrupt(
        [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!parent || !platform::leasesCountEveryOpener(parent.get())) {
        return false;
    }
    return platform::probeWriteLease(parent.get(), path.c_str() + slash + 1, device, inode).answer ==
           platform::LeaseAnswer::unopened;
}

CleanupProbeState state(const WorkspaceCommandResult& result, const URL& item, const UnheldProof& unheld) {
    return answerFor(result, item, unheld).state;
}

CleanupProbeState check(WorkspaceCommandRunning& runner, const URL& item, std::stop_token stop) {
    // A program of the user's holding the installer is said first: it is what keeps
    // it, whatever the loop devices that cannot be ruled out.
    if (std::optional<CleanupProbeState> opened = openedState(item, stop)) {
        return std::move(*opened);
    }
    const auto answer = [&]() -> Answer {
        WorkspaceCommandResult result;
        try {
            result = runner.run(lister(), listingArguments(), timeoutSeconds, outputLimit, stop);
        } catch (const std::exception&) {
            return {unknownImagesState(texts::mountedImagesCheckUnavailable)};
        }
        return answerFor(result, item, leaseProvesUnheld);
    };
    const Answer first = answer();
    // A loop device caught while it is being attached or let go shows its backing
    // file without an identity, and that file may already be gone. The next whole
    // listing tells the device as it is now, which is the answer wanted; a doubt it
    // still holds stays.
    if (!first.incomplete || stop.stop_requested()) {
        return first.state;
    }
    return answer().state;
}

} // namespace sorvel::CleanupMountedImages
