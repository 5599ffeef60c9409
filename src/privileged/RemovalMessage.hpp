#pragma once

// One message of the conversation between the application and the root removal
// helper, and its JSON form. "opcode" and "nonce" are required; "request", "reason",
// "deleted" and "privateFolder" are written only when present and read as absent when
// missing or null; other keys are ignored. Decoding failures are DecodingError.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/model/Json.hpp>
#include <core/model/RawValue.hpp>

namespace sorvel {

// After "commit" the helper says "started" right before its first change on disk, then
// "complete" or "failure": a helper that ended before "started" changed nothing.
// "started" names the private folder the deletion is about to make beside the bundle.
// Between "started" and the result, any number of "progress" tell what the deletion
// has deleted so far, so that a helper stopped before its result is known to have
// deleted at least that much.
enum class RemovalOpcode { prepare, ready, commit, cancel, started, progress, complete, failure };
template <>
struct EnumCases<RemovalOpcode> {
    static constexpr std::array all{RemovalOpcode::prepare,  RemovalOpcode::ready,   RemovalOpcode::commit,
                                    RemovalOpcode::cancel,   RemovalOpcode::started, RemovalOpcode::progress,
                                    RemovalOpcode::complete, RemovalOpcode::failure};
};
std::string_view rawValue(RemovalOpcode opcode);

struct RemovalMessage {
    RemovalOpcode opcode;
    // The session nonce: the text of a random UUID, carried by every message.
    std::string nonce;
    // Only in "prepare".
    std::optional<PrivilegedRemovalRequest> request;
    // Only in "failure": the helper's Russian reason.
    std::optional<std::string> reason;
    // Only in "failure", as "deleted": what the helper deleted before it stopped; and in
    // every "progress": what it has deleted so far.
    std::optional<PartialDeletion> deleted = std::nullopt;
    // Only in "started", as "privateFolder": the name, beside the bundle, of the private
    // folder the deletion makes; none when it makes none (it finishes one left before).
    // Only a name the helper's form allows is taken (HelperRemains::isFolderName).
    std::optional<std::string> privateFolder = std::nullopt;
};

Json encodeRemovalMessage(const RemovalMessage& message);
RemovalMessage decodeRemovalMessage(const Json& json);

} // namespace sorvel
