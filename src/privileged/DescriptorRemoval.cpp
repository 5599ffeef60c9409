/*
 * Proves that a requested bundle, or the private folder a stopped deletion left, may be deleted,
 * and changes nothing on disk while doing so. The constructor judges the request's own values
 * first, then opens the folders from "/" down to the parent, and proves the target by its entry in
 * that held parent. When contents are inspected, a walk fills m_recorded, and later walks are held
 * to that map through matchesRecord. The walks also share one entry counter and one deadline, so
 * the clock must be set before the first of them. The finishing of remains calls the same ancestor
 * and target checks again right before its first change.
 */
#include <cerrno>
#include <set>

#include <fcntl.h>
#include <privileged/BundleIdentifierReader.hpp>
#include <privileged/DescriptorRemoval.hpp>
#include <sys/stat.h>

#include <core/applications/HelperRemains.hpp>
#include <core/model/SorvelProductIdentity.hpp>
#include <core/model/UnicodeText.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

// Being noreturn lets a caller end a branch with it, as fileIdentity does where `kind` would
// otherwise stay unset.
[[noreturn]] void removalUnsafe(const char* message) {
    throw PrivilegedRemovalError::unsafe(message);
}

[[noreturn]] void outsideScope() {
    removalUnsafe("Пакет не входит в разрешённую область удаления");
}

// The added "/" keeps a sibling with a longer name out: "/Apps/Foo2" is not below "/Apps/Foo",
// while "/Apps/Foo/x" is.
bool atOrBelow(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/");
}

// "/" then names that are neither empty, "." nor "..": no doubled, trailing or
// relative step.
bool isPlainAbsolutePath(const std::string& path) {
    if (!path.starts_with('/')) {
        return false;
    }
    std::size_t start = 1;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view piece = std::string_view(path).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        // "/a//b" yields an empty piece between its slashes, "/a/" one after the last slash, and
        // "/" alone one at once, so a single test refuses all three.
        if (piece.empty() || piece == "." || piece == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// The text after the last ".", lower-cased; none when the dot starts the name.
std::string lowercasedExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    // "Foo.APP" gives "app", and "Foo." gives an empty text because nothing follows its dot.
    return unicode::lowercased(name.substr(dot + 1));
}

} // namespace

std::string removalFailureText(const std::exception& error) {
    // The pointer form of the cast gives null for a foreign exception instead of throwing while a
    // failure is being reported.
    if (const auto* known = dynamic_cast<const Error*>(&error)) {
        return known->description();
    }
    return "Помощник удаления остановлен из-за внутренней ошибки";
}

FileIdentity DescriptorRemoval::fileIdentity(const platform::FileStatus& status) {
    FileKind kind;
    if (S_ISDIR(status.mode)) {
        kind = FileKind::directory;
    } else if (S_ISREG(status.mode)) {
        kind = FileKind::file;
    } else if (S_ISLNK(status.mode)) {
        kind = FileKind::symbolicLink;
    } else {
        removalUnsafe("Специальные файлы исключены из удаления");
    }
    return FileIdentity{status.device, status.inode, kind};
}

// The order matters: the seams are completed before the clock is read, the kind of target is known
// before checkPlacement branches on it, and the parent is opened before validateTarget looks into
// it. m_parent therefore starts with an empty descriptor.
DescriptorRemoval::DescriptorRemoval(PrivilegedRemovalRequest request, RemovalScope scope,
                                     bool inspectContents, DescriptorRemovalSeams seams)
    : m_request(std::move(request)), m_scope(std::move(scope)), m_seams(std::move(seams)),
      m_parent(UniqueFd()) {
    // A caller may pass seams whose clock or sleep is empty, and calling an empty std::function
    // throws. The other seams are left as given.
    if (!m_seams.clock) {
        m_seams.clock = [] {
            return platform::BootClock::now();
        };
    }
    if (!m_seams.sleep) {
        m_seams.sleep = DescriptorRemovalSeams().sleep;
    }
    m_deadline = m_seams.clock() + walkDuration;
    if (HelperRemains::isFolderName(m_request.item.url.lastPathComponent())) {
        m_target = Target::remains;
    }
    checkPlacement();
    m_targetName = m_request.item.url.lastPathComponent();
    // checkPlacement has already refused a missing identity and one of another kind, so the
    // dereference holds and the kind can be written as a directory.
    m_targetIdentity =
        FileIdentity{m_request.item.identity->device, m_request.item.identity->inode, FileKind::directory};
    m_entryBase = m_request.item.url.path();
    if (m_target == Target::remains) {
        m_entryBase += "/" + std::string(HelperRemains::itemName);
    }
    m_parent = openAncestors(m_request);
    validateTarget();
    if (inspectContents && m_target == Target::remains) {
        inspectRemains();
    } else if (inspectContents) {
        // Without inspectContents neither branch runs, m_recorded stays absent, and matchesRecord
        // then accepts no entry.
        const RemovalFD bundle = openDirectory(m_parent.value(), m_targetName, m_targetIdentity);
        const platform::FileStatus status = platform::statusOf(bundle.fd());
        // inspectTree looks only at entries below the folder it is given, so the bundle's own
        // flags are checked here.
        requireDeletable(status, "");
        m_targetOwner = status.uid;
        // The map must exist before the walk, which writes through m_recorded without testing it.
        m_recorded.emplace();
        inspectTree(bundle.value(), Placement{m_targetIdentity.device, status.mountID}, 0, "", Walk::record);
    }
}

