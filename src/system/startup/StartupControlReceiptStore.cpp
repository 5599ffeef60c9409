#include <cerrno>

#include <sys/stat.h>

#include <core/policy/LocalFiles.hpp>
#include <core/stores/StoreError.hpp>
#include <core/stores/StoreFiles.hpp>
#include <core/stores/StoreTexts.hpp>
#include <platform/FileReadError.hpp>
#include <platform/FileWriteError.hpp>
#include <platform/SystemCall.hpp>
#include <system/startup/StartupControlReceiptStore.hpp>

namespace sorvel {

namespace {

constexpr mode_t privateFolderMode = S_IRWXU;
constexpr mode_t groupOrOtherBits = S_IRWXG | S_IRWXO;
constexpr std::string_view byteLimitWords = "1\u00A0МБ";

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

// What the folder (`directory`) or the file must be; the file within the bound of
// the read.
StoreTexts::EntryRule receiptsRule(std::uint32_t uid, bool directory) {
    StoreTexts::EntryRule rule{
        .folder = directory, .owner = uid, .othersMayNot = groupOrOtherBits, .singleLink = false};
    if (!directory) {
        rule.maximumBytes = startupFileByteLimit;
        rule.maximumWords = byteLimitWords;
    }
    return rule;
}

// Why no path without links leads to `item`, in words: the item itself when
// nothing on the way shows why now (it changed meanwhile).
std::string linkRefusal(const URL& item, std::uint32_t uid, bool directory) {
    return StoreTexts::linkOnPath(item.path(), receiptsRule(uid, directory))
        .value_or(StoreTexts::unexaminable(item.path(), receiptsRule(uid, directory), ELOOP));
}

// StartupControlIdentity::rejectLinks, its refusal told with the component found.
void refuseLinkedPath(const URL& item, std::uint32_t uid, bool directory) {
    try {
        StartupControlIdentity::rejectLinks(item);
    } catch (const platform::FileReadError& error) {
        throw error.toldAs(linkRefusal(item, uid, directory));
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
    refuseLinkedPath(item, uid, directory);
    const StoreTexts::EntryRule rule = receiptsRule(uid, directory);
    platform::FileStatus status;
    try {
        status = LocalFiles::status(item.path());
    } catch (const platform::SystemCallError& error) {
        throw platform::FileReadError::noPermission(error.code())
            .toldAs(StoreTexts::unexaminable(item.path(), rule, error.code()));
    }
    if (auto refusal = StoreTexts::entryRefusal(item.path(), status, rule)) {
        throw platform::FileReadError::noPermission().toldAs(std::move(*refusal));
    }
}

Json StartupControlReceiptStore::readReceipts() const {
    validate(url, false);
    StartupControlIdentity::RegularData data;
    try {
        data = StartupControlIdentity::regularData(url);
    } catch (const platform::FileReadError& error) {
        // The file was just found as it must be: it changed, or it grew.
        throw error.toldAs(error.kind() == platform::FileReadError::Kind::tooLarge
                               ? StoreTexts::tooLarge(url.path(), byteLimitWords)
                               : linkRefusal(url, uid, false));
    }
    if (auto refusal = StoreTexts::entryRefusal(url.path(), data.status, receiptsRule(uid, false))) {
        throw platform::FileReadError::noPermission().toldAs(std::move(*refusal));
    }
    return StoreTexts::decoding(url.path(), [&] {
        Json receipts = json::parse(data.bytes);
        json::requireObject(receipts);
        for (const auto& [path, receipt] : receipts.items()) {
            // A receipt proves something only about the file it names, under that
            // name: one filed elsewhere, or naming a path relative to nothing, is a
            // damaged file.
            const StartupControlIdentity identity = fromJson<StartupControlIdentity>(receipt);
            if (!identity.path.starts_with('/') || identity.path != path) {
                throw platform::FileReadError::corruptFile().toldAs(
                    "Файл «" + url.path() +
                    "» повреждён: запись хранится не под путём, который она называет");
            }
        }
        return receipts;
    });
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
    if (!identity.path.starts_with('/')) {
        // It would make the file unreadable, and so block every later save.
        throw platform::FileReadError::corruptFile();
    }
    const URL folder = url.deletingLastPathComponent();
    if (!LocalFiles::statusIfPresent(folder.path())) {
        // Only the last folder is made: a missing data folder of the user (Application
        // Support, the XDG data folder), or a link above it, is refused rather than
        // built.
        refuseLinkedPath(folder.deletingLastPathComponent(), uid, true);
        if (::mkdir(folder.path().c_str(), privateFolderMode) != 0) {
            const int code = errno;
            throw writeError(code).toldAs(StoreTexts::writeFailure(url.path(), code).description());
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
        throw platform::FileWriteError::outOfSpace().toldAs(
            StoreTexts::wouldBeTooLarge(url.path(), byteLimitWords));
    }
    try {
        StoreFiles::writeAtomically(folder, url.lastPathComponent(), bytes);
    } catch (const StoreError& error) {
        throw writeError(error.code()).toldAs(error.description());
    }
    validate(url, false);
}

} // namespace sorvel
