#pragma once

// The uninstaller's permanent removal: a file, a link or a whole folder tree is
// deleted, never moved to a trash (a trash frees no space, and the history and the
// removal sheet say "deleted for good").
//
// Every step is descriptor-relative. The parent is reached from "/" one component
// at a time with O_PATH, O_NOFOLLOW and O_DIRECTORY, so a link among the parents
// fails with ENOTDIR; the item is examined by name without following it and must be
// the recorded object (device, inode, mount and type). An item that is itself a
// mount point, or anything below it on another device or mount (a bind mount shares
// the device number, so the mount id counts too), is never entered: EXDEV.
//
// Nothing is deleted before the whole item is proven removable with the user's
// rights: the item's own entry (write and search on its parent, the sticky-bit rule,
// no immutable or append-only flag on either) and, walked once beforehand, every
// entry below it, at most 256 folder levels deep. A refusal there is the unlink's
// own errno (EACCES, EPERM, EROFS, EXDEV) with nothing touched, so a bundle the user
// may not remove reaches the privileged path whole instead of emptied.
//
// Each unlink is proven on both sides. The entry is held by a descriptor; right
// before the unlink its link count must not have dropped (else its name was taken:
// "Файл заменён или удалён другой программой перед удалением: " + path, nothing
// unlinked), and afterwards it must read one link fewer (none for a folder), else
// the unlink removed another object that was renamed into the name: "Имя подменено
// перед удалением, удалён другой объект: " + path. Only the system call itself is
// left between the two reads.
//
// A bundle (a folder named "*.app") is removed with its information file last:
// "Contents", and in it "Info.plist", go after everything beside them, as do
// "Wrapper", its inner bundle and that bundle's "Info.plist". A removal stopped
// part-way (a kill, a crash) so leaves a bundle that is still listed by its
// information file, and the next uninstall finishes it.
//
// Failures before the first unlink are platform::SystemCallError with the call,
// errno and path (a vanished item is ENOENT, never success), or CoreError::unsafe for
// a changed or too deep item. Once anything was deleted, any failure is
// PartialRemovalError with the cause's text and the count of the item's entries
// proven unlinked (with the bytes of those files no other name still holds); what
// was deleted stays deleted.

#include <functional>
#include <string>

#include <core/applications/PrivilegedRemoval.hpp>

namespace sorvel {

class NativeFileRemover final : public FileRemoving {
public:
    // Called with each entry's path after it was examined and held, right before
    // the last reading of its link count and its unlink: a test seam for the moment
    // between the proof and the call.
    using BeforeUnlink = std::function<void(const std::string& path)>;

    // Folder levels below the item that a removal walks; level 257 is refused.
    static constexpr int deepestLevel = 256;

    NativeFileRemover() = default;
    explicit NativeFileRemover(BeforeUnlink beforeUnlink) : m_beforeUnlink(std::move(beforeUnlink)) {}

    void removeItem(const URL& url, const RemovalIdentity& expected) override;

private:
    BeforeUnlink m_beforeUnlink;
};

// The identity a removal records for the entry at `path` (a link is not followed):
// what removeItem() later requires. Throws platform::SystemCallError.
RemovalIdentity removalIdentityAt(const std::string& path);

} // namespace sorvel
