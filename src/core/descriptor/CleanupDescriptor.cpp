/*
 * Turns the platform layer's file status and errno values into the metadata record and the errors
 * that the rest of the cleanup code works with. Reads go from an open descriptor through
 * platform::statusOf and Metadata::from. Failures go through throwErrno, which separates access
 * refusals, lack of space and everything else. CleanupAccessError::path works in the other
 * direction and recovers the refused place from a caught error. No state is kept between calls.
 */
#include <cerrno>

#include <sys/stat.h>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

std::string accessDescription(const URL& url) {
    return "Нет доступа к «" + url.path() + "». Разрешите приложению доступ к файлам.";
}

} // namespace

// The base is initialised before the members, so accessDescription reads url while it is still
// whole; m_url takes it over afterwards.
CleanupAccessError::CleanupAccessError(URL url, std::int32_t code)
    : Error(accessDescription(url)), m_url(std::move(url)), m_code(code) {
}

std::optional<URL> CleanupAccessError::path(const std::exception& error, const URL& fallback) {
    if (const auto* access = dynamic_cast<const CleanupAccessError*>(&error)) {
        return access->url();
    }
    if (const auto* system = dynamic_cast<const platform::SystemCallError*>(&error)) {
        if (CleanupDescriptor::isAccessRefusal(system->code())) {
            return fallback;
        }
    }
    return std::nullopt;
}

namespace CleanupDescriptor {

platform::OtherWriters otherWriters(const Metadata& metadata) {
    return platform::otherWriters(metadata.mode, metadata.uid, metadata.gid, metadata.extendedACL);
}

std::optional<std::string> sharedWriteRefusal(const Metadata& metadata, std::string_view shared) {
    const platform::OtherWriters writers = otherWriters(metadata);
    if (!writers) {
        return std::nullopt;
    }
    return platform::groupWriteReason(writers).value_or(std::string(shared));
}

Metadata Metadata::from(const platform::FileStatus& status) {
    // The initialisers are positional and must follow the field order of Metadata. Neighbours of
    // the same type, such as uid and gid, would swap without a compile error.
    return Metadata{status.device,
                    status.inode,
                    status.uid,
                    status.gid,
                    status.mode,
                    status.links,
                    status.flags,
                    status.size,
                    status.modifiedSeconds,
                    status.modifiedNanoseconds,
                    status.changedSeconds,
                    status.changedNanoseconds,
                    status.mountID,
                    status.extendedACL};
}

bool Metadata::isDirectory() const noexcept {
    return S_ISDIR(mode);
}
bool Metadata::isRegularFile() const noexcept {
    return S_ISREG(mode);
}
bool Metadata::isSymbolicLink() const noexcept {
    return S_ISLNK(mode);
}

Metadata info(int fd) {
    try {
        return Metadata::from(platform::statusOf(fd));
    } catch (const platform::SystemCallError&) {
        throw CoreError::unsafe(std::string(texts::fileChanged));
    }
}

bool isAccessRefusal(int code) noexcept {
    return code == EACCES || code == EPERM;
}

std::optional<std::string_view> lackOfSpace(int code) noexcept {
    switch (code) {
    case ENOSPC:
        return texts::noSpaceLeft;
    case EDQUOT:
        return texts::quotaExceeded;
    default:
        return std::nullopt;
    }
}

void throwErrno(int code, const URL& url) {
    if (isAccessRefusal(code)) {
        throw CleanupAccessError(url, code);
    }
    if (const auto text = lackOfSpace(code)) {
        throw CoreError::unsafe(std::string(*text));
    }
    // ENOENT and ELOOP, for example, both end here, which is why the one text names an unavailable
    // path as well as a link.
    throw CoreError::unsafe(std::string(texts::pathUnavailableOrLink));
}

} // namespace CleanupDescriptor

} // namespace sorvel
