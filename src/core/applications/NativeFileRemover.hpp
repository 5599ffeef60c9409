#pragma once

// The uninstaller's permanent removal: a file, a link or a whole folder tree is
// deleted, never moved to a trash (a trash frees no space, and the history and the
// removal sheet say "deleted for good").
//
// Every step is descriptor-relative. The parent is reached from "/" one component
// at a time with O_NOFOLLOW and O_DIRECTORY, so a link among the parents fails with
// ENOTDIR; the item is examined by name without following it: a file or a link is
// unlinked itself, a folder is emptied bottom-up and removed. A folder on another
// device or mount (a bind mount shares the device number, so the mount id counts
// too) is never entered: EXDEV, and nothing below it is touched.
//
// Each unlink is proven afterwards: the entry is held by a descriptor opened before
// the unlink, and its link count must have dropped by one (to 0 for a folder).
// Otherwise the name led to another object than the one examined, and the removal
// stops with "Файл изменился или защищён: " + path.
//
// Failures are platform::SystemCallError with the call, errno and path (a vanished
// item is ENOENT, never success), or CoreError::unsafe for a changed item. What was
// deleted before a failure stays deleted.

#include <functional>
#include <string>

#include <core/applications/PrivilegedRemoval.hpp>

namespace sorvel {

class NativeFileRemover final : public FileRemoving {
public:
    // Called with each entry's path after it was examined and held, right before
    // its unlink: a test seam for the moment between the two.
    using BeforeUnlink = std::function<void(const std::string& path)>;

    NativeFileRemover() = default;
    explicit NativeFileRemover(BeforeUnlink beforeUnlink) : m_beforeUnlink(std::move(beforeUnlink)) {}

    void removeItem(const URL& url) override;

private:
    BeforeUnlink m_beforeUnlink;
};

} // namespace sorvel