// Compares only the request's values with the scope and opens nothing, so a request out of place
// is refused before its path is touched. m_target must be set by then, because the extension and
// owner rules depend on it.
void DescriptorRemoval::checkPlacement() const {
    const FileCandidate& item = m_request.item;
    const std::string path = item.url.path();
    // A NUL would end the path early in a system call, so the path checked and the path opened
    // would differ. The plain form lets the prefix comparisons below work on text alone.
    if (!item.url.isFileURL() || path.find('\0') != std::string::npos || !unicode::isValidUTF8(path) ||
        !isPlainAbsolutePath(path) || item.id != path) {
        outsideScope();
    }
    if (item.category != FileCategory::application || !item.eligibility.isConfirmed()) {
        outsideScope();
    }
    if (m_target == Target::bundle && lowercasedExtension(item.url.lastPathComponent()) != "app") {
        outsideScope();
    }
    if (!item.identity || item.identity->kind != FileKind::directory) {
        outsideScope();
    }
    const auto* evidence =
        item.evidence ? std::get_if<OwnershipEvidence::ApplicationBundle>(&item.evidence->value) : nullptr;
    // Both identifiers must agree because they are used apart: deletableOwner judges the one in
    // the evidence, and validateTarget compares the bundle with the one in the item.
    if (evidence == nullptr || evidence->bundleIdentifier != item.ownerBundleIdentifier) {
        outsideScope();
    }
    // The user cannot read whose remains a private folder holds: the helper reads it.
    const bool ownerUntold = m_target == Target::remains && evidence->bundleIdentifier.empty();
    // An empty owner passes only for remains; inspectRemains then judges the identifier in the
    // folder's record before "item" is admitted.
    if (!ownerUntold && !deletableOwner(evidence->bundleIdentifier)) {
        outsideScope();
    }
    const URL* root = nullptr;
    for (const URL& candidate : m_scope.roots) {
        const std::string rootPath = candidate.path();
        // The target must lie strictly below a root: with "/Applications", "/Applications/A.app"
        // passes, but "/Applications" itself and "/Applications2/A.app" do not.
        if (rootPath != path && path.starts_with(rootPath + "/")) {
            root = &candidate;
            break;
        }
    }
    if (root == nullptr) {
        outsideScope();
    }
    for (const std::string& protectedPath : m_scope.protectedPaths) {
        if (atOrBelow(path, protectedPath)) {
            outsideScope();
        }
    }
    for (const URL& protectedURL : m_scope.protectedURLs) {
        const std::string protectedPath = protectedURL.path();
        // Unlike the protected paths above, a protected URL also guards the folders above it:
        // deleting "/Apps/A.app" is refused when "/Apps/A.app/Contents/X" is protected.
        if (atOrBelow(path, protectedPath) || protectedPath.starts_with(path + "/")) {
            outsideScope();
        }
    }
    // A bundle nested in another one is refused, as in "/Apps/Outer.APP/Inner.app". The last
    // component is left out because the target itself ends in ".app".
    for (const std::string& component : item.url.deletingLastPathComponent().pathComponents()) {
        if (unicode::lowercased(component).ends_with(".app")) {
            outsideScope();
        }
    }
}

