#pragma once

// One application bundle that a privileged removal may delete, validated through
// descriptors and held open for the deletion. Construction proves the placement
// (inside the scope's roots, outside its protected places, an application bundle
// with bundle evidence of an identifier that is not the system's or the product's),
// opens every folder from "/" down to the bundle's parent without following a link
// and compares each with the identity recorded in the request, and proves the
// bundle's identity and owner identifier; with `inspectContents` it also walks the
// whole bundle once. remove() then deletes it through a private folder beside it.
//
// Every walk is bounded: 256 folder levels below the bundle, 100,000 entries counted
// per walk, and one deadline 90 seconds after construction for all walks together.
// Both walks stay on the bundle's own mount: a bind mount inside the bundle shares
// its device number, so the statx mount id is compared as well as the device, and
// either difference is "Точки подключения исключены из удаления".
//
// Both walks also prove that every entry can go: the bundle or an entry below it with
// an immutable or append-only flag (which root cannot unlink either) stops the
// removal with "Флаги файловой системы запрещают удаление объекта: " and its path
// before anything is deleted, so a bundle is never left emptied of its information
// file by an entry that cannot go.
//
// The validation walk records every entry below the bundle (identity, mount, owner
// and link count): an administrator approves removing the bundle as validated, not
// whatever is put into it afterwards. The deletion removes only recorded entries that
// still match their record; an entry it did not record, or one that changed, stops it
// with "Содержимое пакета изменилось после проверки" before that entry is unlinked.
//
// A file system with no room for the private folder (no block or no inode left:
// ENOSPC, or EDQUOT) does not stop the deletion: the bundle is deleted where it lies,
// with the same walk after its last check and the same proofs before each unlink,
// and nothing is created on the way. Both roads delete a bundle's information file
// last (BundleRemovalOrder), so what a stopped deletion leaves keeps it.
//
// Before the bundle moves into the private folder, what the validation proved (the
// bundle's identity, owner and name, the approved owner identifier and every recorded
// entry) is written into that folder as its record (RemovalRecord), which only root can
// write. After the move, a failure moves what the folder holds back out under the
// bundle's name, or under a fresh name beside it when that is taken (RemovalPaths::
// restoredName), and the result says where it went: the private folder never keeps
// anything the helper did not prove, unless the helper itself is stopped (a kill, a
// crash, a power loss) or no name at all can take it. A move back refused for want of
// room (whoever owns the folder may fill its file system, and a name there may need a
// new block) is tried again until the walks' deadline, and for at least 10 seconds
// when that has passed: a deadline the helper already keeps, so nobody holds it longer
// by filling the disk. Only the room made meanwhile ends the wait early; past it, the
// private folder keeps what it holds and the result says where.
//
// The request may instead name the private folder a stopped deletion left beside a
// bundle (HelperRemains): then it proves the folder is one of its own as it makes
// them (the name, root's, permission bits 0700, on its parent's device and mount),
// holding nothing, or its record with or without "item", a folder on the same mount.
// Only a record of this folder admits it: without one (an older version's folder) or
// with a record of any other form, nothing is deleted or moved. An "item" that is not
// the recorded bundle (another identity or owner) is moved back out and not deleted;
// the recorded bundle's information file, while it is there, must name the recorded
// owner (and the request's, when the request names one). remove() then deletes only
// the entries the record holds that still match it, each with the proofs of a
// bundle's deletion; whatever else is in "item" (what entered through a descriptor
// after the move) stays, "item" goes back out with it, and the result names it. What
// an unprivileged caller sends never widens that: the folder's form and its record,
// which only root can give it, are what admit it. Texts of its own: "Небезопасная
// временная папка" for a folder not of that form, "Временная папка удаления содержит
// посторонние объекты" for anything but "item" and the record in it, `unrecordedRemains`
// for a folder with "item" and no record.
//
// Every failure is a PrivilegedRemovalError with a Russian text (the property-list
// reader's own error passes through); nothing on disk is changed by construction.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <privileged/RemovalFD.hpp>
#include <privileged/RemovalScope.hpp>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/applications/RemovalRecord.hpp>
#include <platform/BootClock.hpp>
#include <platform/ExclusiveRename.hpp>
#include <platform/FileStatus.hpp>

