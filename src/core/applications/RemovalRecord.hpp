#pragma once

// What the helper proved of a bundle before it moved it into its private folder,
// kept in that folder as "record". The folder is root's with permission bits 0700, so
// nobody else can write, replace or add to the record, while anyone holding a
// descriptor inside the bundle can still change the bundle itself: the record, not the
// folder, is what tells the helper's proof from whatever came in afterwards. It is
// written and synced before the move, so a deletion killed at any later moment leaves
// it beside the bundle, and the next finishing deletes only what it holds.
//
// A record is read back only from root's regular file of permission bits 0600 with one
// link, of at most `maximumSize` bytes, that parses whole; anything else is
// unsafe(foreignRecord). That it lies on the folder's own mount is the caller's to
// prove, as it proves every entry of the folder.
//
// The file is lines of text, one per entry, each field a decimal number or a name in
// hexadecimal bytes (a bundle's entries need not be UTF-8), and it ends with "end": a
// record cut short by a kill is no record. It keeps neither device numbers nor mount
// ids: those are the machine's of the moment (a restart or another mount namespace
// gives the same file system others), and every recorded entry lay on the bundle's
// device and mount. So a record read back has them 0, and the reader compares inodes
// on the folder's own device and mount.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <core/model/Models.hpp>

namespace sorvel {

// What the validation walk saw of one entry below the bundle.
struct RemovalRecordEntry {
    FileIdentity identity;
    std::uint64_t mountID = 0;
    std::uint32_t owner = 0;
    std::uint64_t links = 0;

    bool operator==(const RemovalRecordEntry&) const = default;
};

struct RemovalRecord {
    // The private folder the record lies in.
    FileIdentity folder;
    // The bundle as validated and the user who owned it.
    FileIdentity item;
    std::uint32_t itemOwner = 0;
    // The bundle's name in the folder that holds the private folder: where what is
    // left of it goes back.
    std::string bundleName;
    // The owner's identifier the administrator approved.
    std::string bundleIdentifier;
    // Every entry below the bundle, by its path below it.
    std::map<std::string, RemovalRecordEntry> entries;

    bool operator==(const RemovalRecord&) const = default;
};

namespace RemovalRecordFile {

inline constexpr std::string_view name = "record";
// A walk records at most 100,000 entries; each line takes under 80 bytes besides its
// path of up to 4,096 bytes, written twice as long.
inline constexpr std::size_t maximumSize = 1024u << 20;
inline constexpr std::string_view foreignRecord =
    "Запись проверки во временной папке удаления повреждена или чужая";

// Writes the record as a new file of `folder`, root's with bits 0600, and syncs it.
// Throws SystemCallError with the failing call's errno (ENOSPC or EDQUOT when the disk
// has no room); what was written then is the caller's to remove.
void write(int folder, const RemovalRecord& record);

// The record in `folder`; none when it is absent.
std::optional<RemovalRecord> read(int folder);

// The two forms, for the tests of the reading.
std::string encode(const RemovalRecord& record);
RemovalRecord decode(std::string_view text);

} // namespace RemovalRecordFile

} // namespace sorvel
