#include <cerrno>

#include <sys/stat.h>

#include <core/policy/LocalFiles.hpp>
#include <core/stores/StoreFiles.hpp>
#include <platform/FileReadError.hpp>
#include <platform/FileWriteError.hpp>
#include <platform/SystemCall.hpp>
#include <system/startup/StartupControlReceiptStore.hpp>

namespace sorvel {

namespace {

constexpr mode_t privateFolderMode = S_IRWXU;
constexpr mode_t groupOrOtherBits = S_IRWXG | S_IRWXO;

platform::FileWriteError writeError(int code) {
    switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return platform::FileWriteError::outOfSpace(code);
    case EACCES:
    case EPERM:
    case EROFS:
        return platform::FileWriteError::noPermission(code);
    default:
        return platform::FileWriteError::unknown(code);
    }
}

} // namespace

URL StartupControlReceiptStore::inFolder(const URL& folder) {
    return folder.appendingPathComponent(fileName);
}

URL StartupControlReceiptStore::defaultURL(const URL& home) {
    return inFolder(home.appendingPathComponent("Library/Application Support/SorvelStartupControl", true));
}

void StartupControlReceiptStore::validate(const URL& item, bool directory) const {
    StartupControlIdentity::rejectLinks(item);
    platform::FileStatus status;
    try {
        status = LocalFiles::status(item.path());
    } catch (const platform::SystemCallError& error) {
        throw platform::FileReadError::noPermission(error.code());
    }
    const bool rightType = directory ? S_ISDIR(status.mode) : S_ISREG(status.mode);
    if (status.uid != uid || (status.mode & groupOrOtherBits) != 0 || !rightType) {
        throw platform::FileReadError::noPermission();
    }
}

Json StartupControlReceiptStore::readReceipts() const {
    validate(url, false);
    const StartupControlIdentity::RegularData data = StartupControlIdentity::regularData(url);
    if (data.status.uid != uid || (data.status.mode & groupOrOtherBits) != 0) {
        throw platform::FileReadError::noPermission();
    }
    Json receipts = json::parse(data.bytes);
    json::requireObject(receipts);
    for (const auto& [path, receipt] : receipts.items()) {
        static_cast<void>(fromJson<StartupControlIdentity>(receipt));
    }
    return receipts;
}

bool StartupControlReceiptStore::contains(const StartupControlIdentity& identity) const noexcept {
    try {
        validate(url.deletingLastPathComponent(), true);
        const Json receipts = readReceipts();
        const auto found = receipts.find(identity.path);
        return found != receipts.end() && fromJson<StartupControlIdentity>(*found) == identity;
    } catch (const std::exception&) {
        return false;
    }
}

void StartupControlReceiptStore::save(const StartupControlIdentity& identity) const {
    const URL folder = url.deletingLastPathComponent();
    if (!LocalFiles::statusIfPresent(folder.path())) {
        // Only the last folder is made: a missing data folder of the user (Application
        // Support, the XDG data folder), or a link above it, is refused rather than
        // built.
        StartupControlIdentity::rejectLinks(folder.deletingLastPathComponent());
        if (::mkdir(folder.path().c_str(), privateFolderMode) != 0) {
            throw platform::SystemCallError("mkdir", errno, folder.path());
        }
    }
    validate(folder, true);

    Json receipts = Json::object();
    if (LocalFiles::statusIfPresent(url.path())) {
        receipts = readReceipts();
    }
    receipts[identity.path] = identity;

    const std::string bytes = StoreFiles::encode(receipts);
    if (bytes.size() > startupFileByteLimit) {
        throw platform::FileWriteError::outOfSpace();
    }
    try {
        StoreFiles::writeAtomically(folder, url.lastPathComponent(), bytes);
    } catch (const platform::SystemCallError& error) {
        throw writeError(error.code());
    }
    validate(url, false);
}

} // namespace sorvel
