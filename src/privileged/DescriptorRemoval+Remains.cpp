// The remains of a deletion that stopped after its move (a kill, a crash, a power
// loss): the private folder the helper made beside the bundle, with the record of what
// it proved and what was left of the bundle as "item". The folder is proven by what only
// root can give it and by its record; "item" by the record's identity and owner of the
// bundle, and its information file, while that is there, must name the recorded owner.
// Then the entries the record holds are deleted where they lie with every proof of a
// bundle's deletion, and the record and the empty folder go last. What the record does
// not hold (whatever entered "item" through a descriptor someone kept inside it) is
// never deleted: "item" then goes back beside the folder with it, as it does when the
// finishing stops for any other reason once the folder is proven. A refusal before that
// changes nothing, and the next uninstall finds the remains again.

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <privileged/BundleIdentifierReader.hpp>
#include <privileged/DescriptorRemoval.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/HelperRemains.hpp>
#include <core/applications/RemovalRecord.hpp>
#include <core/model/UnicodeText.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

[[noreturn]] void remainsUnsafe(std::string_view message) {
    throw PrivilegedRemovalError::unsafe(std::string(message));
}

const std::string remainsItemName(HelperRemains::itemName);
const std::string recordName(RemovalRecordFile::name);
// What stays of a finishing is named up to this many entries.
constexpr std::size_t keptNamed = 5;

// The same object of one file system, whatever device number it had then.
bool sameObject(const FileIdentity& now, const FileIdentity& recorded) {
    return now.inode == recorded.inode && now.kind == recorded.kind;
}

platform::FileStatus heldRemainsStatus(const RemovalFD& held) {
    try {
        return platform::statusOf(held.fd());
    } catch (const platform::SystemCallError&) {
        remainsUnsafe("Файл недоступен");
    }
}

} // namespace

void DescriptorRemoval::requireHelperForm(const platform::FileStatus& folder) const {
    platform::FileStatus parent;
    try {
        parent = platform::statusOf(m_parent.fd());
    } catch (const platform::SystemCallError&) {
        remainsUnsafe("Файл недоступен");
    }
    if (folder.device != parent.device || folder.mountID != parent.mountID) {
        remainsUnsafe("Точки подключения исключены из удаления");
    }
    if (!HelperRemains::hasHelperForm(folder, parent)) {
        remainsUnsafe(unsafePrivateFolder);
    }
}

void DescriptorRemoval::validateRemainsEntry() const {
    const platform::FileStatus status = entryStatus(m_parent.value(), m_targetName);
    if (fileIdentity(status) != m_targetIdentity) {
        remainsUnsafe("Пакет изменился");
    }
    requireHelperForm(status);
}

DescriptorRemoval::RemainsContents
DescriptorRemoval::remainsContents(int folder, const platform::FileStatus& status) const {
    RemainsContents contents;
    for (const std::string& name : removalNames(folder)) {
        if (name != remainsItemName && name != recordName) {
            remainsUnsafe(foreignRemainsEntries);
        }
        const platform::FileStatus entry = entryStatus(folder, name);
        if (entry.device != status.device || entry.mountID != status.mountID) {
            remainsUnsafe("Точки подключения исключены из удаления");
        }
        if (name == remainsItemName ? !S_ISDIR(entry.mode) : !S_ISREG(entry.mode)) {
            remainsUnsafe(foreignRemainsEntries);
        }
        (name == remainsItemName ? contents.item : contents.record) = fileIdentity(entry);
    }
    return contents;
}

