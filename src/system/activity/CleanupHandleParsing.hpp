#pragma once

// The pure side of the open-file check: the field output of
// `lsof +w -n -P -F0pfntDi` turned into the open paths of every process, with the
// device and inode of each open file, and the lookup that asks whether one of them
// lies at or under a target. Starts no program and reads no file; safe from any
// thread.
//
// The parser never returns a partial result: one entry that departs from the shapes
// below refuses the whole listing with a HandleListingRefusal (a
// platform::FileReadError of kind corruptFile) that names the field it stopped at,
// since a listing that lost an entry could hide the holder of an item. The one exception
// is a name that cannot be decoded (a byte the runner replaced with U+FFFD, a broken
// escape, more than four "^X" pairs): the entry is kept as an uncertain name, whose
// certain components still say which targets it could lie in.
//
// The lister's standard error arrives in the same pipe. Its one warning that is
// accepted, between two fields, is the one about a file system it could not
// examine ("lsof: WARNING: can't stat() <type> file system <mount point>" and the
// line "      Output information may be incomplete."), printed for every mount the
// user cannot stat (another user's FUSE mount, a mount hidden below another): it
// says nothing of files elsewhere, so the mount point is kept and only what lies at,
// below or above it is left in doubt. Any other text refuses the listing.
//
// A process that exits, or a descriptor that is closed, while the lister reads it
// leaves entries it could not finish: a link it could no longer read ("(readlink: No
// such file or directory)"), or one it read whose file was gone by its next look (the
// name, then " lstat: …)" and " (stat: …)"). A closed descriptor holds nothing; what
// an ending task leaves is kept for the caller to weigh against a second look. A link
// read whose file could not be examined for another reason still names an open file,
// without its device and inode.
//
// Names are bytes. The lister escapes what it cannot print (`\xNN`, `\\`, `\t`,
// `\n`, `\r`, `\b`, `\f`) and writes a control character as "^" and a letter, which
// a literal "^A" in a name also prints as; such a name is recorded in every reading
// (at most four ambiguous pairs, so sixteen readings). Paths are kept in their
// comparison form: each component that is valid UTF-8 in its canonical composition
// (NFC), any other component as its raw bytes. In that form the byte order is the
// code-point order and every path under a folder shares the folder's form as a
// prefix, so two binary searches answer for a whole subtree. Repeated slashes are one
// there, as they are to the kernel.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>
#include <platform/FileReadError.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel::CleanupProbeParsing {

// Where the parser refused a listing: the byte offset of the field it stopped at
// (the text after the last NUL, a warning, or 0 for the status), the field's tag (0
// where it is no field), the process set and the file set it stood in, and the rule
// it broke.
struct HandleRefusalRecord {
    std::size_t offset = 0;
    char tag = 0;
    std::optional<std::int32_t> pid;
    std::optional<std::string> descriptor;
    std::string rule;

    bool operator==(const HandleRefusalRecord&) const = default;
};

// The refusal of a whole listing. what() is the corrupt-file text the user sees;
// `where()` names the record for whoever reads the listing beside it.
class HandleListingRefusal : public platform::FileReadError {
public:
    explicit HandleListingRefusal(HandleRefusalRecord record)
        : platform::FileReadError(platform::FileReadError::corruptFile()), m_record(std::move(record)) {}

    const HandleRefusalRecord& record() const noexcept { return m_record; }
    // "process 567, descriptor 3, field n at byte 1234: <rule>".
    std::string where() const;

private:
    HandleRefusalRecord m_record;
};

// The device (st_dev) and inode of an open file.
struct HandleIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    auto operator<=>(const HandleIdentity&) const = default;
};

// The device of the identity a bound socket's file is matched by: its inode alone.
// The kernel names that file's device by its file system's own number, which stat
// does not give where the file system numbers its parts apart (each btrfs
// subvolume has a device of its own); a socket file of another file system with the
// same inode is held too, which only keeps an item.
inline constexpr std::uint64_t anySocketDevice = ~std::uint64_t{0};

// A name the lister wrote that has no one reading: its components from the first
// below "/", each in comparison form, or absent where it could be any name.
struct UncertainHandleName {
    std::int32_t pid = 0;
    std::vector<std::optional<std::string>> components;

