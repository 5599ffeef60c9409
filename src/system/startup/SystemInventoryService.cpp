/*
 * Builds two lists, startup items and embedded extensions, each under one mutex held for the whole
 * call. Launchd entries go from the folder listing through link resolution and the bounded
 * property list read to the owner search; embedded components are read from the application
 * bundles. A failure on one entry becomes a warning and the work goes on, while a stop keeps what
 * was gathered so far. The startup control sees the startup list once it is complete, and sorting
 * comes last.
 */
#include <algorithm>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

#include <core/model/UnicodeText.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/LocalFiles.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/FileReadError.hpp>
#include <platform/SystemCall.hpp>
#include <system/activity/MetadataPath.hpp>
#include <system/startup/StartupOwnerResolver.hpp>
#include <system/startup/StartupPropertyLists.hpp>
#include <system/startup/SystemInventoryService.hpp>

namespace sorvel {

namespace {

// 1 MiB, used both for the size check before the read and as the cap of the read itself.
constexpr std::size_t plistByteLimit = 1'048'576;
// Counts files looked at, not links followed: the last look may only find a file that is no link,
// so at most 16 links are followed.
constexpr int linkHopBudget = 17;

ScanWarning warning(std::optional<URL> path, std::string message) {
    return ScanWarning{std::move(path), std::move(message)};
}

// Leaves nested readers by exception. The loops that build items catch CancellationError ahead of
// Error, so a stop does not turn into a warning about the entry being read.
void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw CancellationError();
    }
}

// {"a", "b"} gives "/a/b"; an empty stack is the root folder.
URL joined(const std::vector<std::string>& stack) {
    std::string path;
    for (const std::string& component : stack) {
        path += "/" + component;
    }
    return URL::fileURL(path.empty() ? "/" : path);
}

} // namespace

SystemInventoryConfiguration::SystemInventoryConfiguration(std::vector<URL> agentRoots,
                                                           std::vector<URL> daemonRoots, std::size_t maximum,
                                                           bool legacyStatus, URL helperRoot,
                                                           bool startupControl)
    : launchAgentRoots(std::move(agentRoots)), launchDaemonRoots(std::move(daemonRoots)),
      maximumItems(std::max<std::size_t>(maximum, 1)), queryLegacyStatus(legacyStatus),
      privilegedHelperRoot(std::move(helperRoot)), queryStartupControl(startupControl) {
}

SystemInventoryConfiguration SystemInventoryConfiguration::currentUser() {
    return SystemInventoryConfiguration(
        {currentHomeFolder().appendingPathComponent("Library/LaunchAgents", true),
         URL::fileURL("/Library/LaunchAgents", true)},
        {URL::fileURL("/Library/LaunchDaemons", true)}, 2000, true,
        URL::fileURL("/Library/PrivilegedHelperTools", true), true);
}

SystemInventoryService::SystemInventoryService(SystemInventoryConfiguration configuration,
                                               std::shared_ptr<StartupControlServicing> startupControl)
    : m_configuration(std::move(configuration)), m_startupControl(std::move(startupControl)),
      m_collator(LocalizedCollator::environmentLocale(),
                 LocalizedCollator::Options{LocalizedCollator::Strength::secondary, true}) {
}