namespace sorvel {

// A moment of the deletion at which the test seam runs; what it changes is seen by
// every check that follows it.
struct RemovalCheckpoint {
    enum class Stage {
        // The private folder and its record are made; the bundle is moved in next.
        beforeMove,
        // The bundle has just moved into the private folder; nothing there is proven yet.
        afterMove,
        // An entry has been emptied (a folder) and is about to get its final check.
        beforeFinalCheck,
        // The entry passed its final check; the unlink by name comes next. Nothing
        // closes this gap, so the held object must read one link fewer afterwards.
        beforeUnlink,
        // What the private folder holds goes back out next, under the name `relative`
        // of the folder holding the bundle.
        beforeRestore,
    };
    Stage stage;
    // The private folder's name inside the bundle's parent; empty while a bundle is
    // deleted where it lies.
    std::string privateFolder;
    // The entry's path below the bundle (a name beside it before a restore).
    std::string relative;
};

struct DescriptorRemovalSeams {
    using Clock = std::function<platform::BootClock::time_point()>;
    Clock clock = [] {
        return platform::BootClock::now();
    };
    std::function<void(const RemovalCheckpoint&)> checkpoint;
    // The pause between two tries of a restore refused for want of room.
    using Sleep = std::function<void(std::chrono::milliseconds)>;
    Sleep sleep = [](std::chrono::milliseconds pause) {
        std::this_thread::sleep_for(pause);
    };
    // The rename that puts what the private folder holds back beside it: the tests'
    // way to a refusal this machine cannot give, a quota's where the kernel keeps none.
    using Rename =
        std::function<void(int fromFolder, const std::string& from, int toFolder, const std::string& to)>;
    Rename restoreRename = platform::renameExclusive;
};

class DescriptorRemoval {
public:
    static constexpr std::chrono::seconds walkDuration{90};
    // A restore refused for want of room (ENOSPC, EDQUOT) is tried again every
    // restoreRetryInterval until the walks' deadline, and for at least
    // shortestRestoreWait after its first refusal.
    static constexpr std::chrono::milliseconds restoreRetryInterval{250};
    static constexpr std::chrono::seconds shortestRestoreWait{10};
    static constexpr int deepestLevel = 256;
    static constexpr std::size_t maximumWalkEntries = 100'000;
    static constexpr std::string_view contentsChanged = "Содержимое пакета изменилось после проверки";
    static constexpr std::string_view flagsForbidDeletion =
        "Флаги файловой системы запрещают удаление объекта: ";
    static constexpr std::string_view unsafePrivateFolder = "Небезопасная временная папка";
    static constexpr std::string_view foreignRemainsEntries =
        "Временная папка удаления содержит посторонние объекты";
    static constexpr std::string_view unrecordedRemains =
        "Остаток прерванного удаления оставлен как есть: в папке нет записи проверки помощника "
        "удаления, поэтому её содержимое не удаляется: ";
    static constexpr std::string_view bundleReplaced = "Пакет был заменён перед удалением";
    static constexpr std::string_view returnedRemains = "Удаление остановлено. Оставшиеся файлы возвращены: ";
    static constexpr std::string_view uncheckedKept =
        "Удалено только проверенное помощником удаления; оставлено то, чего не было при проверке: ";
    static constexpr std::string_view keptForRecovery =
        "Удаление остановлено. Оставшиеся файлы сохранены для восстановления: ";
    static constexpr std::string_view renamedBack =
        "Удаление остановлено. Имя пакета занято, и оставшиеся файлы возвращены под новым именем: ";
    // Another helper finished this deletion's private folder while it was under way.
    static constexpr std::string_view finishedByAnother =
        "Удаление остановлено. Временную папку этого удаления завершило другое удаление; оставшиеся "
        "файлы удалены или возвращены им. ";

    DescriptorRemoval(PrivilegedRemovalRequest request, RemovalScope scope, bool inspectContents,
                      DescriptorRemovalSeams seams = {});
    DescriptorRemoval(const DescriptorRemoval&) = delete;
    DescriptorRemoval& operator=(const DescriptorRemoval&) = delete;