// Opens each folder relative to the descriptor of the one just proven and compares identities on
// the opened descriptor, so renaming a folder higher up cannot redirect a later step. The result
// is the parent's descriptor; finishRemains drops it and wants only the checks.
RemovalFD DescriptorRemoval::openAncestors(const PrivilegedRemovalRequest& request) {
    const auto& ancestors = request.ancestors;
    RemovalFD current(platform::retryOnInterrupt([] { return ::open("/", removalFolderFlags()); }), "файл");
    platform::FileStatus status;
    try {
        status = platform::statusOf(current.fd());
    } catch (const platform::SystemCallError&) {
        removalUnsafe("Файл недоступен");
    }
    const auto root = ancestors.find("/");
    if (root == ancestors.end() || root->second != fileIdentity(status)) {
        removalUnsafe("Корень пути изменился");
    }
    std::set<std::string> visited{"/"};
    // Starts empty rather than as "/", so the first step builds "/Users" and not "//Users", which
    // would miss its key in the snapshot.
    std::string path;
    for (const std::string& name : request.item.url.deletingLastPathComponent().pathComponents()) {
        if (name == "/") {
            continue;
        }
        // Each name must be a single step down, since ".." would leave the chain of folders proven
        // so far.
        if (name == "." || name == ".." || name.find('\0') != std::string::npos) {
            removalUnsafe("Некорректный путь");
        }
        path += "/" + name;
        RemovalFD next = RemovalFD::openAt(current.value(), name, removalFolderFlags(), path);
        try {
            status = platform::statusOf(next.fd());
        } catch (const platform::SystemCallError&) {
            removalUnsafe("Файл недоступен");
        }
        const auto recorded = ancestors.find(path);
        if (recorded == ancestors.end() || recorded->second != fileIdentity(status)) {
            removalUnsafe("Родительская папка изменилась");
        }
        visited.insert(path);
        current = std::move(next);
    }
    // The snapshot must hold exactly the folders walked. For "/Apps/A.app" these are "/" and
    // "/Apps"; a key for the bundle itself is tolerated if it equals the item's identity.
    std::set<std::string> keys;
    for (const auto& [key, value] : ancestors) {
        keys.insert(key);
    }
    const std::string itemPath = request.item.url.path();
    if (const auto own = ancestors.find(itemPath); own != ancestors.end()) {
        if (!request.item.identity || own->second != *request.item.identity) {
            removalUnsafe("Некорректный снимок пакета");
        }
        keys.erase(itemPath);
    }
    // Every visited folder was already found in the snapshot, so a difference here means that it
    // names a folder off the path.
    if (keys != visited) {
        removalUnsafe("Неполный снимок родительских папок");
    }
    return current;
}

bool DescriptorRemoval::deletableOwner(const std::string& identifier) {
    // The dot that ends the prefix matters: "com.apple.x" is refused, while "com.appleseed.x" is
    // not caught by it.
    return BundleIdentifierReader::validBundleID(identifier) && !identifier.starts_with("com.apple.") &&
           !SorvelProductIdentity::protectedBundleIdentifiers().contains(identifier);
}

void DescriptorRemoval::validateTarget() const {
    if (m_target == Target::remains) {
        validateRemainsEntry();
        return;
    }
    // The entry is checked by name first, and openDirectory repeats the comparison on the opened
    // folder, which catches a swap between the two. The owner is then read through that
    // descriptor.
    if (identity(m_parent.value(), m_targetName) != m_targetIdentity) {
        removalUnsafe("Пакет изменился");
    }
    const RemovalFD bundle = openDirectory(m_parent.value(), m_targetName, m_targetIdentity);
    if (BundleIdentifierReader::bundleIdentifier(bundle.value(), m_targetIdentity.device) !=
        m_request.item.ownerBundleIdentifier) {
        removalUnsafe("Владелец пакета изменился");
    }
}

// An entry that vanishes between the listing and this call ends the removal with an error; it is
// not skipped as if it had never been there.
platform::FileStatus DescriptorRemoval::entryStatus(int folder, const std::string& name) {
    try {
        return platform::statusAt(folder, name);
    } catch (const platform::SystemCallError&) {
        removalUnsafe("Файл недоступен или изменился");
    }
}

FileIdentity DescriptorRemoval::identity(int folder, const std::string& name) {
    return fileIdentity(entryStatus(folder, name));
}

// The identity is read from the descriptor after opening, so whatever took the name since the
// caller's check is refused. Everything done through the result concerns that one folder, whatever
// its name points to later.
RemovalFD DescriptorRemoval::openDirectory(int folder, const std::string& name,
                                           const FileIdentity& expected) {
    // A name that is not UTF-8 could not travel in a message; its context is readable.
    RemovalFD directory =
        RemovalFD::openAt(folder, name, removalFolderFlags(), unicode::replacingInvalidUTF8(name));
    platform::FileStatus status;
    try {
        status = platform::statusOf(directory.fd());
    } catch (const platform::SystemCallError&) {
        removalUnsafe("Файл недоступен");
    }
    if (fileIdentity(status) != expected) {
        removalUnsafe("Папка изменилась");
    }
    return directory;
}

void DescriptorRemoval::countEntry() {
    ++m_inspectedCount;
    // The count is raised before the test, so entry 100,000 still passes and the next one throws.
    // A clock exactly at the deadline counts as past it.
    if (m_inspectedCount > maximumWalkEntries || m_seams.clock() >= m_deadline) {
        throw PrivilegedRemovalError::failed("Превышен лимит безопасного удаления");
    }
}

