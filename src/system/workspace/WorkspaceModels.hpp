#pragma once

// The values the workspace tools hand to the rest of the system: the disk usage of
// one folder, one status report of the machine with its processes, the maintenance
// tasks and the recorded outcome of each run. Plain values, safe to pass between
// threads. MaintenanceResult is the one stored type: maintenance.json is a JSON
// array of it, and its JSON form below binds every reader and writer of that file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/Date.hpp>
#include <core/model/Json.hpp>
#include <core/model/RawValue.hpp>
#include <core/model/URL.hpp>
#include <core/model/UUID.hpp>

namespace sorvel {

// The disk walk produces only folder and file; the other cases belong to the
// cleanup screens that share this type.
enum class WorkspaceFileKind { folder, file, project, projectArtifact, installer };
template <>
struct EnumCases<WorkspaceFileKind> {
    static constexpr std::array all{WorkspaceFileKind::folder, WorkspaceFileKind::file,
                                    WorkspaceFileKind::project, WorkspaceFileKind::projectArtifact,
                                    WorkspaceFileKind::installer};
};
std::string_view rawValue(WorkspaceFileKind kind);

// One entry of a folder listing. `id` is the entry's path and unique within one
// report; `name` its last component.
struct WorkspaceFileItem {
    WorkspaceFileItem(URL url_, WorkspaceFileKind kind_, std::optional<std::uint64_t> size_,
                      std::optional<Date> modifiedAt_, std::string status_, std::string detail_,
                      bool isProtected_);

    std::string id;
    URL url;
    std::string name;
    WorkspaceFileKind kind;
    // Nil when the size is unknown or only partly read.
    std::optional<std::uint64_t> size;
    std::optional<Date> modifiedAt;
    std::string status;
    std::string detail;
    // Shown for information only; offers no removal of its own.
    bool isProtected;

    bool operator==(const WorkspaceFileItem&) const = default;
};

struct DiskUsageReport {
    // The folder measured, exactly as the caller passed it.
    URL root;
    std::optional<std::uint64_t> capacity;
    std::optional<std::uint64_t> available;
    // The saturating sum of the items' known sizes; nil when there are no items and
    // at least one warning.
    std::optional<std::uint64_t> measuredSize;
    // Largest first.
    std::vector<WorkspaceFileItem> items;
    // In the order they arose.
    std::vector<std::string> warnings;
    // True exactly when `warnings` is empty.
    bool isComplete = true;

    bool operator==(const DiskUsageReport&) const = default;
};

struct WorkspaceProcessRecord {
    std::int32_t id = 0;
    std::string name;
    // CPU use since the previous sample; 100 is one full core.
    std::optional<double> cpuPercent;
    std::optional<std::uint64_t> memoryBytes;
    // With `id`, tells a process from a later one that reuses its pid.
    std::optional<std::uint64_t> startTime;

    bool operator==(const WorkspaceProcessRecord&) const = default;
};

// The date and the seven measurements of one status sample: what a report says of
// the machine and what a point of the status history keeps of it, so that the
// point is the report's own part and not a copy field by field. A measurement the
// sample lacks stays absent.
struct SystemStatusMeasurements {
    Date date;
    std::optional<double> cpuPercent;
    std::optional<std::uint64_t> memoryUsed;
    std::optional<std::uint64_t> memoryTotal;
    // Of the volume that holds the user's home folder.
    std::optional<std::uint64_t> diskCapacity;
    std::optional<std::uint64_t> diskAvailable;
    std::optional<std::uint64_t> networkReceivedPerSecond;
    std::optional<std::uint64_t> networkSentPerSecond;

    bool operator==(const SystemStatusMeasurements&) const = default;
};

struct SystemStatusReport : SystemStatusMeasurements {
    // Seconds since the previous sample of the same service; nil on the first
    // sample or when the interval is not usable.
    std::optional<double> sampleInterval;
    std::optional<std::string> powerDescription;
    std::vector<WorkspaceProcessRecord> processes;
    std::vector<std::string> warnings;

    bool operator==(const SystemStatusReport&) const = default;
};

// Declaration order is the order in which a maintenance run executes the tasks.
enum class MaintenanceTask { dns, quickLook, spotlight, pnpmStore };
template <>
struct EnumCases<MaintenanceTask> {
    static constexpr std::array all{MaintenanceTask::dns, MaintenanceTask::quickLook,
                                    MaintenanceTask::spotlight, MaintenanceTask::pnpmStore};
};
inline constexpr auto allMaintenanceTasks = EnumCases<MaintenanceTask>::all;
std::string_view rawValue(MaintenanceTask task);

// completed carries a message, skipped and failed a reason; equal when the case and
// the text are.
struct MaintenanceStatus {
    enum class Kind { completed, skipped, failed };

    static MaintenanceStatus completed(std::string message) { return {Kind::completed, std::move(message)}; }
    static MaintenanceStatus skipped(std::string reason) { return {Kind::skipped, std::move(reason)}; }
    static MaintenanceStatus failed(std::string reason) { return {Kind::failed, std::move(reason)}; }

    Kind kind = Kind::skipped;
    std::string text;

    bool operator==(const MaintenanceStatus&) const = default;
};

struct MaintenanceResult {
    UUID id;
    // When the task finished, or when it was skipped.
    Date date;
    MaintenanceTask task = MaintenanceTask::dns;
    MaintenanceStatus status;

    bool operator==(const MaintenanceResult&) const = default;
};

Json toJson(const MaintenanceStatus& status);
Json toJson(const MaintenanceResult& result);
template <>
MaintenanceStatus fromJson<MaintenanceStatus>(const Json& json);
template <>
MaintenanceResult fromJson<MaintenanceResult>(const Json& json);

// The stored text of a history: compact, "/" written "\/", UTF-8 as is. Throws
// DecodingError when a text is not valid UTF-8.
std::string encodeMaintenanceHistory(const std::vector<MaintenanceResult>& results);
// Throws DecodingError for anything but an array of valid results.
std::vector<MaintenanceResult> decodeMaintenanceHistory(std::string_view text);

} // namespace sorvel
