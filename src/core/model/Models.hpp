#pragma once

// The value records of the uninstaller side: applications, the files that belong to
// them, leftovers, prepared removals and their results. The JSON forms here are the
// only ones; history files of earlier runs and the root removal helper rely on them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <core/model/CoreError.hpp>
#include <core/model/Date.hpp>
#include <core/model/Json.hpp>
#include <core/model/RawValue.hpp>
#include <core/model/URL.hpp>
#include <core/model/UUID.hpp>

namespace sorvel {

struct ScanWarning {
    std::optional<URL> path;
    std::string message;
};

enum class FileCategory {
    application,
    cache,
    preferences,
    applicationSupport,
    savedState,
    logs,
    webKit,
    httpStorage,
    container,
    shared,
    other
};
template <>
struct EnumCases<FileCategory> {
    static constexpr std::array all{FileCategory::application, FileCategory::cache,
                                    FileCategory::preferences, FileCategory::applicationSupport,
                                    FileCategory::savedState,  FileCategory::logs,
                                    FileCategory::webKit,      FileCategory::httpStorage,
                                    FileCategory::container,   FileCategory::shared,
                                    FileCategory::other};
};
std::string_view rawValue(FileCategory category);

enum class FileKind { file, directory, symbolicLink };
template <>
struct EnumCases<FileKind> {
    static constexpr std::array all{FileKind::file, FileKind::directory, FileKind::symbolicLink};
};
std::string_view rawValue(FileKind kind);

// Which object a path named when it was examined.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    FileKind kind = FileKind::file;

    bool operator==(const FileIdentity&) const = default;
};

struct CandidateEligibility {
    enum class Kind { confirmed, protected_, unavailable, ambiguous };

    static CandidateEligibility confirmed() { return {Kind::confirmed, {}}; }
    static CandidateEligibility protected_(std::string reason) {
        return {Kind::protected_, std::move(reason)};
    }
    static CandidateEligibility unavailable(std::string reason) {
        return {Kind::unavailable, std::move(reason)};
    }
    static CandidateEligibility ambiguous(std::string reason) { return {Kind::ambiguous, std::move(reason)}; }

    bool isConfirmed() const noexcept { return kind == Kind::confirmed; }
    bool operator==(const CandidateEligibility&) const = default;

    Kind kind;
    std::string reason; // empty for `confirmed`
};

struct OwnershipEvidence {
    struct ApplicationBundle {
        std::string bundleIdentifier;
        bool operator==(const ApplicationBundle&) const = default;
    };
    struct ExactBundleIDPath {
        std::string bundleIdentifier;
        URL root;
        std::string expectedName;
        bool operator==(const ExactBundleIDPath&) const = default;
    };
    struct PreviouslyObserved {
        std::string bundleIdentifier;
        URL root;
        std::string expectedName;
        bool operator==(const PreviouslyObserved&) const = default;
    };

    static OwnershipEvidence applicationBundle(std::string bundleIdentifier) {
        return {ApplicationBundle{std::move(bundleIdentifier)}};
    }
    static OwnershipEvidence exactBundleIDPath(std::string bundleIdentifier, URL root,
                                               std::string expectedName) {
        return {ExactBundleIDPath{std::move(bundleIdentifier), std::move(root), std::move(expectedName)}};
    }
    static OwnershipEvidence previouslyObserved(std::string bundleIdentifier, URL root,
                                                std::string expectedName) {
        return {PreviouslyObserved{std::move(bundleIdentifier), std::move(root), std::move(expectedName)}};
    }

    bool operator==(const OwnershipEvidence&) const = default;

    std::variant<ApplicationBundle, ExactBundleIDPath, PreviouslyObserved> value;
};

struct ApplicationRecord {
    std::string id;
    URL url;
    std::string bundleIdentifier;
    std::string name;
    std::optional<std::string> version;
    std::optional<std::uint64_t> appSize; // mutable: filled in once measured
    std::optional<Date> addedAt;
    std::optional<Date> lastUsedAt;
    bool isProtected = false;
};

struct ApplicationDates {
    std::optional<Date> addedAt;
    std::optional<Date> lastUsedAt;
};

struct ApplicationInventory {
    std::vector<ApplicationRecord> applications;
    std::vector<ScanWarning> warnings;
    bool isComplete = false;
};

struct FileCandidate {
    std::string id;
    URL url;
    std::string name;
    std::string ownerBundleIdentifier;
    FileCategory category;
    std::optional<std::uint64_t> size;
    bool containsPersonalData = false;
    CandidateEligibility eligibility; // mutable
    std::optional<OwnershipEvidence> evidence;
    std::optional<FileIdentity> identity;
};

struct RelatedFilesReport {
    ApplicationRecord application;
    std::vector<FileCandidate> candidates;
    std::vector<ScanWarning> warnings;
};

struct LeftoverGroup {
    std::string id;
    std::string name;
    std::string bundleIdentifier;
    std::vector<FileCandidate> candidates;
    bool isConfirmedAbsent = false;
};

struct LeftoversReport {
    std::vector<LeftoverGroup> groups;
    std::vector<ScanWarning> warnings;
};