// An empty `relative` means the target itself and adds no slash. Invalid UTF-8 is replaced because
// the result goes into a message, so it must not be used to open anything.
std::string DescriptorRemoval::entryPath(const std::string& relative) const {
    return unicode::replacingInvalidUTF8(relative.empty() ? m_entryBase : m_entryBase + "/" + relative);
}

void DescriptorRemoval::requireDeletable(const platform::FileStatus& status,
                                         const std::string& relative) const {
    if ((status.flags & platform::fileflags::undeletableSet) != 0) {
        throw PrivilegedRemovalError::unsafe(std::string(flagsForbidDeletion) + entryPath(relative));
    }
}

// Visits a folder before its contents, so in a comparing walk a changed folder stops the removal
// before it is entered. `depth` is 0 for the target's own entries.
void DescriptorRemoval::inspectTree(int fd, const Placement& placement, int depth,
                                    const std::string& relative, Walk walk) {
    // A folder 256 levels below the target is still walked; one at level 257 is refused on entry,
    // even if empty. This also bounds the recursion and the descriptors held, one for each level.
    if (depth > deepestLevel) {
        removalUnsafe("Пакет содержит слишком глубокие папки");
    }
    for (const std::string& name : removalNames(fd)) {
        // Counted before anything is known about the entry, so those a sorting walk passes over
        // use up the limit too.
        countEntry();
        const platform::FileStatus status = entryStatus(fd, name);
        // Keys carry no leading slash: "Contents", then "Contents/Info.plist". The comparing and
        // sorting walks must build them the same way to find the record.
        const std::string path = relative.empty() ? name : relative + "/" + name;
        // What a finishing will leave is neither proven nor entered.
        if (walk == Walk::sort && !matchesRecord(path, status, !S_ISDIR(status.mode))) {
            // The skip comes before fileIdentity, which throws for a special file: a socket put
            // into "item" is left alone here instead of stopping the inspection.
            continue;
        }
        const FileIdentity entry = fileIdentity(status);
        if (status.device != placement.device || status.mountID != placement.mountID) {
            removalUnsafe("Точки подключения исключены из удаления");
        }
        requireDeletable(status, path);
        if (walk == Walk::record) {
            m_recorded->insert_or_assign(path,
                                         RemovalRecordEntry{entry, status.mountID, status.uid, status.links});
        } else if (walk == Walk::compare) {
            // For a file the link count must match as well: one recorded with 1 link that now has
            // 2 gained another name and is refused.
            requireRecorded(path, status, entry.kind != FileKind::directory);
        }
        if (entry.kind == FileKind::directory) {
            // Opened against the identity just read from its entry, so the folder entered is the
            // one that was recorded or compared above.
            const RemovalFD child = openDirectory(fd, name, entry);
            inspectTree(child.value(), placement, depth + 1, path, walk);
        }
    }
}

void DescriptorRemoval::requireRecorded(const std::string& relative, const platform::FileStatus& status,
                                        bool withLinks) const {
    if (!matchesRecord(relative, status, withLinks)) {
        throw PrivilegedRemovalError::unsafe(std::string(contentsChanged));
    }
}

bool DescriptorRemoval::matchesRecord(const std::string& relative, const platform::FileStatus& status,
                                      bool withLinks) const {
    // Without a record nothing counts as proven, so a missing inspection leads to refusal rather
    // than to acceptance.
    if (!m_recorded) {
        return false;
    }
    const auto recorded = m_recorded->find(relative);
    if (recorded == m_recorded->end()) {
        return false;
    }
    // The kind is worked out here because fileIdentity throws for a special file, while this
    // method has to answer false so that a sorting walk can go on.
    const FileKind kind = S_ISDIR(status.mode)   ? FileKind::directory
                          : S_ISREG(status.mode) ? FileKind::file
                          : S_ISLNK(status.mode) ? FileKind::symbolicLink
                                                 : recorded->second.identity.kind;
    // A special file was never recorded: its kind stands in only to fail the comparison.
    const bool special = !S_ISDIR(status.mode) && !S_ISREG(status.mode) && !S_ISLNK(status.mode);
    // Device and mount are compared even for remains: inspectRemains first rewrites both in the
    // map to their present values, as the recorded ones may not outlast a restart.
    return !special && FileIdentity{status.device, status.inode, kind} == recorded->second.identity &&
           status.mountID == recorded->second.mountID && status.uid == recorded->second.owner &&
           (!withLinks || status.links == recorded->second.links);
}

} // namespace sorvel