// Lists one folder in four steps: collect, sort, cut to the limit, inspect. Failures are reported
// through warnings and not thrown for the listed error types. With optional set, an absent folder
// gives no warning; allowLeafSymlinks lets entries that are links through, for a caller that
// resolves them itself.
std::vector<URL> SystemInventoryService::children(const URL& folder, bool optional, bool allowLeafSymlinks,
                                                  std::vector<ScanWarning>& warnings,
                                                  const std::stop_token& stop) const {
    if (stop.stop_requested()) {
        return {};
    }
    std::vector<std::pair<std::string, URL>> entries;
    try {
        const MetadataPath::Observation observed = MetadataPath::inspect(folder);
        // Tested on the path as given, because the open below uses the canonical path, where a
        // link in the last place would no longer show.
        if (S_ISLNK(LocalFiles::status(folder.path()).mode)) {
            throw InventoryError::symbolicLink();
        }
        UniqueFd descriptor;
        try {
            descriptor =
                platform::openPath(observed.canonicalURL.path(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        } catch (const platform::SystemCallError& error) {
            // Splits absence from other open failures, since the handler below may silence only
            // absence. Anything else is reported as missing permission and warned about even for
            // an optional folder.
            throw LocalFiles::isAbsence(error.code()) ? platform::FileReadError::noSuchFile(error.code())
                                                      : platform::FileReadError::noPermission(error.code());
        }
        platform::DirectoryStream stream = platform::DirectoryStream::over(descriptor.get());
        while (const std::optional<std::string_view> name = stream.next()) {
            // Skips hidden entries, and with them "." and ".." should the stream deliver them.
            if (name->starts_with('.')) {
                continue;
            }
            const URL entry = folder.appendingPathComponent(*name);
            // The warning names the folder, because the entry's own name is not valid text. The
            // check comes before composing, which gets valid UTF-8 only.
            if (!unicode::isValidUTF8(*name)) {
                warnings.push_back(warning(folder, inventoryTexts::entryRefused));
                continue;
            }
            // The composed form serves only as the sort key, so an accented letter sorts alike
            // whether stored as one code point or two. The URL keeps the spelling found on disk.
            entries.emplace_back(unicode::composed(entry.path()), entry);
        }
    } catch (const platform::FileReadError& error) {
        if (!(optional && error.kind() == platform::FileReadError::Kind::noSuchFile)) {
            warnings.push_back(warning(folder, inventoryTexts::listingFailed + error.description()));
        }
        // Entries collected before the failure are dropped; half a listing is not passed on.
        return {};
    } catch (const Error& error) {
        warnings.push_back(warning(folder, inventoryTexts::listingFailed + error.description()));
        return {};
    }
    // Sorting before the cut makes the kept part independent of the order in which the folder
    // delivers names. With a limit of 2000, a folder of 2003 entries loses the last three in key
    // order.
    std::sort(entries.begin(), entries.end(),
              [](const auto& left, const auto& right) { return left.first < right.first; });
    if (entries.size() > m_configuration.maximumItems) {
        warnings.push_back(warning(folder, inventoryTexts::limitReached));
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(m_configuration.maximumItems),
                      entries.end());
    }
    std::vector<URL> kept;
    for (const auto& [key, entry] : entries) {
        if (stop.stop_requested()) {
            return kept;
        }
        try {
            // For entries that may be links only the folder above is inspected; the link itself is
            // examined later by readStartupPlist. Otherwise the full path must pass, and a refused
            // entry costs one warning, not the whole list.
            MetadataPath::inspect(allowLeafSymlinks ? entry.deletingLastPathComponent() : entry);
            kept.push_back(entry);
        } catch (const std::exception&) {
            warnings.push_back(warning(entry, inventoryTexts::entryRefused));
        }
    }
    return kept;
}

// Reads a file that must itself be regular, with no link handling of its own. Inspection and size
// check come before the content is touched.
PropertyListDictionary SystemInventoryService::readPlist(const URL& url, const std::stop_token& stop) const {
    checkStop(stop);
    MetadataPath::inspect(url);
    const platform::FileStatus status = LocalFiles::status(url.path());
    // The sign is tested before the cast to unsigned. A file of exactly 1,048,576 bytes passes.
    // The read below carries the cap again, since the file can grow after this status was taken.
    if (!S_ISREG(status.mode) || status.size < 0 ||
        static_cast<std::uint64_t>(status.size) > plistByteLimit) {
        throw InventoryError::invalidMetadata();
    }
    const std::string bytes = MetadataPath::boundedData(url, plistByteLimit);
    try {
        return PropertyList::parseDictionary(bytes);
    } catch (const PropertyListError& error) {
        // A list with another top level counts as invalid metadata; other parse errors keep their
        // own description for the warning.
        if (error.kind() == PropertyListError::Kind::notDictionary) {
            throw InventoryError::invalidMetadata();
        }
        throw;
    }
}

// Turns the text of one link into an absolute path, walking it piece by piece so that each folder
// on the way is inspected before the walk goes deeper. For the parent "/L/Agents", the text
// "../x/a.plist" gives "/L/x/a.plist". The last piece is not examined here: readStartupPlist does
// that in its next round.
URL SystemInventoryService::startupLinkDestination(const std::string& destination, const URL& parent,
                                                   const std::stop_token& stop) const {
    // A trailing slash asks for a folder, which can never be a property list file.
    if (destination.ends_with('/')) {
        throw InventoryError::invalidMetadata();
    }
    const std::string absolute =
        destination.starts_with('/') ? destination : parent.path() + "/" + destination;
    std::vector<std::string> pieces;
    for (const std::string& component : URL::fileURL(absolute).pathComponents()) {
        // The stack holds names only; joined puts the slashes back.
        if (component != "/") {
            pieces.push_back(component);
        }
    }
    std::vector<std::string> stack;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        checkStop(stop);
        const std::string& piece = pieces[index];
        if (piece == ".") {
            continue;
        }
        if (piece == "..") {
            // Aliases before this point are already replaced by their targets, so ".." leads to
            // the parent of the real folder and not of the alias. At the root it stays at the
            // root, as path lookup does.
            if (!stack.empty()) {
                stack.pop_back();
            }
            continue;
        }
        stack.push_back(piece);
        // Stops before the leaf is looked at. If it is a link too, it must pass through the
        // caller's loop and count against the hop budget there.
        if (index + 1 == pieces.size()) {
            break;
        }
        const URL sofar = joined(stack);
        MetadataPath::inspect(sofar);
        const platform::FileStatus status = LocalFiles::status(sofar.path());
        if (S_ISLNK(status.mode)) {
            // Only a verified top-level alias passes the inspection.
            const std::string text = LocalFiles::linkText(sofar.path());
            // A relative text starts from the folder that holds the link, not from the folder of
            // the property list.
            const URL target = standardizedFileURL(URL::fileURL(
                text.starts_with('/') ? text : sofar.deletingLastPathComponent().path() + "/" + text));
            if (!MetadataPath::inspect(target).isDirectory) {
                throw InventoryError::invalidMetadata();
            }
            // The target replaces the whole walk so far. With an alias "/tmp" to "/private/tmp",
            // the stack {"tmp"} becomes {"private", "tmp"}, and the remaining pieces are added to
            // that.
            stack.clear();
            for (const std::string& component : target.pathComponents()) {
                if (component != "/") {
                    stack.push_back(component);
                }
            }
        } else if (!S_ISDIR(status.mode)) {
            throw InventoryError::invalidMetadata();
        }
    }
    return joined(stack);
}