    // Deletes the bundle: after the checks of construction are repeated, it is moved
    // into a fresh private folder beside it, walked again and deleted from the bottom
    // up; if anything changes on the way, what remains is moved back under its name.
    // Without room for that folder it is deleted where it lies; the remains of an
    // earlier deletion are deleted where they lie, then their folder.
    //
    // `starting` runs once, after the repeated checks and right before the first change
    // on disk, with the name of the private folder the deletion makes next beside the
    // bundle (empty when it makes none: it finishes the remains named); what it throws
    // ends the removal with nothing changed. A failure after something was deleted is a
    // PrivilegedRemovalError carrying what was (partlyDeleted()), and its text says where
    // the rest is.
    //
    // `progress` is told what has been deleted so far right after the first entry goes,
    // then at most once every `progressInterval` on the seams' clock, after an entry went:
    // whoever hears only these knows at least that much gone. It must not throw; the
    // deletion goes on whatever became of the report.
    using Starting = std::function<void(const std::string& privateFolder)>;
    using Progress = std::function<void(const PartialDeletion& deleted)>;
    static constexpr std::chrono::milliseconds progressInterval{250};
    void remove(const Starting& starting = {}, const Progress& progress = {});
    // What this removal has deleted so far.
    const PartialDeletion& deleted() const noexcept { return m_deleted; }

    const PrivilegedRemovalRequest& request() const noexcept { return m_request; }
    const std::string& targetName() const noexcept { return m_targetName; }
    const FileIdentity& targetIdentity() const noexcept { return m_targetIdentity; }

    // The file identity of a status record: unsafe("Специальные файлы исключены из
    // удаления") for anything but a folder, a regular file or a link.
    static FileIdentity fileIdentity(const platform::FileStatus& status);

private:
    // Where a walk must stay: the bundle's device and mount.
    struct Placement {
        std::uint64_t device;
        std::uint64_t mountID;
    };
    using Check = std::function<void()>;
    // The validation walk records; the walk after the move compares; the walk of a
    // finishing sorts what matches the record from what stays.
    enum class Walk { record, compare, sort };
    // What the request names: a bundle, or a private folder left by a stopped deletion.
    enum class Target { bundle, remains };

    void checkPlacement() const;
    void validateTarget() const;
    static RemovalFD openAncestors(const PrivilegedRemovalRequest& request);
    static platform::FileStatus entryStatus(int folder, const std::string& name);
    static FileIdentity identity(int folder, const std::string& name);
    static RemovalFD openDirectory(int folder, const std::string& name, const FileIdentity& expected);
    void countEntry();
    // The path of the entry `relative` below the bundle, as it lies under its own name.
    std::string entryPath(const std::string& relative) const;
    // unsafe(flagsForbidDeletion + path) for an object whose flags forbid its unlink
    // or that of its entries.
    void requireDeletable(const platform::FileStatus& status, const std::string& relative) const;
    void inspectTree(int fd, const Placement& placement, int depth, const std::string& relative, Walk walk);
    // The entry at `relative` was recorded and still matches its record. A folder's
    // link count is left out: it only counts subfolders, each checked on its own, and
    // it drops as the folder is emptied.
    void requireRecorded(const std::string& relative, const platform::FileStatus& status,
                         bool withLinks) const;
    bool matchesRecord(const std::string& relative, const platform::FileStatus& status, bool withLinks) const;
    void eraseTree(int fd, const Placement& placement, int depth, const std::string& relative,
                   const Check& remainsAttached);
    void eraseEntry(int fd, const std::string& name, const Placement& placement, int depth,
                    const std::string& relative, const Check& remainsAttached);
    // The folder `name` of `holder` (the bundle in the private folder or in its parent,
    // or the remains' "item") is still `expected` and still names the owner; it is
    // walked against its record and deleted from the bottom up, then itself. In a
    // finishing, an entry that does not match the record stays (m_kept), and so does
    // every folder above it: then the folder stays too and the result is false.
    bool eraseHeld(int holder, const std::string& name, const FileIdentity& expected);
    void proveOwner(int item) const;
    void removeInPlace();
    // An owner a removal may touch: a valid identifier, not the system's or the product's.
    static bool deletableOwner(const std::string& identifier);
    // The remains' folder by its entry in the parent: still the requested one, of the
    // helper's form.
    void validateRemainsEntry() const;
    void requireHelperForm(const platform::FileStatus& folder) const;
    // What the remains' folder holds: "item", a folder on its mount, and the record, a
    // regular file; each may be missing, and anything else is refused.
    struct RemainsContents {
        std::optional<FileIdentity> item;
        std::optional<FileIdentity> record;

