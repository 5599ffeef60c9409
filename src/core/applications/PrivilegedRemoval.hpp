#pragma once

// What the removal engine knows of the privileged path: the request that names the
// one application bundle the root helper is asked to remove, the error of that
// path, and the three capabilities the engine is given (the permanent file remover
// and the privileged preparation with its session). The application and the root
// helper both carry this file and agree on the request's JSON form through it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <core/model/Json.hpp>
#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <platform/Error.hpp>

namespace sorvel {

struct PrivilegedRemovalRequest {
    // The bundle exactly as the prepared plan holds it.
    FileCandidate item;
    // The bundle and every folder above it up to "/", as recorded at preparation;
    // keys are standardised absolute paths.
    std::map<std::string, FileIdentity> ancestors;
    // The real user on whose behalf the bundle is removed.
    std::uint32_t userID = 0;
};

// The JSON form: exactly "item", "ancestors" and "userID". Encoding fails with
// CoreError::unsafe "Имя файла не является текстом UTF-8" when a text is not UTF-8.
Json encodePrivilegedRemovalRequest(const PrivilegedRemovalRequest& request);
std::string serializePrivilegedRemovalRequest(const PrivilegedRemovalRequest& request);
// Checks form only; DecodingError for any flaw, and no partial request. Keys match
// exactly, other members are ignored, and "userID" must be a whole number from 0 to
// 4294967295.
PrivilegedRemovalRequest decodePrivilegedRemovalRequest(const Json& json);
PrivilegedRemovalRequest parsePrivilegedRemovalRequest(std::string_view text);

class PrivilegedRemovalError : public Error {
public:
    enum class Kind { unavailable, unsafe, failed, cancelled };

    static PrivilegedRemovalError unavailable(std::string message) {
        return PrivilegedRemovalError(Kind::unavailable, std::move(message));
    }
    static PrivilegedRemovalError unsafe(std::string message) {
        return PrivilegedRemovalError(Kind::unsafe, std::move(message));
    }
    static PrivilegedRemovalError failed(std::string message) {
        return PrivilegedRemovalError(Kind::failed, std::move(message));
    }
    static PrivilegedRemovalError cancelled() {
        return PrivilegedRemovalError(Kind::cancelled, "Удаление отменено при запросе прав администратора");
    }

    Kind kind() const noexcept { return m_kind; }

    // What the removal deleted before it stopped; none when it deleted nothing.
    const std::optional<PartialDeletion>& partlyDeleted() const noexcept { return m_partlyDeleted; }
    PrivilegedRemovalError partlyDeleting(std::optional<PartialDeletion> deleted) const {
        PrivilegedRemovalError error = *this;
        error.m_partlyDeleted = deleted;
        return error;
    }
    // Where what is left of the bundle may lie, out of the user's reach: "item" of the
    // helper's private folder that a stopped removal left; none when it left none.
    const std::optional<URL>& recoveryURL() const noexcept { return m_recoveryURL; }
    PrivilegedRemovalError leavingRemainsAt(std::optional<URL> recoveryURL) const {
        PrivilegedRemovalError error = *this;
        error.m_recoveryURL = std::move(recoveryURL);
        return error;
    }

private:
    PrivilegedRemovalError(Kind kind, std::string message) : Error(std::move(message)), m_kind(kind) {}
    Kind m_kind;
    std::optional<PartialDeletion> m_partlyDeleted;
    std::optional<URL> m_recoveryURL;
};

// The object a removal was confirmed for, recorded when the plan was prepared: the
// item's file identity and its mount (a bind mount keeps the device number of its
// file system, so the device alone does not tell two mounts apart).
struct RemovalIdentity {
    FileIdentity file;
    std::uint64_t mountID = 0;

    bool operator==(const RemovalIdentity&) const = default;
};

// Stops a removal once part of the item is already gone: the item can then neither
// be handed to the privileged path nor be reported as left alone. The text is the
// cause's; `deleted` what went before it.
class PartialRemovalError : public Error {
public:
    explicit PartialRemovalError(std::string message, PartialDeletion deleted = {})
        : Error(std::move(message)), m_deleted(deleted) {}

    const PartialDeletion& deleted() const noexcept { return m_deleted; }

private:
    PartialDeletion m_deleted;
};

// Permanent removal of a file or a whole folder tree: never to a trash. The entry at
// `url` must still be `expected` before anything is entered or unlinked. A failure
// before anything was deleted is the platform's error unchanged
// (platform::SystemCallError with its errno), from which the engine decides whether
// to try the privileged path; a failure after that is PartialRemovalError.
class FileRemoving {
public:
    virtual ~FileRemoving() = default;
    virtual void removeItem(const URL& url, const RemovalIdentity& expected) = 0;
};

// One prepared privileged removal. removeItem() commits it and returns once the
// bundle is gone, else throws PrivilegedRemovalError with the helper's reason.
// cancel() ends the session; it is safe at any time, more than once, and after
// removeItem().
class PrivilegedRemovalSession {
public:
    virtual ~PrivilegedRemovalSession() = default;
    virtual void removeItem() = 0;
    virtual void cancel() noexcept = 0;
};

// Starts the privileged path for one request and returns a session once the root
// helper has validated the request and declared itself ready, before anything is
// removed. A dismissed administrator prompt is PrivilegedRemovalError::cancelled();
// a stop request while it waits stops the prompt and throws.
class PrivilegedRemovalPreparing {
public:
    virtual ~PrivilegedRemovalPreparing() = default;
    virtual std::unique_ptr<PrivilegedRemovalSession> prepareRemoval(const PrivilegedRemovalRequest& request,
                                                                     std::stop_token stopToken) = 0;
};

} // namespace sorvel