// Follows links by hand, one per round, so that the folder of each hop is inspected; opening the
// path directly would let the system follow them unseen. The first file that is no link goes to
// readPlist, which inspects it again in full.
PropertyListDictionary SystemInventoryService::readStartupPlist(const URL& url,
                                                                const std::stop_token& stop) const {
    checkStop(stop);
    URL current = standardizedFileURL(url);
    std::set<std::string> visited;
    for (int budget = linkHopBudget;; --budget) {
        MetadataPath::inspect(current.deletingLastPathComponent());
        // Catches cycles: with a pointing to b and b back to a, the third round finds a already
        // visited and throws, long before the budget runs out.
        if (!visited.insert(current.path()).second) {
            throw InventoryError::symbolicLink();
        }
        if (!S_ISLNK(LocalFiles::status(current.path()).mode)) {
            return readPlist(current, stop);
        }
        // Ends long chains without a cycle. The budget reaches 1 in the 17th round, after 16 links
        // were followed, and one more link is refused.
        if (budget == 1) {
            throw InventoryError::symbolicLink();
        }
        const std::string destination = LocalFiles::linkText(current.path());
        current = startupLinkDestination(destination, current.deletingLastPathComponent(), stop);
        checkStop(stop);
    }
}

SystemItemStatus SystemInventoryService::legacyStatus(const URL& /*url*/,
                                                      const std::stop_token& /*stop*/) const {
    // No registration service answers for legacy launchd items here; unknown never
    // means switched off.
    return SystemItemStatus::unknown;
}