struct RemovalPlan {
    UUID id;
    std::vector<FileCandidate> items;
    std::vector<std::string> affectedBundleIdentifiers; // each once, ascending
    std::optional<std::uint64_t> totalSize;             // absent when any size is absent or the sum overflows
    bool containsPersonalData = false;
};

// The sum of the items' sizes; absent when one is absent or the total does not fit.
std::optional<std::uint64_t> totalSize(const std::vector<FileCandidate>& items);

struct RemovalStatus {
    enum class Kind { deleted, trashed, skipped, failed };

    static RemovalStatus deleted() { return {Kind::deleted, {}}; }
    static RemovalStatus trashed() { return {Kind::trashed, {}}; }
    static RemovalStatus skipped(std::string reason) { return {Kind::skipped, std::move(reason)}; }
    static RemovalStatus failed(std::string reason) { return {Kind::failed, std::move(reason)}; }

    Kind kind;
    std::string reason; // empty for `deleted` and `trashed`
};

// What a removal that stopped part way had deleted of its item: the entries (files,
// folders and links) and the bytes of the files among them.
struct PartialDeletion {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    // Both counts are only a lower bound: the last a root helper told while it deleted,
    // before it stopped without its result. With no entry counted, what went is unknown.
    bool atLeast = false;

    bool operator==(const PartialDeletion&) const = default;
};

// One more entry gone, with the bytes it freed; each count stops at its largest value
// rather than wrap.
void countDeletedEntry(PartialDeletion& deleted, std::uint64_t freedBytes);

// What an unlink freed of the entry of `mode` and `size`, proven to have `linksLeft`
// links after it: a regular file's bytes once its last link went, and nothing while
// another name keeps them.
std::uint64_t freedBytes(std::uint16_t mode, std::int64_t size, std::uint64_t linksLeft);

struct RemovalItemResult {
    URL originalURL;
    std::optional<URL> trashURL;
    RemovalStatus status;
    std::optional<std::uint64_t> size;
    std::optional<URL> recoveryURL;
    // Only on an item that failed after part of it was deleted; its status keeps the
    // reason, which says where the rest went.
    std::optional<PartialDeletion> partlyDeleted = std::nullopt;
};

struct RemovalResult {
    UUID id;
    Date date;
    std::vector<RemovalItemResult> items;
};

// The three application service protocols; each answer never fails.
class ApplicationMetadataProviding {
public:
    virtual ~ApplicationMetadataProviding() = default;
    virtual ApplicationDates dates(const URL& bundleURL) = 0;
};

class ApplicationRegistrationChecking {
public:
    virtual ~ApplicationRegistrationChecking() = default;
    virtual std::vector<URL> registeredApplicationURLs(const std::string& bundleIdentifier) = 0;
};

class ApplicationActivityChecking {
public:
    virtual ~ApplicationActivityChecking() = default;
    virtual bool isApplicationRunning(const std::string& bundleIdentifier, const URL& location) = 0;
    // The same question where the owner's program is known to be called one of
    // `executables` (not empty): at a location that is no bundle naming its own
    // program (a related file, a leftover, a bundle that is gone), a process that
    // cannot be examined may then be the owner only when it carries one of them.
    // Without that knowledge the answer is isApplicationRunning's.
    virtual bool isOwnerRunning(const std::string& bundleIdentifier, const URL& location,
                                const std::vector<std::string>& executables) {
        static_cast<void>(executables);
        return isApplicationRunning(bundleIdentifier, location);
    }
};

// JSON forms.
void to_json(Json& json, const ScanWarning& value);
void to_json(Json& json, FileCategory value);
void to_json(Json& json, FileKind value);
void to_json(Json& json, const FileIdentity& value);
void to_json(Json& json, const CandidateEligibility& value);
void to_json(Json& json, const OwnershipEvidence& value);
void to_json(Json& json, const ApplicationRecord& value);
void to_json(Json& json, const FileCandidate& value);
void to_json(Json& json, const RemovalStatus& value);
void to_json(Json& json, const PartialDeletion& value);
void to_json(Json& json, const RemovalItemResult& value);
void to_json(Json& json, const RemovalResult& value);

template <>
ScanWarning fromJson<ScanWarning>(const Json& json);
template <>
FileCategory fromJson<FileCategory>(const Json& json);
template <>
FileKind fromJson<FileKind>(const Json& json);
template <>
FileIdentity fromJson<FileIdentity>(const Json& json);
template <>
CandidateEligibility fromJson<CandidateEligibility>(const Json& json);
template <>
OwnershipEvidence fromJson<OwnershipEvidence>(const Json& json);
template <>
ApplicationRecord fromJson<ApplicationRecord>(const Json& json);
template <>
FileCandidate fromJson<FileCandidate>(const Json& json);
template <>
RemovalStatus fromJson<RemovalStatus>(const Json& json);
template <>
PartialDeletion fromJson<PartialDeletion>(const Json& json);
template <>
RemovalItemResult fromJson<RemovalItemResult>(const Json& json);
template <>
RemovalResult fromJson<RemovalResult>(const Json& json);

} // namespace sorvel
