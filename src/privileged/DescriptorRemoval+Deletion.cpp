// The deletion of a validated bundle. It never works on paths: the checks of
// construction are repeated, the bundle moves in one exclusive rename into a fresh
// private folder beside it, is proven and walked there, and is deleted from the
// bottom up while every folder above each entry is proven still attached where it
// was. The record of what was proven goes into the private folder before the bundle
// does, so that whatever a stopped helper leaves there is told from what entered it
// later. After the move, any failure moves what the folder holds back out: under the
// bundle's own name, or beside it under a restored name when someone took that name
// meanwhile, since a thing that was never proven (another folder exchanged into the
// bundle's name just before the move) must not stay where only root can reach it;
// a file system without room for the name it goes back under is waited for as long
// as the helper's deadline allows. With no room for the private folder or its record
// the bundle is deleted where it lies, with the same walk and proofs and nothing to
// move back.
//
// Only what the validation walk recorded is deleted: the walk after the move and every
// entry's final check before its unlink require it to match its record, so nothing
// moved into the bundle after the administrator approved it goes with it.
//
// An unlink by name cannot prove what it removes: another object renamed into the
// name after the last check would go instead. So every entry is held by a
// descriptor; right before the unlink its link count must not have dropped (its name
// was taken), and after it the held object must read one link fewer (none for a
// folder); otherwise the deletion stops before anything else is unlinked, naming the
// entry as the other removals do: "Файл заменён или удалён другой программой перед
// удалением: " when the name was taken before the unlink, "Имя подменено перед
// удалением, удалён другой объект: " when the unlink removed another object. The
// path is the entry's under the bundle's own name, where its remains go back.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>

#include <fcntl.h>
#include <privileged/BundleIdentifierReader.hpp>
#include <privileged/DescriptorRemoval.hpp>
#include <privileged/RemovalPaths.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/BundleRemovalOrder.hpp>
#include <core/applications/HelperRemains.hpp>
#include <core/applications/RemovalRecord.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/model/UUID.hpp>
#include <core/model/UnicodeText.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/ExclusiveRename.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

const std::string itemName(HelperRemains::itemName);

[[noreturn]] void deletionUnsafe(const char* message) {
    throw PrivilegedRemovalError::unsafe(message);
}

[[noreturn]] void failed(const char* message) {
    throw PrivilegedRemovalError::failed(message);
}

bool unlinked(int folder, const std::string& name, int flags) {
    return ::unlinkat(folder, name.c_str(), flags) == 0;
}

// The link count of a held object, absent when it cannot be read.
std::optional<std::uint64_t> linksOf(int fd) {
    try {
        return platform::statusOf(fd).links;
    } catch (const platform::SystemCallError&) {
        return std::nullopt;
    }
}

std::string joined(const std::string& relative, const std::string& name) {
    return relative.empty() ? name : relative + "/" + name;
}

} // namespace

void DescriptorRemoval::reach(RemovalCheckpoint::Stage stage, const std::string& relative) const {
    if (m_seams.checkpoint) {
        m_seams.checkpoint(RemovalCheckpoint{stage, m_privateName, relative});
    }
}

void DescriptorRemoval::tellProgress() {
    if (!m_progress) {
        return;
    }
    const platform::BootClock::time_point now = m_seams.clock();
    if (m_toldAt && now - *m_toldAt < progressInterval) {
        return;
    }
    m_toldAt = now;
    m_progress(m_deleted);
}

void DescriptorRemoval::remove(const Starting& starting, const Progress& progress) {
    m_progress = progress;
    m_toldAt.reset();
    try {
        if (m_target == Target::remains) {
            finishRemains(starting);
        } else {
            removeBundle(starting);
        }
    } catch (const PrivilegedRemovalError& error) {
        if (m_deleted.entries == 0) {
            throw;
        }
        throw error.partlyDeleting(m_deleted);
    } catch (const std::exception& error) {
        if (m_deleted.entries == 0) {
            throw;
        }
        throw PrivilegedRemovalError::failed(removalFailureText(error)).partlyDeleting(m_deleted);
    }
}