// Adds the components found in the given subfolders of each bundle to items that may already hold
// entries, so the limit covers both together. An application without such a subfolder is silent,
// and entries that are links are refused, unlike those of the launchd folders. Reaching the limit
// or a stop ends the work for all remaining applications, and the caller keeps what is there.
void SystemInventoryService::appendEmbedded(const std::vector<ApplicationRecord>& applications,
                                            const std::vector<EmbeddedFolder>& folders,
                                            std::vector<SystemItem>& items,
                                            std::vector<ScanWarning>& warnings,
                                            const std::stop_token& stop) const {
    for (const ApplicationRecord& application : applications) {
        for (const EmbeddedFolder& table : folders) {
            if (stop.stop_requested()) {
                return;
            }
            const URL folder = application.url.appendingPathComponent(table.folder, true);
            for (const URL& entry : children(folder, true, false, warnings, stop)) {
                if (stop.stop_requested()) {
                    return;
                }
                // The match is exact and case counts: for the extension "app", an entry "Foo.APP"
                // is passed over without a warning.
                if (startupPathExtension(entry.lastPathComponent()) != table.extension) {
                    continue;
                }
                if (items.size() >= m_configuration.maximumItems) {
                    warnings.push_back(warning(folder, inventoryTexts::limitReached));
                    return;
                }
                try {
                    const PropertyListDictionary info =
                        readPlist(entry.appendingPathComponent("Contents/Info.plist"), stop);
                    const std::optional<std::string> identifier = info.string("CFBundleIdentifier");
                    // Without an identifier the component is not listed; the throw lands in the
                    // handler below and becomes a warning.
                    if (!identifier || identifier->empty()) {
                        throw InventoryError::invalidMetadata();
                    }
                    // The display name wins, then the bundle name, then the name on disk, where
                    // "Foo.app" gives "Foo".
                    std::string name =
                        info.string("CFBundleDisplayName")
                            .value_or(info.string("CFBundleName")
                                          .value_or(withoutPathExtension(entry.lastPathComponent())));
                    // The owner is the application whose bundle holds the component, so no search
                    // and no evidence is needed.
                    items.push_back(SystemItem::make(entry.path(), entry, std::move(name), table.kind,
                                                     application.name, application.bundleIdentifier,
                                                     SystemItemStatus::unknown, std::nullopt));
                } catch (const CancellationError&) {
                    return;
                } catch (const Error& error) {
                    warnings.push_back(
                        warning(entry, inventoryTexts::componentMetadataFailed + error.description()));
                }
            }
        }
    }
}

// The stable sort keeps names the collator treats as equal in the order they were found, so equal
// names do not change places between runs over the same files.
void SystemInventoryService::sort(std::vector<SystemItem>& items) const {
    std::stable_sort(items.begin(), items.end(), [&](const SystemItem& left, const SystemItem& right) {
        return m_collator.less(left.name, right.name);
    });
}

