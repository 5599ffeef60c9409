#pragma once

// Whether a process is a kernel thread, read from /proc/<pid>/stat. Kernel threads
// run no program: they have no executable, no arguments, and names such as
// "kworker/0:1" that are not program names.

#include <sys/types.h>

namespace sorvel::platform {

// False when the process is not there or /proc cannot be read: callers that use
// the answer to leave processes out then leave out nothing.
bool isKernelThread(pid_t pid) noexcept;

} // namespace sorvel::platform
