#pragma once

// What a deletion of this program leaves when it is stopped once its quarantine
// folder exists (a kill, a crash, a power cut): the quarantine folder, holding the
// rest of the item as "item", or nothing once the item went. One rule tells such
// remains from anything else, for every scan that can meet them: the cleanup's
// catalog, the folder scans and the uninstaller.
//
// The deletion names on its quarantine, as an extended attribute, what it is about to
// move there, so that the remains can say what was being deleted. The record adds no
// entry to the folder. A file system that keeps no such attribute, or one with no
// room for it, leaves remains that cannot tell; remains of remains keep the first
// record.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/URL.hpp>

namespace sorvel::CleanupDescriptor {

// The quarantine folder of a stopped deletion, as the rule proved it.
struct Remains {
    // The folder's own metadata, read through the descriptor the proof held.
    Metadata metadata;
    // The name of what was being deleted, as the deletion recorded it; absent when
    // there is no record or the record is not one name a user can read.
    std::optional<std::string> deletedName;

    // "Остаток прерванного удаления: " and the deleted name, or, when that cannot
    // be told, "имя не сохранилось".
    std::string shownName() const;
};

// The name of remains as a scan shows them: shownName(), or, while another process
// holds files in them open, "Удаление ещё идёт: " and the same name. Such remains are
// of a deletion that has not stopped (another Sorvel's, under way), not interrupted.
std::string remainsName(const std::optional<std::string>& deletedName, bool heldOpen);

// Whether the name has a quarantine's form: ".sorvel-recovery-" and a UUID in its
// canonical spelling (upper-case hexadecimal digits, 8-4-4-4-12).
bool quarantineNameForm(std::string_view name);

// The entry `name` of the open folder `parentFd`, when it is provably such remains:
// a folder of a quarantine's form (no link followed), the current user's, with
// permission bits exactly 0700, on the parent's device and mount (a mount is never
// remains), and holding nothing but "item", or nothing at all. Every proof reads the
// one descriptor the entry was opened as. Absent for anything else, and whenever a
// read fails: such an entry is judged as any other. Only a stop passes through.
std::optional<Remains> remainsAt(int parentFd, const std::string& name, std::stop_token stop = {});

// The same for a URL, its parent folder reached from "/" without following links.
std::optional<Remains> remainsAt(const URL& url, std::stop_token stop = {});

// What every read of remains must show again, as a later snapshot of them does: a
// folder of the current user with permission bits exactly 0700, whose entries are
// nothing or "item" alone.
bool remainsFolder(const Metadata& metadata) noexcept;
template <class Names>
bool remainsEntries(const Names& names) {
    return names.size() == 0 || (names.size() == 1 && names[0] == quarantinedItemName);
}

// Names on the held quarantine folder what it is about to hold. Best effort: a file
// system that refuses keeps no record.
void recordDeletedName(int quarantineFd, std::string_view name) noexcept;

// What the deletion recorded on the object `fd` holds, when it is one name a user can
// read.
std::optional<std::string> recordedDeletedName(int fd);

// The note a scan's result carries once when it offers remains: that an earlier
// deletion was interrupted and what the next deletion finishes. `deletedNames` holds
// one entry per offered remains: what was being deleted, absent when untold.
std::string interruptedDeletionNote(const std::vector<std::optional<std::string>>& deletedNames);

} // namespace sorvel::CleanupDescriptor