// Runs in a fixed order: agents, daemons, login items, startup control, sorting. The lock is held
// throughout, including the call to the startup control, so a second caller waits for all of it.
// The intro warning comes first in the result even when nothing was found or the call was stopped.
SystemInventory SystemInventoryService::startupItems(const std::vector<ApplicationRecord>& applications,
                                                     std::stop_token stop) {
    const std::lock_guard lock(m_mutex);
    std::vector<SystemItem> items;
    std::vector<ScanWarning> warnings{warning(std::nullopt, inventoryTexts::startupIntro)};
    const std::vector<std::pair<const std::vector<URL>*, SystemItemKind>> groups{
        {&m_configuration.launchAgentRoots, SystemItemKind::launchAgent},
        {&m_configuration.launchDaemonRoots, SystemItemKind::launchDaemon}};
    // A break inside the entry loop leaves only that loop; this flag carries the stop out to the
    // remaining roots of both groups.
    bool stopped = false;
    for (const auto& [roots, kind] : groups) {
        for (const URL& root : *roots) {
            if (stopped || stop.stop_requested()) {
                stopped = true;
                break;
            }
            for (const URL& url : children(root, true, true, warnings, stop)) {
                if (startupPathExtension(url.lastPathComponent()) != "plist") {
                    continue;
                }
                if (stop.stop_requested()) {
                    stopped = true;
                    break;
                }
                // Ends this root only. A later root that holds a property list adds its own
                // warning, so each incomplete folder is named.
                if (items.size() >= m_configuration.maximumItems) {
                    warnings.push_back(warning(root, inventoryTexts::limitReached));
                    break;
                }
                try {
                    const PropertyListDictionary plist = readStartupPlist(url, stop);
                    // An empty dictionary is passed over silently, while one with content but no
                    // label is reported.
                    if (plist.empty()) {
                        continue;
                    }
                    const std::optional<std::string> label = plist.string("Label");
                    if (!label || label->empty()) {
                        throw InventoryError::invalidMetadata();
                    }
                    // Program takes precedence, as in launchd; otherwise the first argument names
                    // the program. With neither, the item is still listed, just without an owner.
                    std::optional<std::string> program = plist.string("Program");
                    if (!program) {
                        const auto arguments = plist.stringArray("ProgramArguments");
                        if (arguments && !arguments->empty()) {
                            program = arguments->front();
                        }
                    }
                    const auto match = StartupOwnerResolver::resolve(
                        program, applications, m_configuration.privilegedHelperRoot, stop);
                    // A stop during the owner search looks like a missing owner or rests on an
                    // unfinished search, so the token is tested before the item is stored.
                    if (stop.stop_requested()) {
                        stopped = true;
                        break;
                    }
                    items.push_back(SystemItem::make(
                        url.path(), url, *label, kind,
                        match ? std::optional(match->application.name) : std::nullopt,
                        match ? std::optional(match->application.bundleIdentifier) : std::nullopt,
                        legacyStatus(url, stop), match ? match->evidence : std::nullopt));
                } catch (const CancellationError&) {
                    stopped = true;
                    break;
                } catch (const Error& error) {
                    warnings.push_back(
                        warning(url, inventoryTexts::startupMetadataFailed + error.description()));
                }
            }
        }
    }
    // Also reached after a stop, where the token makes it return before it reads a bundle.
    appendEmbedded(applications, {{"Contents/Library/LoginItems", SystemItemKind::loginItem, "app"}}, items,
                   warnings, stop);
    if (m_configuration.queryStartupControl && m_startupControl) {
        // Asked once with the whole list, so it must come after the last item is added. Answers
        // are matched by id, and an item without one is marked unavailable. When the query is off
        // or there is no control, the field stays as the item was made.
        const auto snapshots = m_startupControl->inspect(items, stop);
        for (SystemItem& item : items) {
            const auto found = snapshots.find(item.id);
            item.startupControl =
                found != snapshots.end() ? found->second : StartupControlSnapshot::unavailable();
        }
    }
    sort(items);
    return {std::move(items), std::move(warnings)};
}

// Starts from an empty list, so its limit is counted apart from that of startupItems, though both
// wait on the same lock. A stop is noticed inside appendEmbedded, and the part found until then is
// still sorted and returned.
SystemInventory SystemInventoryService::extensions(const std::vector<ApplicationRecord>& applications,
                                                   std::stop_token stop) {
    const std::lock_guard lock(m_mutex);
    std::vector<SystemItem> items;
    std::vector<ScanWarning> warnings{warning(std::nullopt, inventoryTexts::extensionsIntro)};
    appendEmbedded(
        applications,
        {{"Contents/PlugIns", SystemItemKind::appExtension, "appex"},
         {"Contents/Library/SystemExtensions", SystemItemKind::systemExtension, "systemextension"}},
        items, warnings, stop);
    sort(items);
    return {std::move(items), std::move(warnings)};
}

} // namespace sorvel
