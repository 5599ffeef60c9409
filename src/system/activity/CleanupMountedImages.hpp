#pragma once

// Whether a disk image is attached to the system right now. Here an attached image
// is the backing file of a loop device, as `losetup --list --json` reports it with
// the columns NAME, BACK-FILE, BACK-INO and BACK-MAJ:MIN.
//
// An image is matched by identity, not by spelling: the kernel reports the backing
// file's path as it is now (after a rename, the new name; once its name is gone,
// the old path with " (deleted)"), and another spelling or a hard link of the item
// is the same file. So the item is `active` when
//   * the backing file's device and inode (reported to root) equal the item's, or
//   * without them, the backing path, examined without following a final link,
//     has the item's device and inode, or
//   * the backing path and the item's path are the same after lexical
//     normalisation.
// A backing file on another device than the item's is another file, also when only
// its device is reported. A backing path that is gone (" (deleted)"), not text,
// decoded with a replacement character (the runner's U+FFFD for a byte that is not
// UTF-8: that name is not the file's), or cannot be examined while its identity is
// not reported leaves the list incomplete: the item might be that image. The path
// never tells the file system: it is built from where the file's mount lies now, or
// from another mount namespace's root, so a folder of that name proves nothing.
// Neither do the loop device's entries below /sys/block, which hold the path and
// the offsets but not the backing device.
//
// What ends such a doubt is a kernel proof about the item itself: a write lease
// granted on it shows that no open file description of it exists anywhere, and a
// loop device holds one of its backing file. Where that proof is not had (another
// opener, a file system whose leases do not count every opener), the answer is
// unknown with a text that names each device in doubt and its file as the kernel
// reports it, says why it could not be told apart from the item, and that the
// administrator ends the doubt by detaching it. Images mounted through FUSE or
// another program than the loop driver are not seen.
//
// An attached installer is `active` with a reason that names every device backed by
// it and how the administrator lets it go ("Установщик подключён как образ: /dev/loop3.
// Отключить образ может администратор: losetup -d /dev/loop3"). Before any of that,
// where the kernel refuses the item a lease (something holds it open), the programs
// of the user's that hold it, as /proc shows them (CleanupFileOpeners), are named:
// `active`, "Установщик открыт программой tail (1234)". What holds it unseen is
// left to the loop devices' answer and then to the open-file check.
//
// Never throws; every doubt is an unknown answer with a Russian reason. A stopped
// run answers like any failed run.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view mountedImagesCheckUnavailable =
    "Проверка смонтированных образов недоступна";
inline constexpr std::string_view mountedImagesListUnavailable = "Список смонтированных образов недоступен";
// The beginning of every answer that names the devices in doubt.
inline constexpr std::string_view mountedImagesListIncomplete = "Список образов неполный";
// The beginnings of the answers for an installer that is attached, and one that
// programs of the user's hold open.
inline constexpr std::string_view installerAttached = "Установщик подключён как образ";
inline constexpr std::string_view installerOpenedByProgram = "Установщик открыт программой";
inline constexpr std::string_view installerOpenedByPrograms = "Установщик открыт программами";
} // namespace texts

namespace CleanupMountedImages {

inline constexpr double timeoutSeconds = 3;
inline constexpr std::int64_t outputLimit = 1'048'576;

const URL& lister();
std::vector<std::string> listingArguments();

// Whether the kernel proves that nothing holds the regular file `inode` on `device`
// at `path`: no open file description of it exists anywhere, so no loop device is
// backed by it.
using UnheldProof = std::function<bool(const std::string& path, std::uint64_t device, std::uint64_t inode)>;

// The proof by a write lease, asked on the file system of the item's folder only
// where leases count every opener; false wherever it cannot be had.
bool leaseProvesUnheld(const std::string& path, std::uint64_t device, std::uint64_t inode);

// The answer for `item` from one run of the lister. A doubt is ended only by
// `unheld`, asked at most once; without it, every doubt stays.
CleanupProbeState state(const WorkspaceCommandResult& result, const URL& item,
                        const UnheldProof& unheld = {});

// Names the user's programs that hold `item` open, if any; otherwise runs the lister
// once through `runner` and answers for `item`, with the lease's proof (once more for
// a listing in doubt).
CleanupProbeState check(WorkspaceCommandRunning& runner, const URL& item, std::stop_token stop = {});

} // namespace CleanupMountedImages

} // namespace sorvel
