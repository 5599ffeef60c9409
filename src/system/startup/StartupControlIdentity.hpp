#pragma once

// The exact identity of one launch-agent property list as the application saw it.
// A control decision is never taken on a path alone: before an item is offered for
// control, and again at each step of a change, the list is read anew into an
// identity. Two equal identities prove that the same file, with the same content, is
// still in the same place; the revision condenses the seven fields into one text
// that travels to the screen and back, so that a request made on a stale view is
// refused.
//
// The readers reach the file from "/" without following a link, open it without
// following a final link and without blocking, read at most 1,048,576 bytes and
// close every descriptor on every way out.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <core/model/Json.hpp>
#include <core/model/URL.hpp>
#include <platform/FileStatus.hpp>

namespace sorvel {

// The largest property list or receipts file that is read.
inline constexpr std::size_t startupFileByteLimit = 1'048'576;

struct StartupControlIdentity {
    // The owner of the file, equal to the user running the application.
    std::uint32_t uid = 0;
    // "gui/" and the decimal uid.
    std::string domain;
    // The property list's "Label".
    std::string label;
    // The absolute path of the property list.
    std::string path;
    // The file's device number from the status of the open file, 64-bit unsigned as
    // the kernel gives it, never narrowed.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // SHA-256 of the file's bytes, 64 lowercase hexadecimal digits.
    std::string digest;

    // The lowercase hexadecimal SHA-256 of "uid|domain|label|path|device|inode|digest":
    // any change of any field changes it.
    std::string revision() const;

    bool operator==(const StartupControlIdentity&) const = default;

    // The bytes of a regular file and the status of the open descriptor they came from.
    struct RegularData {
        std::string bytes;
        platform::FileStatus status;
    };

    // Whether a label may be controlled: not "com.apple." in any case, at most 255
    // characters, an ASCII letter or digit first and only ASCII letters, digits, ".",
    // "_" and "-" after it.
    static bool validLabel(std::string_view label);

    // Throws FileReadError::noPermission when a component of the path, from "/" on,
    // is missing or is a symbolic link.
    static void rejectLinks(const URL& url);

    // The bytes of a regular file of at most 1,048,576 bytes reached without links,
    // with the status of the open file. A file that grew past the limit while it was
    // read is FileReadError::tooLarge; a refused path, type or size noPermission; a
    // read error passes through.
    static RegularData regularData(const URL& url);

    struct Reading;
    // The identity of a launch-agent property list lying directly in `root` and owned
    // by `uid`, and the list's own "Disabled" flag (false when absent). Refusals are
    // FileReadError: noPermission for the path, owner, mode or a change between the
    // open and the second status, corruptFile for the content; a property list the
    // reader cannot parse is its own error. Nothing is cached. `beforeSecondStatus`,
    // when given, runs between the read and the second status of the path.
    static Reading read(const URL& url, const URL& root, std::uint32_t uid,
                        const std::function<void()>& beforeSecondStatus = {});
};

struct StartupControlIdentity::Reading {
    StartupControlIdentity identity;
    bool disabled = false;
};

// One object with exactly the seven keys, numbers as numbers.
void to_json(Json& json, const StartupControlIdentity& value);
template <>
StartupControlIdentity fromJson<StartupControlIdentity>(const Json& json);

} // namespace sorvel
