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
// The request may instead name the private folder a stopped deletion left beside a
// bundle (HelperRemains): then it proves the folder is one of its own as it makes
// them (the name, root's, permission bits 0700, on its parent's device and mount),
// holding nothing or only "item", a folder on the same mount, whose information file,
// while it is there, names an owner it may delete (the request's, when the request
// names one). The validation walk records "item" as it records a bundle, and remove()
// deletes it and then the folder, in place, with the same proofs; what an unprivileged
// caller sends never widens that: the folder's form, which only root can give it, is
// what admits it. Texts of its own: "Небезопасная временная папка" for a folder not
// of that form, "Временная папка удаления содержит посторонние объекты" for anything
// but "item" in it.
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

#include <privileged/RemovalFD.hpp>
#include <privileged/RemovalScope.hpp>

#include <core/applications/PrivilegedRemoval.hpp>
#include <platform/BootClock.hpp>
#include <platform/FileStatus.hpp>

namespace sorvel {

// A moment of the deletion at which the test seam runs; what it changes is seen by
// every check that follows it.
struct RemovalCheckpoint {
    enum class Stage {
        // The bundle has just moved into the private folder; nothing there is proven yet.
        afterMove,
        // An entry has been emptied (a folder) and is about to get its final check.
        beforeFinalCheck,
        // The entry passed its final check; the unlink by name comes next. Nothing
        // closes this gap, so the held object must read one link fewer afterwards.
        beforeUnlink,
    };
    Stage stage;
    // The private folder's name inside the bundle's parent; empty while a bundle is
    // deleted where it lies.
    std::string privateFolder;
    // The entry's path below the bundle.
    std::string relative;
};

struct DescriptorRemovalSeams {
    using Clock = std::function<platform::BootClock::time_point()>;
    Clock clock = [] {
        return platform::BootClock::now();
    };
    std::function<void(const RemovalCheckpoint&)> checkpoint;
};

class DescriptorRemoval {
public:
    static constexpr std::chrono::seconds walkDuration{90};
    static constexpr int deepestLevel = 256;
    static constexpr std::size_t maximumWalkEntries = 100'000;
    static constexpr std::string_view contentsChanged = "Содержимое пакета изменилось после проверки";
    static constexpr std::string_view flagsForbidDeletion =
        "Флаги файловой системы запрещают удаление объекта: ";
    static constexpr std::string_view unsafePrivateFolder = "Небезопасная временная папка";
    static constexpr std::string_view foreignRemainsEntries =
        "Временная папка удаления содержит посторонние объекты";

    DescriptorRemoval(PrivilegedRemovalRequest request, RemovalScope scope, bool inspectContents,
                      DescriptorRemovalSeams seams = {});
    DescriptorRemoval(const DescriptorRemoval&) = delete;
    DescriptorRemoval& operator=(const DescriptorRemoval&) = delete;

    // Deletes the bundle: after the checks of construction are repeated, it is moved
    // into a fresh private folder beside it, walked again and deleted from the bottom
    // up; if anything changes on the way, what remains is moved back under its name.
    // Without room for that folder it is deleted where it lies; the remains of an
    // earlier deletion are deleted where they lie, then their folder.
    void remove();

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
    // What the validation walk saw of one entry below the bundle.
    struct RecordedEntry {
        FileIdentity identity;
        std::uint64_t mountID;
        std::uint32_t owner;
        std::uint64_t links;
    };
    // The validation walk records; the walk after the move compares.
    enum class Walk { record, compare };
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
    void eraseTree(int fd, const Placement& placement, int depth, const std::string& relative,
                   const Check& remainsAttached);
    void eraseEntry(int fd, const std::string& name, const Placement& placement, int depth,
                    const std::string& relative, const Check& remainsAttached);
    // The folder `name` of `holder` (the bundle in the private folder or in its parent,
    // or the remains' "item") is still `expected` and still names the owner; it is
    // walked against its record and deleted from the bottom up, then itself.
    void eraseHeld(int holder, const std::string& name, const FileIdentity& expected);
    void proveOwner(int item) const;
    void removeInPlace();
    // An owner a removal may touch: a valid identifier, not the system's or the product's.
    static bool deletableOwner(const std::string& identifier);
    // The remains' folder by its entry in the parent: still the requested one, of the
    // helper's form.
    void validateRemainsEntry() const;
    void requireHelperForm(const platform::FileStatus& folder) const;
    // What the remains' folder holds: nothing, or only "item", a folder on its mount.
    std::optional<FileIdentity> remainsItem(int folder, const platform::FileStatus& status) const;
    void inspectRemains();
    void finishRemains();
    [[noreturn]] void restore(const RemovalFD& privateFolder, const std::string& privateName,
                              std::exception_ptr error) const;
    void reach(RemovalCheckpoint::Stage stage, const std::string& relative) const;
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
    std::optional<std::map<std::string, RecordedEntry>> m_recorded;
    // The private folder of the deletion under way, for the checkpoints.
    std::string m_privateName;
    // Where the entries below the bundle lie under their names: the bundle's path, or
    // the remains' "item".
    std::string m_entryBase;
    // The remains' "item" as validated (none: the folder was empty) and the owner its
    // information file named (none: that file was gone).
    std::optional<FileIdentity> m_remainsItem;
    std::optional<std::string> m_remainsIdentifier;
};

// The text a failure of the privileged removal shows: a Sorvel error's own Russian
// description, and for anything else (no English reaches the user) "Помощник
// удаления остановлен из-за внутренней ошибки".
std::string removalFailureText(const std::exception& error);

} // namespace sorvel