void DescriptorRemoval::removeBundle(const Starting& starting) {
    static_cast<void>(openAncestors(m_request));
    validateTarget();
    // Named before it exists, so that an application whose helper is stopped from here on
    // knows where the remains may lie.
    const std::string privateName = std::string(RemovalPaths::privateFolderPrefix) + UUID::random().string();
    if (starting) {
        starting(privateName);
    }

    if (::mkdirat(m_parent.value(), privateName.c_str(), 0700) != 0) {
        if (errno == ENOSPC || errno == EDQUOT) {
            removeInPlace();
            return;
        }
        failed("Не удалось подготовить безопасное удаление");
    }
    m_privateName = privateName;
    std::optional<RemovalFD> privateFolder;
    try {
        privateFolder.emplace(RemovalFD::openAt(m_parent.value(), privateName, removalFolderFlags(), "файл"));
    } catch (const PrivilegedRemovalError&) {
        static_cast<void>(unlinked(m_parent.value(), privateName, AT_REMOVEDIR));
        throw;
    }
    std::optional<platform::FileStatus> status;
    try {
        status = platform::statusOf(privateFolder->fd());
    } catch (const platform::SystemCallError&) {
        // Checked below as unproven.
    }
    // Left in place on refusal: a folder that is not the one just made is not ours
    // to remove.
    if (!status || !S_ISDIR(status->mode) || status->uid != ::geteuid() || (status->mode & 0777) != 0700 ||
        status->device != m_targetIdentity.device) {
        throw PrivilegedRemovalError::unsafe(std::string(unsafePrivateFolder));
    }
    if (!writeRecord(*privateFolder, privateName, *status)) {
        removeInPlace();
        return;
    }
    reach(RemovalCheckpoint::Stage::beforeMove, "");
    try {
        platform::renameExclusive(m_parent.value(), m_targetName, privateFolder->value(), itemName);
    } catch (const platform::SystemCallError&) {
        static_cast<void>(dropPrivateFolder(*privateFolder, privateName));
        failed("Пакет изменился перед удалением");
    }
    try {
        reach(RemovalCheckpoint::Stage::afterMove, "");
        static_cast<void>(eraseHeld(privateFolder->value(), itemName, m_targetIdentity));
    } catch (const std::exception&) {
        restore(*privateFolder, privateName, std::current_exception());
    }
    if (!dropPrivateFolder(*privateFolder, privateName)) {
        failed("Пакет удалён, но не удалось очистить временную папку");
    }
}

bool DescriptorRemoval::writeRecord(const RemovalFD& privateFolder, const std::string& privateName,
                                    const platform::FileStatus& folderStatus) {
    const RemovalRecord record{fileIdentity(folderStatus),
                               m_targetIdentity,
                               m_targetOwner,
                               m_targetName,
                               m_request.item.ownerBundleIdentifier,
                               m_recorded.value_or(std::map<std::string, RemovalRecordEntry>{})};
    const std::string recordName(RemovalRecordFile::name);
    try {
        RemovalRecordFile::write(privateFolder.value(), record);
        m_recordIdentity = identity(privateFolder.value(), recordName);
        return true;
    } catch (const std::exception& error) {
        // The folder was made a moment ago and only root can write it: what is in it is
        // this record, whole or in part.
        static_cast<void>(unlinked(privateFolder.value(), recordName, 0));
        static_cast<void>(unlinked(m_parent.value(), privateName, AT_REMOVEDIR));
        m_recordIdentity.reset();
        const auto* call = dynamic_cast<const platform::SystemCallError*>(&error);
        if (call != nullptr && (call->code() == ENOSPC || call->code() == EDQUOT)) {
            return false;
        }
        failed("Не удалось подготовить безопасное удаление");
    }
}

// No room for the private folder: the bundle is deleted where it lies. The private
// folder keeps nobody out whom the proofs do not: every entry is held, walked against
// its record and proven again right before its unlink wherever its folder lies, so a
// rename of the bundle or of a folder in it by someone who may write its parent
// changes nothing that is deleted.
void DescriptorRemoval::removeInPlace() {
    m_privateName.clear();
    static_cast<void>(eraseHeld(m_parent.value(), m_targetName, m_targetIdentity));
}

void DescriptorRemoval::proveOwner(int item) const {
    bool same = false;
    if (m_target == Target::remains) {
        // The record names the owner; the information file, while it is there, agrees.
        const std::optional<std::string> written =
            BundleIdentifierReader::bundleIdentifierIfPresent(item, m_targetIdentity.device);
        same = m_record && (!written || *written == m_record->bundleIdentifier);
    } else {
        same = BundleIdentifierReader::bundleIdentifier(item, m_targetIdentity.device) ==
               m_request.item.ownerBundleIdentifier;
    }
    if (!same) {
        deletionUnsafe("Владелец пакета изменился");
    }
}