        bool operator==(const RemainsContents&) const = default;
    };
    RemainsContents remainsContents(int folder, const platform::FileStatus& status) const;
    void removeBundle(const Starting& starting);
    void inspectRemains();
    void finishRemains(const Starting& starting);
    // Puts the bundle's record into the private folder just made; false when the disk
    // has no room for it, and then neither the record nor the folder is left.
    bool writeRecord(const RemovalFD& privateFolder, const std::string& privateName,
                     const platform::FileStatus& folderStatus);
    // Moves "item" out of the private folder into the folder holding it, under
    // `bundleName` or the first free restored name, then removes the record and the
    // private folder. A rename refused for want of room is tried again, under the same
    // name, until the wait for room ends (restoreRetryInterval, shortestRestoreWait).
    // The path where "item" went; none when no name could take it, and then the
    // private folder stays as it is.
    std::optional<std::string> release(const RemovalFD& privateFolder, const std::string& privateName,
                                       const std::string& bundleName) const;
    // The record (proven the one written or read) and then the emptied private folder
    // are removed; whether both went.
    bool dropPrivateFolder(const RemovalFD& privateFolder, const std::string& privateName) const;
    // "item" is no longer in the private folder, or the folder is gone: only another
    // helper, finishing it as remains, takes either while this one is under way.
    static bool finishedElsewhere(const RemovalFD& privateFolder);
    // failed(keptForRecovery …) where the private folder still holds "item", else
    // failed(finishedByAnother …); `reason` may be empty.
    [[noreturn]] void keptOrTaken(const RemovalFD& privateFolder, const std::string& privateFolderPath,
                                  const std::string& reason) const;
    // Moves what the private folder holds back out and rethrows `error`, saying where
    // it went when that is not the bundle's own name.
    [[noreturn]] void restore(const RemovalFD& privateFolder, const std::string& privateName,
                              std::exception_ptr error) const;
    // A finishing that could not delete everything: "item" goes back out, and the
    // failure says why and where.
    [[noreturn]] void releaseRemains(const RemovalFD& folder, std::exception_ptr error) const;
    void reach(RemovalCheckpoint::Stage stage, const std::string& relative) const;
    // Tells `m_progress` what went, unless it was told less than progressInterval ago.
    void tellProgress();
    // failed(text + path) for the entry `relative`, replaced at its last check.
    [[noreturn]] void replaced(std::string_view text, const std::string& relative) const;

    PrivilegedRemovalRequest m_request;
    Target m_target = Target::bundle;
    RemovalScope m_scope;
    DescriptorRemovalSeams m_seams;
    RemovalFD m_parent;
    std::string m_targetName;
    FileIdentity m_targetIdentity;
    platform::BootClock::time_point m_deadline;
    std::size_t m_inspectedCount = 0;
    // By path below the bundle; absent when construction did not walk the contents.
    std::optional<std::map<std::string, RemovalRecordEntry>> m_recorded;
    // The bundle's owner as validated.
    std::uint32_t m_targetOwner = 0;
    // The private folder of the deletion under way, for the checkpoints.
    std::string m_privateName;
    // Where the entries below the bundle lie under their names: the bundle's path, or
    // the remains' "item".
    std::string m_entryBase;
    // The record file written into the private folder, or read from the remains.
    std::optional<FileIdentity> m_recordIdentity;
    // The remains as validated: what their folder holds, the record they carry, and,
    // when "item" is not the recorded bundle, why it only goes back out.
    RemainsContents m_remainsContents;
    std::optional<RemovalRecord> m_record;
    std::optional<std::string> m_releaseReason;
    // What a finishing left in "item": paths below it that the record does not hold.
    std::vector<std::string> m_kept;
    // Entries unlinked so far, each proven gone, and the bytes of the files among them.
    PartialDeletion m_deleted;
    // The report of what went, given to remove(), and when it was last told.
    Progress m_progress;
    std::optional<platform::BootClock::time_point> m_toldAt;
};

// The text a failure of the privileged removal shows: a Sorvel error's own Russian
// description, and for anything else (no English reaches the user) "Помощник
// удаления остановлен из-за внутренней ошибки".
std::string removalFailureText(const std::exception& error);

} // namespace sorvel
