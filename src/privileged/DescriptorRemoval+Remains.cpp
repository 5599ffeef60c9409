// The remains of a deletion that stopped after its move (a kill, a crash, a power
// loss): the private folder the helper made beside the bundle, with what was left of
// the bundle as "item". Nothing of the helper's record outlives its process, so the
// folder is proven by what only root can give it, and "item" by its information file
// while that is there; then "item" is recorded, walked again and deleted where it lies
// with every proof of a bundle's deletion, and the empty folder goes last. Nothing is
// moved, so nothing is put back: a failure leaves the remains where they are, and the
// next uninstall finds them again.

#include <fcntl.h>
#include <privileged/BundleIdentifierReader.hpp>
#include <privileged/DescriptorRemoval.hpp>
#include <unistd.h>

#include <core/applications/HelperRemains.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

[[noreturn]] void remainsUnsafe(std::string_view message) {
    throw PrivilegedRemovalError::unsafe(std::string(message));
}

const std::string remainsItemName(HelperRemains::itemName);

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

std::optional<FileIdentity> DescriptorRemoval::remainsItem(int folder,
                                                           const platform::FileStatus& status) const {
    const std::vector<std::string> names = removalNames(folder);
    if (names.empty()) {
        return std::nullopt;
    }
    if (names.size() != 1 || names.front() != remainsItemName) {
        remainsUnsafe(foreignRemainsEntries);
    }
    const platform::FileStatus item = entryStatus(folder, remainsItemName);
    const FileIdentity identity = fileIdentity(item);
    if (item.device != status.device || item.mountID != status.mountID) {
        remainsUnsafe("Точки подключения исключены из удаления");
    }
    if (identity.kind != FileKind::directory) {
        remainsUnsafe(foreignRemainsEntries);
    }
    return identity;
}

void DescriptorRemoval::inspectRemains() {
    const RemovalFD folder = openDirectory(m_parent.value(), m_targetName, m_targetIdentity);
    const platform::FileStatus status = heldRemainsStatus(folder);
    requireHelperForm(status);
    if ((status.flags & platform::fileflags::undeletableSet) != 0) {
        remainsUnsafe(std::string(flagsForbidDeletion) + m_request.item.url.path());
    }
    m_recorded.emplace();
    m_remainsItem = remainsItem(folder.value(), status);
    if (!m_remainsItem) {
        return;
    }
    const RemovalFD item = openDirectory(folder.value(), remainsItemName, *m_remainsItem);
    const platform::FileStatus itemStatus = heldRemainsStatus(item);
    requireDeletable(itemStatus, "");
    m_remainsIdentifier = BundleIdentifierReader::bundleIdentifierIfPresent(item.value(), status.device);
    if (m_remainsIdentifier) {
        if (!deletableOwner(*m_remainsIdentifier)) {
            remainsUnsafe("Пакет не входит в разрешённую область удаления");
        }
        const std::string& requested = m_request.item.ownerBundleIdentifier;
        if (!requested.empty() && requested != *m_remainsIdentifier) {
            remainsUnsafe("Владелец пакета изменился");
        }
    }
    inspectTree(item.value(), Placement{status.device, itemStatus.mountID}, 0, "", Walk::record);
}

void DescriptorRemoval::finishRemains() {
    static_cast<void>(openAncestors(m_request));
    validateTarget();
    m_privateName = m_targetName;
    const RemovalFD folder = openDirectory(m_parent.value(), m_targetName, m_targetIdentity);
    const platform::FileStatus status = heldRemainsStatus(folder);
    requireHelperForm(status);
    if (remainsItem(folder.value(), status) != m_remainsItem) {
        remainsUnsafe(contentsChanged);
    }
    if (m_remainsItem) {
        eraseHeld(folder.value(), remainsItemName, *m_remainsItem);
    }
    bool removed = false;
    try {
        removed = identity(m_parent.value(), m_targetName) == m_targetIdentity &&
                  ::unlinkat(m_parent.value(), m_targetName.c_str(), AT_REMOVEDIR) == 0 &&
                  platform::statusOf(folder.fd()).links == 0;
    } catch (const std::exception&) {
        // Not proven removed.
    }
    if (!removed) {
        throw PrivilegedRemovalError::failed("Пакет удалён, но не удалось очистить временную папку");
    }
}

} // namespace sorvel