bool DescriptorRemoval::eraseHeld(int holder, const std::string& name, const FileIdentity& expected) {
    const FileIdentity held = identity(holder, name);
    if (held != expected) {
        throw PrivilegedRemovalError::unsafe(std::string(bundleReplaced));
    }
    const RemovalFD item = openDirectory(holder, name, held);
    proveOwner(item.value());
    const platform::FileStatus status = platform::statusOf(item.fd());
    // Flagged since the validation, it is refused as the walk below refuses every entry
    // (one moved into the private folder cannot have been: such a folder cannot be
    // renamed).
    requireDeletable(status, "");
    const Placement placement{expected.device, status.mountID};
    m_inspectedCount = 0;
    inspectTree(item.value(), placement, 0, "", m_target == Target::remains ? Walk::sort : Walk::compare);
    m_inspectedCount = 0;
    eraseTree(item.value(), placement, 0, "", [] {});
    if (!m_kept.empty()) {
        return false;
    }
    bool removed = false;
    try {
        removed = identity(holder, name) == held && unlinked(holder, name, AT_REMOVEDIR) &&
                  linksOf(item.value()) == 0;
    } catch (const PrivilegedRemovalError&) {
        // Not proven removed.
    }
    if (!removed) {
        failed("Не удалось удалить папку пакета");
    }
    return true;
}

std::optional<std::string> DescriptorRemoval::release(const RemovalFD& privateFolder,
                                                      const std::string& privateName,
                                                      const std::string& bundleName) const {
    // Set at the first refusal for want of room.
    std::optional<platform::BootClock::time_point> waitEnds;
    for (int attempt = 0; attempt <= RemovalPaths::lastRestoredNameAttempt;) {
        const std::string name = RemovalPaths::restoredName(bundleName, attempt);
        reach(RemovalCheckpoint::Stage::beforeRestore, name);
        try {
            m_seams.restoreRename(privateFolder.value(), itemName, m_parent.value(), name);
        } catch (const platform::SystemCallError& error) {
            if (error.code() == EEXIST) {
                ++attempt;
                continue;
            }
            if (error.code() != ENOSPC && error.code() != EDQUOT) {
                return std::nullopt;
            }
            // The same name again once there is room: the folder's owner may fill the
            // disk, and the rename may need a block for the new entry.
            const platform::BootClock::time_point now = m_seams.clock();
            if (!waitEnds) {
                waitEnds = std::max(m_deadline, now + shortestRestoreWait);
            }
            if (now >= *waitEnds) {
                return std::nullopt;
            }
            m_seams.sleep(restoreRetryInterval);
            continue;
        }
        static_cast<void>(dropPrivateFolder(privateFolder, privateName));
        return unicode::replacingInvalidUTF8(
            m_request.item.url.deletingLastPathComponent().appendingPathComponent(name).path());
    }
    return std::nullopt;
}

