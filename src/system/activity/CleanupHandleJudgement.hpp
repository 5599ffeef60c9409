#pragma once

// The answer for one target from what an inventory saw, once the target's path has
// been compared with the open paths and none of them lies at or under it. The one
// rule shared by the live open-file check and the snapshots:
//
// - an inventory that failed for a reason other than unread processes proves only
//   use, so the answer is its doubt;
// - otherwise the target is walked (CleanupHandleTargetWalk): an entry whose device
//   and inode are among the open files is held, a socket among them by the file the
//   kernel says a listed socket is bound at (never by the name the lister gave it,
//   which another user can forge); with unread processes, every regular file is
//   proved with a write lease, and a refused lease holds it;
// - a socket in the target, where the inventory listed sockets whose files the
//   kernel would not tell, is doubt;
// - a name the lister could not decode that may lie in the target leaves doubt, and
//   so does a file system it could not examine at, below or above the target;
// - with unread processes, a regular file no lease proves (on a file system without
//   usable leases, or one the kernel would not lease) stays doubt;
// - a folder of the user's that only an unread process of another user could hold
//   is no doubt: only the user's own processes build into the user's caches, and
//   another user's process in one is merely there (its working directory, a
//   listing), and loses nothing when the folder goes. Links are never held;
// - a folder of another user's, and any other entry no lease proves (a FIFO, a
//   socket, a device, an entry whose status could not be read), stays doubt while
//   another user's unread process could reach it, that is unless it lies below a
//   folder of the user's closed to group and others;
// - an unread process of the user's, or one whose users could not be read, leaves
//   doubt on folders and such entries alike, except that a non-dumpable process of
//   the user that is neither an application found nor a cache producer's tool does
//   not work in the user's caches. Doubt left by a non-dumpable process names it
//   ("Не удалось проверить процесс <name> (<pid>)").

#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>
#include <core/progress/CleanupClock.hpp>
#include <system/activity/CleanupHandleProbeFailure.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view socketFilesUnknown =
    "Сокет в объекте не проверен: не удалось узнать, к какому файлу привязаны открытые сокеты";
} // namespace texts

// Whether a non-dumpable process of the user may be a program that works in the
// user's caches (an application found or a producer's tool), by its names.
using CleanupMayUseCaches = std::function<bool(const CleanupUnreadProcess&)>;

struct CleanupHandleGaps {
    // Why the inventory is incomplete; absent for a complete one.
    std::optional<CleanupHandleProbeFailure> failure;
    // The processes that are the only gap (see CleanupPartialHandleInventory).
    std::vector<CleanupUnreadProcess> unreadProcesses;
};

// `target` is the inspected canonical URL. `unsafeText` answers a target that can no
// longer be walked safely. The walk has 20 seconds on `now`.
CleanupHandleObservation judgeHandleTarget(const URL& target, const CleanupHandleEvidence& evidence,
                                           const CleanupHandleGaps& gaps,
                                           const CleanupMayUseCaches& mayUseCaches,
                                           std::string_view unsafeText, const CleanupClock& now,
                                           const std::stop_token& stop = {});

// Whether a process name is one of a cache producer's tools or interpreters.
bool namesProducerTool(const platform::UnreadableProcess& process);

} // namespace sorvel