void DescriptorRemoval::inspectRemains() {
    const RemovalFD folder = openDirectory(m_parent.value(), m_targetName, m_targetIdentity);
    const platform::FileStatus status = heldRemainsStatus(folder);
    requireHelperForm(status);
    if ((status.flags & platform::fileflags::undeletableSet) != 0) {
        remainsUnsafe(std::string(flagsForbidDeletion) + m_request.item.url.path());
    }
    m_recorded.emplace();
    m_remainsContents = remainsContents(folder.value(), status);
    if (!m_remainsContents.record) {
        // An empty folder holds nothing to prove; "item" without the helper's record of
        // it may hold anything.
        if (m_remainsContents.item) {
            remainsUnsafe(std::string(unrecordedRemains) + m_request.item.url.path());
        }
        return;
    }
    m_recordIdentity = m_remainsContents.record;
    m_record = RemovalRecordFile::read(folder.value());
    // Device numbers and mount ids are those of the moment the record was written: a
    // restart or another mount namespace gives the same file system others. The record
    // lies on the file system it describes, and every entry is held to the folder's
    // device and mount now, so its inodes are compared there.
    if (!m_record || !sameObject(m_record->folder, m_targetIdentity)) {
        remainsUnsafe(RemovalRecordFile::foreignRecord);
    }
    if (!m_remainsContents.item) {
        return;
    }
    if (!deletableOwner(m_record->bundleIdentifier)) {
        remainsUnsafe("Пакет не входит в разрешённую область удаления");
    }
    const std::string& requested = m_request.item.ownerBundleIdentifier;
    if (!requested.empty() && requested != m_record->bundleIdentifier) {
        remainsUnsafe("Владелец пакета изменился");
    }
    // Not the bundle that was proven: it only goes back out.
    if (!sameObject(*m_remainsContents.item, m_record->item)) {
        m_releaseReason = std::string(bundleReplaced);
        return;
    }
    const RemovalFD item = openDirectory(folder.value(), remainsItemName, *m_remainsContents.item);
    const platform::FileStatus itemStatus = heldRemainsStatus(item);
    if (itemStatus.uid != m_record->itemOwner) {
        m_releaseReason = "Владелец пакета изменился";
        return;
    }
    requireDeletable(itemStatus, "");
    const std::optional<std::string> written =
        BundleIdentifierReader::bundleIdentifierIfPresent(item.value(), status.device);
    if (written && !deletableOwner(*written)) {
        remainsUnsafe("Пакет не входит в разрешённую область удаления");
    }
    if (written && *written != m_record->bundleIdentifier) {
        remainsUnsafe("Владелец пакета изменился");
    }
    m_recorded = m_record->entries;
    for (auto& [path, entry] : *m_recorded) {
        entry.identity.device = status.device;
        entry.mountID = itemStatus.mountID;
    }
    inspectTree(item.value(), Placement{status.device, itemStatus.mountID}, 0, "", Walk::sort);
}

void DescriptorRemoval::finishRemains(const Starting& starting) {
    static_cast<void>(openAncestors(m_request));
    validateTarget();
    m_privateName = m_targetName;
    const RemovalFD folder = openDirectory(m_parent.value(), m_targetName, m_targetIdentity);
    const platform::FileStatus status = heldRemainsStatus(folder);
    requireHelperForm(status);
    if (remainsContents(folder.value(), status) != m_remainsContents) {
        remainsUnsafe(contentsChanged);
    }
    // No folder is made: what stays of the remains goes back out beside this one.
    if (starting) {
        starting("");
    }
    // The folder is the one its record was written in, and nobody but root can add to
    // it or take from it: from here on, what stays of "item" goes back out.
    m_kept.clear();
    if (m_remainsContents.item) {
        std::exception_ptr failure;
        try {
            if (m_releaseReason) {
                throw PrivilegedRemovalError::unsafe(*m_releaseReason);
            }
            static_cast<void>(eraseHeld(folder.value(), remainsItemName, *m_remainsContents.item));
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        if (failure || !m_kept.empty()) {
            releaseRemains(folder, failure);
        }
    }
    if (!dropPrivateFolder(folder, m_targetName)) {
        throw PrivilegedRemovalError::failed("Пакет удалён, но не удалось очистить временную папку");
    }
}

void DescriptorRemoval::releaseRemains(const RemovalFD& folder, std::exception_ptr error) const {
    std::string reason;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& stopped) {
            reason = removalFailureText(stopped);
        }
    }
    if (!m_record) {
        // "item" is only ever admitted with its record; without one nothing is moved.
        throw PrivilegedRemovalError::unsafe(std::string(unrecordedRemains) + m_request.item.url.path());
    }
    const std::optional<std::string> back = release(folder, m_targetName, m_record->bundleName);
    if (!back) {
        keptOrTaken(folder, m_request.item.url.path(), reason);
    }
    if (!reason.empty()) {
        throw PrivilegedRemovalError::failed(std::string(returnedRemains) + *back + ". " + reason);
    }
    std::string kept;
    const std::size_t named = std::min(m_kept.size(), keptNamed);
    for (std::size_t index = 0; index < named; ++index) {
        kept += (index == 0 ? "" : ", ") + *back + "/" + unicode::replacingInvalidUTF8(m_kept[index]);
    }
    if (m_kept.size() > named) {
        kept += " и ещё " + std::to_string(m_kept.size() - named);
    }
    throw PrivilegedRemovalError::failed(std::string(uncheckedKept) + kept);
}

} // namespace sorvel
