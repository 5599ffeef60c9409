/*
 * Recognises what an interrupted deletion left behind and words it for the user. A candidate is
 * tested by the form of its name, then by the opened folder's owner, mode and mount, and last by
 * its entries; a failed test gives no result rather than an error, while cancellation is passed
 * on. The deleted item's name travels as an extended attribute of the quarantine folder, and a
 * missing or unusable one changes only the wording.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+Remains.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/model/RussianCount.hpp>
#include <core/model/UUID.hpp>
#include <core/model/UnicodeText.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/ExtendedAttribute.hpp>

namespace sorvel::CleanupDescriptor {

namespace {

// The user namespace: the owner of a folder may write it, and nobody needs more.
const std::string deletedNameAttribute = "user.sorvel.deleted-name";
// The longest name a folder entry may have.
constexpr std::size_t longestName = 255;

constexpr std::string_view nameNotKept = "имя не сохранилось";
// Ends with a space because the names are appended directly.
constexpr std::string_view oneInterrupted =
    "Прошлое удаление было прервано. Следующее удаление завершит его: ";
constexpr std::string_view severalInterrupted =
    "Прошлые удаления были прерваны. Следующее удаление завершит их: ";
// Russian counts need three noun forms, as for 1, 2 and 5.
constexpr RussianCountForms unnamedObjects{"объект без сохранённого имени", "объекта без сохранённого имени",
                                           "объектов без сохранённого имени"};

// The attribute's text is shown as a file name, so it must be one a folder entry could have: "a/b"
// and ".." are refused.
bool readableName(const std::string& name) {
    return unicode::isValidUTF8(name) && platform::isSingleComponent(name) && name != "." && name != "..";
}

} // namespace

std::string Remains::shownName() const {
    return remainsName(deletedName, false);
}

std::string remainsName(const std::optional<std::string>& deletedName, bool heldOpen) {
    return std::string(heldOpen ? texts::deletionInProgressOf : texts::interruptedDeletionRemainsOf) +
           (deletedName ? *deletedName : std::string(nameNotKept));
}

bool quarantineNameForm(std::string_view name) {
    if (!name.starts_with(quarantinePrefix)) {
        return false;
    }
    const std::string_view uuid = name.substr(quarantinePrefix.size());
    const auto parsed = UUID::parse(uuid);
    // Writing the parsed value back and comparing accepts only the one spelling that string()
    // produces, not every spelling the parser may take.
    return parsed && parsed->string() == uuid;
}

std::optional<Remains> remainsAt(int parentFd, const std::string& name, std::stop_token stop) {
    if (!quarantineNameForm(name)) {
        return std::nullopt;
    }
    try {
        const UniqueFd folder = platform::openAt(parentFd, name, folderFlags);
        const Metadata own = info(folder);
        // A different mount from the parent's means that another volume is mounted on this name,
        // so its content is not what a deletion left.
        if (!remainsFolder(own) || !own.sameMount(info(parentFd))) {
            return std::nullopt;
        }
        // Emptied, or stopped after the item went: no entry at all. More than one entry
        // fails the listing at its limit.
        if (!remainsEntries(names(folder.get(), 1, URL::fileURL(name, true), nullptr, {}, stop))) {
            return std::nullopt;
        }
        return Remains{own, recordedDeletedName(folder.get())};
    } catch (const CancellationError&) {
        // Must come before the general handler, which would turn a cancelled scan into the answer
        // "not remains".
        throw;
    } catch (const std::exception&) {
        // Not provably remains: judged as any other entry.
        return std::nullopt;
    }
}

bool remainsFolder(const Metadata& metadata) noexcept {
    // The mask includes the set-ID and sticky bits, so the mode must be exactly 0700: both 0750
    // and 01700 fail.
    return metadata.isDirectory() && metadata.uid == ::getuid() && (metadata.mode & 07777) == S_IRWXU;
}

std::optional<Remains> remainsAt(const URL& url, std::stop_token stop) {
    const std::string name = url.lastPathComponent();
    // Tested before the path is walked, so an ordinary name costs no system call.
    if (!quarantineNameForm(name)) {
        return std::nullopt;
    }
    std::optional<UniqueFd> parent;
    try {
        parent = openParent(url, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return parent ? remainsAt(parent->get(), name, std::move(stop)) : std::nullopt;
}

void recordDeletedName(int quarantineFd, std::string_view name) noexcept {
    // The result is dropped on purpose: a file system without such attributes must not stop the
    // deletion, and only the name is lost.
    static_cast<void>(platform::keepAttribute(quarantineFd, deletedNameAttribute, name));
}

std::optional<std::string> recordedDeletedName(int fd) {
    std::optional<std::string> name = platform::keptAttribute(fd, deletedNameAttribute, longestName);
    return name && readableName(*name) ? name : std::nullopt;
}

std::string interruptedDeletionNote(const std::vector<std::optional<std::string>>& deletedNames) {
    std::string told;
    long long untold = 0;
    for (const std::optional<std::string>& name : deletedNames) {
        if (!name) {
            ++untold;
        } else {
            told += (told.empty() ? "" : ", ") + *name;
        }
    }
    if (untold > 0) {
        // The unnamed ones are counted together after the names: "a", none, "b", none gives "a, b,
        // " followed by the phrase for 2.
        told += (told.empty() ? "" : ", ") + russianCount(untold, unnamedObjects);
    }
    // The opening follows the number of deletions, unnamed ones included, not the number of names
    // told.
    return std::string(deletedNames.size() == 1 ? oneInterrupted : severalInterrupted) + told;
}

} // namespace sorvel::CleanupDescriptor
