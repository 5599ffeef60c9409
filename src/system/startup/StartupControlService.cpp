/*
 * Works out which launch agent property lists the user may switch directly and what their
 * autostart state is. An inspection waits for its turn at a ticket gate, reads the files, fetches
 * the override list once, then has the launch tool confirm each remaining item and reads its file
 * again before offering direct control. The helpers report trouble by throwing, and inspect()
 * turns those exceptions into settings-only snapshots. The helpers run the tool without entering
 * the gate themselves, so their callers must already hold a turn.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/policy/LocalFiles.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/ExecutableFile.hpp>
#include <platform/FileReadError.hpp>
#include <platform/OtherWriters.hpp>
#include <platform/SystemCall.hpp>
#include <system/startup/StartupControlService.hpp>
#include <system/startup/StartupLaunchctlParser.hpp>
#include <system/startup/StartupPropertyLists.hpp>

namespace sorvel {

namespace {

// `item` points into the vector passed to inspect(), so a candidate must not outlive that call.
// The reading is kept as the value the later reading must equal, and as the fallback for the
// disabled state.
struct Candidate {
    const SystemItem* item;
    StartupControlIdentity::Reading reading;
};

} // namespace

// With no revision and a capability other than direct, an item carrying this snapshot is turned
// away by change() before any tool run.
StartupControlSnapshot StartupControlService::settingsOnlySnapshot() {
    return {StartupAutostartState::unknown, StartupControlCapability::systemSettings,
            startupTexts::settingsOnly, std::nullopt};
}

// The receipt location is settled here, so the other constructor always receives a value and its
// fallback below `home` is not used on this way in.
StartupControlService::StartupControlService(std::shared_ptr<WorkspaceCommandRunning> runner,
                                             std::optional<URL> receiptURL)
    : StartupControlService(
          std::move(runner), currentHomeFolder(), static_cast<std::uint32_t>(::getuid()),
          receiptURL ? std::move(receiptURL)
                     : StartupControlReceiptStore::inFolder(currentSorvelPlaces().startupReceiptsFolder)) {
}

StartupControlService::StartupControlService(std::shared_ptr<WorkspaceCommandRunning> runner, const URL& home,
                                             std::uint32_t uid, std::optional<URL> receiptURL)
    : m_runner(std::move(runner)), m_root(home.appendingPathComponent("Library/LaunchAgents", true)),
      m_uid(uid), m_receipts{receiptURL ? *receiptURL : StartupControlReceiptStore::defaultURL(home), uid} {
}

// Tickets make the queue first come, first served. With both counters at 0, the first caller draws
// ticket 0 and passes at once; the second draws 1 and sleeps until the destructor raises the
// served ticket to 1. The mutex is released on return, so the turn is held by the ticket alone.
// Taking a second turn while holding one would wait forever.
StartupControlService::Turn::Turn(StartupControlService& service) : m_service(service) {
    std::unique_lock lock(service.m_gateMutex);
    const std::uint64_t ticket = service.m_nextTicket++;
    service.m_gateChanged.wait(lock, [&] { return service.m_servedTicket == ticket; });
}

StartupControlService::Turn::~Turn() {
    {
        const std::lock_guard lock(m_service.m_gateMutex);
        ++m_service.m_servedTicket;
    }
    // All waiters must wake, since each waits for a different ticket: waking a single one could
    // pick a caller whose ticket is not next and leave the right one asleep.
    m_service.m_gateChanged.notify_all();
}

std::uint64_t StartupControlService::arrivals() {
    const std::lock_guard lock(m_gateMutex);
    return m_nextTicket;
}

WorkspaceCommandResult StartupControlService::runTool(std::vector<std::string> arguments,
                                                      const std::stop_token& stop) {
    // Stopping surfaces as an exception rather than a status, so it cannot be mistaken for an
    // answer of the tool.
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    return m_runner->run(launchctl(), arguments, toolTimeout, toolOutputLimit, stop);
}

// Maps a label to true when it is disabled. A failed run and an unreadable report both throw, so
// an empty map means that the tool listed no overrides.
std::map<std::string, bool> StartupControlService::overrides(const std::stop_token& stop) {
    const WorkspaceCommandResult result = runTool({"print-disabled", "gui/" + std::to_string(m_uid)}, stop);
    if (result.status != 0) {
        throw platform::FileReadError::corruptFile();
    }
    std::optional<std::map<std::string, bool>> parsed = StartupLaunchctlParser::disabled(result.output);
    if (!parsed) {
        throw platform::FileReadError::corruptFile();
    }
    return std::move(*parsed);
}

// Exceptions from reading or parsing any list in the folder leave here uncaught, so one bad list
// fails the check for every label: its own label, and thus a clash, could not be ruled out.
void StartupControlService::requireSoleLabel(const std::string& label) const {
    UniqueFd folder;
    try {
        // O_NOFOLLOW refuses a link as the last component of the path, and O_DIRECTORY refuses
        // anything but a folder.
        folder = platform::openPath(m_root.path(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    } catch (const platform::SystemCallError& error) {
        throw platform::FileReadError::noPermission(error.code());
    }
    platform::DirectoryStream stream = platform::DirectoryStream::over(folder.get());
    std::vector<std::string> lists;
    std::size_t entries = 0;
    while (const std::optional<std::string_view> name = stream.next()) {
        if (*name == "." || *name == "..") {
            continue;
        }
        // Counts all entries but the two dot names, not just property lists: 4,096 pass and the
        // next one throws.
        if (++entries > maximumFolderEntries) {
            throw platform::FileReadError::tooLarge();
        }
        if (startupPathExtension(*name) == "plist") {
            lists.emplace_back(*name);
        }
    }
    int count = 0;
    for (const std::string& name : lists) {
        const StartupControlIdentity::RegularData data =
            StartupControlIdentity::regularData(m_root.appendingPathComponent(name));
        const PropertyListDictionary dictionary = parseStartupPropertyList(data.bytes);
        // A list without a label cannot clash and is skipped, but a label that yields no string
        // leaves the count undecidable and throws.
        if (!dictionary.contains("Label")) {
            continue;
        }
        const std::optional<std::string> other = dictionary.string("Label");
        if (!other) {
            throw platform::FileReadError::corruptFile();
        }
        count += *other == label ? 1 : 0;
    }
    // The item's own list is part of the count, so 1 is the expected result. 0 means the label has
    // vanished since the item was read, and 2 or more that it is shared.
    if (count != 1) {
        throw platform::FileReadError::noPermission();
    }
}

StartupControlIdentity::Reading StartupControlService::identity(const SystemItem& item) const {
    if (item.kind != SystemItemKind::launchAgent) {
        throw platform::FileReadError::noPermission();
    }
    StartupControlIdentity::rejectLinks(m_root);
    platform::FileStatus status;
    try {
        status = LocalFiles::status(m_root.path());
    } catch (const platform::SystemCallError& error) {
        throw platform::FileReadError::noPermission(error.code());
    }
    // The folder is held to the same owner as the lists: someone else able to write in it could
    // swap a list between two readings.
    if (!S_ISDIR(status.mode) || status.uid != m_uid || platform::othersMayWrite(status)) {
        throw platform::FileReadError::noPermission();
    }
    StartupControlIdentity::Reading reading = StartupControlIdentity::read(item.url, m_root, m_uid);
    // Comes last because the label is known only from the reading. Since this is part of
    // identity(), repeated readings also repeat the folder and label checks.
    requireSoleLabel(reading.identity.label);
    return reading;
}

// Asks the tool about domain/label. If the service is loaded, its path alone decides, and a
// receipt cannot outweigh a mismatch or an unreadable report. A receipt counts only for the
// not-loaded status and when the caller allows it; any other status is a refusal.
bool StartupControlService::authorized(const StartupControlIdentity& identity, bool receiptAllowed,
                                       const std::stop_token& stop) {
    const std::string target = identity.domain + "/" + identity.label;
    const WorkspaceCommandResult result = runTool({"print", target}, stop);
    if (result.status == 0) {
        const std::optional<std::string> loadedPath = StartupLaunchctlParser::path(result.output, target);
        return loadedPath && *loadedPath == identity.path;
    }
    if (result.status == notLoadedStatus && receiptAllowed) {
        return m_receipts.contains(identity);
    }
    return false;
}

bool StartupControlService::canSwitch() const {
    return platform::isExecutableFile(launchctl().path());
}

std::map<std::string, StartupControlSnapshot>
StartupControlService::inspect(const std::vector<SystemItem>& items, std::stop_token stop) {
    const Turn turn(*this);
    std::map<std::string, StartupControlSnapshot> snapshots;
    std::vector<Candidate> candidates;
    for (const SystemItem& item : items) {
        // Entered before any check, so every way out below returns a snapshot for each item's id.
        snapshots.emplace(item.id, settingsOnlySnapshot());
        try {
            candidates.push_back({&item, identity(item)});
        } catch (const std::exception&) {
            // Not controllable; the reason is never shown, the item stays settings-only.
        }
    }
    if (candidates.empty()) {
        return snapshots;
    }
    std::map<std::string, bool> overrideList;
    try {
        // Fetched once for all candidates. Without it no state can be told, so a failure leaves
        // everything settings-only.
        overrideList = overrides(stop);
    } catch (const std::exception&) {
        return snapshots;
    }
    for (const Candidate& candidate : candidates) {
        if (stop.stop_requested()) {
            // Candidates proven so far keep their direct snapshots; the rest stay settings-only.
            break;
        }
        const StartupControlIdentity& expected = candidate.reading.identity;
        try {
            if (!authorized(expected, true, stop)) {
                continue;
            }
            // The file may have changed while the tool ran, and then the tool's answer would vouch
            // for contents that were not read.
            if (identity(*candidate.item).identity != expected) {
                continue;
            }
        } catch (const std::exception&) {
            continue;
        }
        // An override wins over the property list's own value: a list read as disabled whose label
        // is mapped to false is reported as enabled. The list's value counts only when the label
        // has no override.
        const auto listed = overrideList.find(expected.label);
        const bool disabled = listed != overrideList.end() ? listed->second : candidate.reading.disabled;
        // The revision is what change() later compares with a fresh reading, to reject an item
        // that has changed since it was shown.
        snapshots[candidate.item->id] = {disabled ? StartupAutostartState::disabled
                                                  : StartupAutostartState::enabled,
                                         StartupControlCapability::direct, std::nullopt, expected.revision()};
    }
    return snapshots;
}

} // namespace sorvel