    bool operator==(const UncertainHandleName&) const = default;
};

struct HandleInventory {
    // Every recorded name that begins with "/", in comparison form, sorted, without
    // duplicates; with a twin without a trailing note (" (deleted)" and the like).
    // A unix socket's name is none of them (see socketInodes).
    std::vector<std::string> paths;
    // Every pid that had a process set. A pid listed once per thread is merged.
    std::set<std::int32_t> processes;
    // Processes with at least one descriptor the lister could not name.
    std::set<std::int32_t> unresolvedProcesses;
    // Processes whose descriptors the lister could not read: a descriptor list it
    // could not open, a descriptor it could not read the link of, an "err" entry.
    std::set<std::int32_t> descriptorErrorProcesses;
    // Per process, the descriptors the lister reported as "(revoked)".
    std::map<std::int32_t, std::set<std::int32_t>> revokedDescriptors;
    // The device and inode of every entry that gave both, sorted, without
    // duplicates: they name the open file whatever path it was reached by.
    std::vector<HandleIdentity> identities;
    // Processes with an entry of a file type (REG, DIR, CHR, BLK, FIFO, LINK) that
    // gave no device or inode, or a link the lister read and could not examine:
    // their open files are known by path alone.
    std::set<std::int32_t> processesWithoutIdentity;
    // Names that could not be decoded, in listing order.
    std::vector<UncertainHandleName> uncertainNames;
    // (pid, task id) of the tasks whose folder or program link had gone while the
    // lister read it: a task that ended holds nothing, so the entry counts only
    // where the task is still there (the caller looks again). A descriptor whose
    // link had gone was closed and is no entry at all.
    std::set<std::pair<std::int32_t, std::int32_t>> vanishedTasks;
    // The mount points of the file systems the lister warned it could not examine, in
    // comparison form, sorted, without duplicates.
    std::vector<std::string> unexaminedMounts;
    // The inode of every unix socket (its descriptor's own, "socket:[N]"), sorted,
    // without duplicates. The lister names a socket by a line of the kernel's text
    // table of sockets, /proc/net/unix, which prints each bound path raw: a path
    // holding a newline is a line of its own there, so any local user can give
    // another's socket any name, and a true name holding a blank is cut at it. The
    // name is not kept; what file a socket is bound at is the kernel's socket
    // diagnostics' to say, by this inode.
    std::vector<std::uint64_t> socketInodes;
    // Some unix socket was listed without its inode: where it is bound cannot be told.
    bool socketWithoutInode = false;
    // Per process, the paths of the folder, root and program links of a task that was
    // ending as the lister read them (the link was read; by the next look its file
    // had gone), in comparison form, sorted, without duplicates: a process that is
    // gone holds nothing, so they count as open only while it is still there (the
    // caller looks again). A descriptor closed between the two looks is no entry.
    std::map<std::int32_t, std::vector<std::string>> endingTaskPaths;
};

// Whether the target (in comparison form) lies at or below one of the mount points,
// or one of them lies below it.
bool touchesMount(const std::vector<std::string>& mounts, std::string_view targetForm);

// Whether some reading of the uncertain name could be the target (in comparison
// form) or lie below it.
bool mayLieIn(const UncertainHandleName& name, std::string_view targetForm);

// The inventory of one run's result. Throws HandleListingRefusal for a non-zero
// status and for any output that is not exactly the field form.
HandleInventory handleInventory(const WorkspaceCommandResult& result);

// The same over raw bytes, for a caller (or a fuzzer) that holds the output itself.
HandleInventory handleInventory(std::string_view output, std::int32_t status = 0);

// Active when some path (sorted, in comparison form) equals the target's path or
// lies under it; inactive otherwise; never unknown. Throws
// platform::FileReadError (corruptFile) for a target path that holds a NUL or does
// not begin with "/".
CleanupProbeState handleState(const std::vector<std::string>& paths, const URL& target);

// The comparison form of a path: repeated slashes as one, NFC per component that is
// valid UTF-8.
std::string handlePathForm(std::string_view path);

} // namespace sorvel::CleanupProbeParsing