bool DescriptorRemoval::dropPrivateFolder(const RemovalFD& privateFolder,
                                          const std::string& privateName) const {
    try {
        if (m_recordIdentity) {
            const std::string recordName(RemovalRecordFile::name);
            if (identity(privateFolder.value(), recordName) != *m_recordIdentity ||
                !unlinked(privateFolder.value(), recordName, 0)) {
                return false;
            }
        }
        const FileIdentity folder = fileIdentity(platform::statusOf(privateFolder.fd()));
        return identity(m_parent.value(), privateName) == folder &&
               unlinked(m_parent.value(), privateName, AT_REMOVEDIR) && linksOf(privateFolder.value()) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

void DescriptorRemoval::restore(const RemovalFD& privateFolder, const std::string& privateName,
                                std::exception_ptr error) const {
    std::string reason;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& stopped) {
        reason = removalFailureText(stopped);
    }
    const std::optional<std::string> back = release(privateFolder, privateName, m_targetName);
    if (!back) {
        keptOrTaken(privateFolder,
                    m_request.item.url.deletingLastPathComponent().appendingPathComponent(privateName).path(),
                    reason);
    }
    if (*back == unicode::replacingInvalidUTF8(m_request.item.url.path())) {
        // Whole, it is where it was and the error says why; part of it gone, the text
        // says where the rest lies.
        if (m_deleted.entries == 0) {
            std::rethrow_exception(error);
        }
        throw PrivilegedRemovalError::failed(std::string(returnedRemains) + *back + ". " + reason);
    }
    throw PrivilegedRemovalError::failed(std::string(renamedBack) + *back + ". " + reason);
}

bool DescriptorRemoval::finishedElsewhere(const RemovalFD& privateFolder) {
    try {
        return linksOf(privateFolder.value()) == 0 ||
               !platform::statusAtIfPresent(privateFolder.value(), itemName).has_value();
    } catch (const platform::SystemCallError&) {
        return false;
    }
}

void DescriptorRemoval::keptOrTaken(const RemovalFD& privateFolder, const std::string& privateFolderPath,
                                    const std::string& reason) const {
    // The folder named would no longer hold the files, or no longer be there.
    if (finishedElsewhere(privateFolder)) {
        const std::string text(finishedByAnother);
        throw PrivilegedRemovalError::failed(reason.empty() ? text.substr(0, text.size() - 1)
                                                            : text + reason);
    }
    const std::string text = std::string(keptForRecovery) + privateFolderPath + "/" + itemName;
    throw PrivilegedRemovalError::failed(reason.empty() ? text : text + ". " + reason);
}

void DescriptorRemoval::eraseTree(int fd, const Placement& placement, int depth, const std::string& relative,
                                  const Check& remainsAttached) {
    if (depth > deepestLevel) {
        deletionUnsafe("Пакет содержит слишком глубокие папки");
    }
    std::vector<std::string> names = removalNames(fd);
    orderInformationLast(names, relative);
    for (const std::string& name : names) {
        countEntry();
        remainsAttached();
        eraseEntry(fd, name, placement, depth, joined(relative, name), remainsAttached);
    }
}

void DescriptorRemoval::eraseEntry(int fd, const std::string& name, const Placement& placement, int depth,
                                   const std::string& relative, const Check& remainsAttached) {
    const platform::FileStatus status = entryStatus(fd, name);
    // A finishing deletes what the record holds and leaves the rest where it is.
    if (m_target == Target::remains && !matchesRecord(relative, status, !S_ISDIR(status.mode))) {
        m_kept.push_back(relative);
        return;
    }
    const FileIdentity entry = fileIdentity(status);
    if (status.device != placement.device || status.mountID != placement.mountID) {
        deletionUnsafe("Точки подключения исключены из удаления");
    }
    const bool isDirectory = entry.kind == FileKind::directory;
    // The object proven here, held until its unlink has been proven.
    std::optional<RemovalFD> held;
    if (isDirectory) {
        held.emplace(openDirectory(fd, name, entry));
        platform::FileStatus here;
        try {
            here = platform::statusOf(fd);
        } catch (const platform::SystemCallError&) {
            deletionUnsafe("Файл недоступен");
        }
        const FileIdentity parentIdentity = fileIdentity(here);
        const int child = held->value();
        const Check attached = [&, child] {
            remainsAttached();
            const RemovalFD up = RemovalFD::openAt(child, "..", removalFolderFlags(), "файл");
            platform::FileStatus upStatus;
            try {
                upStatus = platform::statusOf(up.fd());
            } catch (const platform::SystemCallError&) {
                deletionUnsafe("Файл недоступен");
            }
            if (identity(fd, name) != entry || fileIdentity(upStatus) != parentIdentity) {
                deletionUnsafe("Папка перемещена во время удаления");
            }
        };
        const std::size_t keptBefore = m_kept.size();
        eraseTree(child, placement, depth + 1, relative, attached);
        if (m_kept.size() != keptBefore) {
            // It holds what stays.
            return;
        }
    } else {
        try {
            held.emplace(platform::openAt(fd, name, O_PATH | O_NOFOLLOW));
        } catch (const platform::SystemCallError&) {
            failed("Файл изменился или не удалён");
        }
        std::optional<platform::FileStatus> heldStatus;
        try {
            heldStatus = platform::statusOf(held->fd());
        } catch (const platform::SystemCallError&) {
            // Checked below as unproven.
        }
        if (!heldStatus || fileIdentity(*heldStatus) != entry) {
            failed("Файл изменился или не удалён");
        }
    }
    reach(RemovalCheckpoint::Stage::beforeFinalCheck, relative);
    remainsAttached();
    const platform::FileStatus last = entryStatus(fd, name);
    const std::optional<std::uint64_t> linksBefore = linksOf(held->value());
    // Another object under the name, or the held one without a name: it was replaced.
    if (fileIdentity(last) != entry || !linksBefore || *linksBefore == 0) {
        replaced(texts::nameTakenBeforeUnlink, relative);
    }
    requireRecorded(relative, last, !isDirectory);
    reach(RemovalCheckpoint::Stage::beforeUnlink, relative);
    // A file renamed over this name takes the link the unlink would have removed.
    const std::optional<std::uint64_t> linksNow = linksOf(held->value());
    if (!linksNow || *linksNow < *linksBefore) {
        replaced(texts::nameTakenBeforeUnlink, relative);
    }
    if (!unlinked(fd, name, isDirectory ? AT_REMOVEDIR : 0)) {
        failed("Файл изменился или не удалён");
    }
    // A folder has no link left once removed; a file keeps its other hard links.
    const std::uint64_t expected = isDirectory ? 0 : *linksNow - 1;
    if (linksOf(held->value()) != expected) {
        replaced(texts::substitutedBeforeUnlink, relative);
    }
    // Its bytes are freed only with its last link.
    countDeletedEntry(m_deleted, freedBytes(last.mode, last.size, expected));
    tellProgress();
}

void DescriptorRemoval::replaced(std::string_view text, const std::string& relative) const {
    throw PrivilegedRemovalError::failed(std::string(text) + entryPath(relative));
}

} // namespace sorvel
