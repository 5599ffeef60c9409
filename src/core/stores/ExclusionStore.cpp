#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/policy/FileSystemRoot.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <core/stores/StoreFiles.hpp>
#include <core/stores/StoreTexts.hpp>
#include <core/stores/StoreWriteCause.hpp>
#include <platform/ChangeWatch.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <platform/PositionalRead.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

constexpr const char* fileName = "exclusions.json";
constexpr std::string_view temporaryPrefix = ".exclusions-";

// What a load or a save finds wrong is told with the file's own path, in the words
// of the other stores (StoreTexts), and stays the store's CoreError::unsafe.
[[noreturn]] void fail(const std::string& message) {
    throw CoreError::unsafe(message);
}

// A read of the file that failed with `code`: "Файл «…» не прочитан: " and the cause.
[[noreturn]] void failReading(const std::string& path, int code) {
    fail(StoreTexts::readFailure(path, code).description());
}

// A write step that failed with `code`: "Файл «…» не записан: " and the cause, the
// temporary file's creation, its write, its flush and its rename alike, so that a
// full disk reads "недостаточно места на диске" whichever step met it.
[[noreturn]] void failWriting(const std::string& path, int code) {
    fail(StoreTexts::writeFailure(path, code).description());
}

// What the file must be: a regular file of the user with one link, within the bound.
StoreTexts::EntryRule fileRule(std::uint32_t user) {
    return {.owner = user,
            .maximumBytes = ExclusionStore::maximumFileBytes,
            .maximumWords = "1\u00A0000\u00A0000\u00A0байт"};
}

// The first of the list's own rules the rules break, as a clause after "повреждён: ".
std::optional<std::string_view> listDamage(const std::vector<ExclusionRule>& rules) {
    if (rules.size() > ExclusionStore::maximumRules) {
        return "больше 10\u00A0000 правил";
    }
    std::unordered_set<UUID> ids;
    for (const auto& rule : rules) {
        if (!ids.insert(rule.id()).second) {
            return "у двух правил один идентификатор";
        }
        if (!rule.isValid()) {
            return "недопустимое правило";
        }
    }
    return std::nullopt;
}

// The rules of the file's text at `path`: ExclusionStore::decode, its refusals told
// with the file.
std::vector<ExclusionRule> decodeFile(const std::string& path, std::string_view bytes) {
    std::vector<ExclusionRule> rules =
        StoreTexts::decoding(path, [&] { return json::readArray<ExclusionRule>(json::parse(bytes)); });
    if (const std::optional<std::string_view> damage = listDamage(rules)) {
        fail("Файл «" + path + "» повреждён: " + std::string(*damage));
    }
    return rules;
}

// The temporary file's name goes from its folder on every path: after a rename it
// is already gone and the removal does nothing.
class TemporaryName {
public:
    TemporaryName(const UniqueFd& folder, std::string name) : m_folder(folder), m_name(std::move(name)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        try {
            platform::unlinkAt(m_folder.get(), m_name, 0);
        } catch (const platform::SystemCallError&) {
            // ENOENT after the rename is the normal case; nothing else can be done here.
        }
    }
    const std::string& name() const noexcept { return m_name; }

private:
    const UniqueFd& m_folder;
    std::string m_name;
};

void writeAll(const UniqueFd& file, const std::string& bytes, const std::string& path) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        std::size_t written = 0;
        try {
            written = platform::writeSome(file.get(), std::span(bytes).subspan(offset));
        } catch (const platform::SystemCallError& error) {
            failWriting(path, error.code());
        }
        if (written == 0) {
            // A write that takes nothing and says nothing: the device's fault.
            failWriting(path, EIO);
        }
        offset += written;
    }
}

} // namespace

// Every descriptor of a hold belongs to it; what each showed when it was opened is
// what the next read compares with.
struct ExclusionStore::FolderHold {
    UniqueFd root;
    CleanupDescriptor::Metadata rootRecord;
    // The data folder's components below "/", as the walk spelled them, and whether
    // spelling them read a system alias.
    std::vector<std::string> names;
    bool readsAlias = false;
    // folders[i] was opened through names[i] in the folder above; fewer folders than
    // names when names[folders.size()] was missing.
    std::vector<UniqueFd> folders;
    std::vector<CleanupDescriptor::Metadata> records;
    // False until a walk has recorded every descriptor it kept.
    bool valid = false;
    // The deepest folder held: the data folder once every name was opened.
    int deepest() const noexcept { return folders.empty() ? root.get() : folders.back().get(); }
    // The bytes a held read decoded last, and their rules. A type of the hold's own:
    // a file-local one would give the hold's members another linkage than its own.
    struct Decoded {
        std::string bytes;
        std::vector<ExclusionRule> rules;
    };
    std::optional<Decoded> decoded;
    // The user the file must belong to, asked once for the hold.
    std::uint32_t user = ::getuid();
    // The file the last read opened and read, with what it showed then; kept only
    // after it passed every check, and dropped at any difference or failure.
    UniqueFd file;
    CleanupDescriptor::Metadata fileRecord;
    // The kernel's watch over what this walk holds: each folder, each name that leads
    // on, the file and its name, set up at the first read after the walk (armed, also
    // where the kernel refused it), so that the proof of that read comes after it.
    std::unique_ptr<platform::ChangeWatch> watch;
    bool armed = false;
    // The file the watch watches, when it does.
    std::optional<platform::ChangeWatch::Key> watchedFile;
    // The last read proved every folder and the file under the watch, and read them
    // whole: until the watch tells a change, the next read need only read the bytes.
    bool proven = false;
    // Where such a read reads them, kept from one read to the next.
    std::string standingBytes;
};

namespace {

// Unchanged since it was recorded: the same entry, owner, group, mode and flags, and
// the same change time, which also moves with a change of its access lists.
bool unchanged(const platform::FileStatus& current, const CleanupDescriptor::Metadata& record) {
    const CleanupDescriptor::Metadata now = CleanupDescriptor::Metadata::from(current);
    return now.device == record.device && now.mountID == record.mountID && now.inode == record.inode &&
           now.uid == record.uid && now.gid == record.gid && now.mode == record.mode &&
           now.flags == record.flags && now.changedSeconds == record.changedSeconds &&
           now.changedNanoseconds == record.changedNanoseconds;
}

// What each kept descriptor shows; a hold whose descriptor cannot be read stays
// invalid, so the next read walks again.
void record(ExclusionStore::FolderHold& hold) {
    try {
        hold.rootRecord = CleanupDescriptor::Metadata::from(platform::statusOf(hold.root));
        for (const UniqueFd& folder : hold.folders) {
            hold.records.push_back(CleanupDescriptor::Metadata::from(platform::statusOf(folder)));
        }
    } catch (const platform::SystemCallError&) {
        hold.records.clear();
        return;
    }
    hold.valid = true;
}

enum class HeldFolder { present, missing, differs };

// Whether the data folder's path spells now as the hold's names. Only a path that
// starts with a system alias name reads anything to be spelled; any other spells as
// its own components, as when the hold was made.
bool spelledAsHeld(const ExclusionStore::FolderHold& hold, const URL& folder) {
    return !hold.readsAlias || CleanupDescriptor::nativePath(folder, hold.root.get()) == hold.names;
}

// Whether a walk from "/" now would open the held folders: "/" is the held one, the
// aliases spell the data folder as before, and each held folder is still its name's
// entry in the folder above, unchanged. A component missing when the hold was made
// is read by its name: still missing, or a difference. Any failure is a difference:
// the walk that follows meets it and answers as it always did.
HeldFolder heldFolder(const ExclusionStore::FolderHold& hold, const URL& parent,
                      PathSafety::LevelReadings* readings) {
    if (!hold.valid) {
        return HeldFolder::differs;
    }
    try {
        if (!unchanged(platform::statusAt(AT_FDCWD, FileSystemRoot::system().path()), hold.rootRecord) ||
            !spelledAsHeld(hold, parent)) {
            return HeldFolder::differs;
        }
        for (std::size_t index = 0; index < hold.folders.size(); ++index) {
            const int above = index == 0 ? hold.root.get() : hold.folders[index - 1].get();
            const auto current = platform::statusAtIfPresent(above, hold.names[index]);
            if (current && readings) {
                readings->add(index == 0 ? hold.rootRecord : hold.records[index - 1], hold.names[index],
                              CleanupDescriptor::Metadata::from(*current));
            }
            if (!current || !unchanged(*current, hold.records[index])) {
                return HeldFolder::differs;
            }
        }
        if (hold.folders.size() < hold.names.size()) {
            return platform::statusAtIfPresent(hold.deepest(), hold.names[hold.folders.size()])
                       ? HeldFolder::differs
                       : HeldFolder::missing;
        }
        if (!spelledAsHeld(hold, parent)) {
            return HeldFolder::differs;
        }
    } catch (const std::exception&) {
        return HeldFolder::differs;
    }
    return HeldFolder::present;
}

// The checks of a load on the file's metadata: a regular file of `user` with one
// link, within the size bound; a refusal names what was found.
void requireSafeFile(const std::optional<CleanupDescriptor::Metadata>& metadata, std::uint32_t user,
                     const std::string& path) {
    if (!metadata) {
        fail(StoreTexts::changed(path));
    }
    platform::FileStatus status;
    status.mode = metadata->mode;
    status.uid = metadata->uid;
    status.gid = metadata->gid;
    status.extendedACL = metadata->extendedACL;
    status.links = metadata->links;
    status.size = metadata->size;
    if (const std::optional<std::string> refusal = StoreTexts::entryRefusal(path, status, fileRule(user))) {
        fail(*refusal);
    }
}

// The file's bytes through `read`, within the size bound; the same bytes as `decoded`
// holds give its rules again.
std::vector<ExclusionRule> readBytes(const std::function<std::string()>& read,
                                     std::optional<ExclusionStore::FolderHold::Decoded>* decoded,
                                     const std::string& path) {
    std::string bytes;
    try {
        bytes = read();
    } catch (const platform::SystemCallError& error) {
        failReading(path, error.code());
    }
    if (bytes.size() > ExclusionStore::maximumFileBytes) {
        // It grew past the bound after its size was checked.
        fail(StoreTexts::tooLarge(path, fileRule(0).maximumWords));
    }
    if (decoded == nullptr) {
        return decodeFile(path, bytes);
    }
    if (*decoded && (*decoded)->bytes == bytes) {
        return (*decoded)->rules;
    }
    std::vector<ExclusionRule> rules = decodeFile(path, bytes);
    *decoded = ExclusionStore::FolderHold::Decoded{std::move(bytes), rules};
    return rules;
}

// The file in its open folder, with every check of a load: no link, a regular file
// of the user with one link, within the size bound, then decoded. A held read keeps
// the file it opened in `hold` once every check passed.
std::vector<ExclusionRule> readRules(int folder, ExclusionStore::FolderHold* hold, const std::string& path) {
    UniqueFd file;
    try {
        file = platform::openAt(folder, fileName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    } catch (const platform::SystemCallError& error) {
        if (error.code() == ENOENT) {
            return {};
        }
        // A link in the file's place refuses the open: what is there is named.
        std::optional<platform::FileStatus> found;
        try {
            found = platform::statusAtIfPresent(folder, fileName);
        } catch (const platform::SystemCallError&) {
            // Told as the open's own failure.
        }
        if (found && !S_ISREG(found->mode)) {
            fail(StoreTexts::entryRefusal(path, *found, fileRule(::getuid()))
                     .value_or(StoreTexts::changed(path)));
        }
        failReading(path, error.code());
    }
    std::optional<CleanupDescriptor::Metadata> metadata;
    try {
        metadata = CleanupDescriptor::info(file);
    } catch (const CoreError&) {
        // Reported below as an unexaminable file.
    }
    requireSafeFile(metadata, hold == nullptr ? ::getuid() : hold->user, path);
    std::vector<ExclusionRule> rules =
        readBytes([&] { return platform::readUpTo(file.get(), ExclusionStore::maximumFileBytes); },
                  hold == nullptr ? nullptr : &hold->decoded, path);
    if (hold != nullptr) {
        hold->file = std::move(file);
        hold->fileRecord = *metadata;
    }
    return rules;
}

// The kept file from its first byte. One read for one byte more than the size its name
// has just shown: fewer bytes than asked from a regular file is its end, and exactly
// that size is the end the name showed, so the read that would answer "nothing more"
// adds nothing. Any other count (the file grew, shrank or answered short since) is
// read on to its end as a fresh read reads it.
std::string readFromStart(int file, std::size_t shownSize) {
    std::string bytes(shownSize + 1, '\0');
    const std::size_t count = platform::readSomeAt(file, std::span(bytes), 0);
    if (count == shownSize) {
        bytes.resize(count);
        return bytes;
    }
    return platform::readUpToFromStart(file, ExclusionStore::maximumFileBytes);
}

// Whether the name still designates the kept file: the same entry of the same mount.
// What may have changed in it since (owner, links, mode, size, bytes) the caller
// checks and reads afresh, as an open would.
bool sameFile(const platform::FileStatus& current, const CleanupDescriptor::Metadata& record) {
    const CleanupDescriptor::Metadata now = CleanupDescriptor::Metadata::from(current);
    return now.device == record.device && now.mountID == record.mountID && now.inode == record.inode;
}

// The file in the held data folder. While its name still designates the file the last
// read kept, what the name shows now passes the same checks as an opened file's
// metadata, and the kept descriptor reads the file again from its first byte: it was
// opened without following a link, and the name proves it is still the entry an open
// now would reach. Otherwise, or after any failure, the file is opened as load()
// opens it.
std::vector<ExclusionRule> readHeldRules(ExclusionStore::FolderHold& hold, const std::string& path) {
    if (hold.file) {
        std::optional<platform::FileStatus> current;
        try {
            current = platform::statusAtIfPresent(hold.deepest(), fileName);
        } catch (const platform::SystemCallError&) {
            // The open below meets the same refusal and answers as a load does.
        }
        if (current && sameFile(*current, hold.fileRecord)) {
            try {
                const CleanupDescriptor::Metadata shown = CleanupDescriptor::Metadata::from(*current);
                requireSafeFile(shown, hold.user, path);
                return readBytes(
                    [&] { return readFromStart(hold.file.get(), static_cast<std::size_t>(shown.size)); },
                    &hold.decoded, path);
            } catch (...) {
                hold.file.reset();
                throw;
            }
        }
        hold.file.reset();
    }
    return readRules(hold.deepest(), &hold, path);
}

platform::ChangeWatch::Key keyOf(const CleanupDescriptor::Metadata& record) {
    return platform::ChangeWatch::Key{record.device, record.inode};
}

// Sets up the watch over what the walk holds: "/" and each folder for changes of
// their own, each name that leads on in the folder above (the system alias's name as
// written too), and in the deepest folder the first missing name or the file's name.
// The file the walk kept is watched too, for its writes as well. Where any of it cannot be
// watched there is no watch, and every read proves by reading as before.
void arm(ExclusionStore::FolderHold& hold, const URL& parent) {
    hold.armed = true;
    hold.watch = platform::ChangeWatch::open();
    if (!hold.watch) {
        return;
    }
    platform::ChangeWatch& watch = *hold.watch;
    platform::ChangeWatch::Key above = keyOf(hold.rootRecord);
    bool watched = watch.watch(hold.root.get(), above);
    if (watched && hold.readsAlias) {
        watch.watchName(above, parent.pathComponents()[1]);
    }
    for (std::size_t index = 0; watched && index < hold.folders.size(); ++index) {
        watch.watchName(above, hold.names[index]);
        above = keyOf(hold.records[index]);
        watched = watch.watch(hold.folders[index].get(), above);
    }
    if (watched && hold.file) {
        watched = watch.watch(hold.file.get(), keyOf(hold.fileRecord), true);
        hold.watchedFile = keyOf(hold.fileRecord);
    }
    if (!watched) {
        hold.watch.reset();
        hold.watchedFile.reset();
        return;
    }
    watch.watchName(above, hold.folders.size() < hold.names.size() ? hold.names[hold.folders.size()]
                                                                   : std::string(fileName));
}

// After a full read that found the folders as held: whether it was a proof under the
// watch (the watch was set up before it, and the file it read, if any, watched before
// it), the file it kept being watched from now on.
bool provenUnderWatch(ExclusionStore::FolderHold& hold) {
    if (!hold.watch) {
        return false;
    }
    const std::optional<platform::ChangeWatch::Key> file =
        hold.file ? std::optional(keyOf(hold.fileRecord)) : std::nullopt;
    if (file == hold.watchedFile) {
        return true;
    }
    if (hold.watchedFile) {
        hold.watch->release(*hold.watchedFile);
        hold.watchedFile.reset();
    }
    if (file && hold.watch->watch(hold.file.get(), *file, true)) {
        hold.watchedFile = file;
    }
    // The watch came after this read: the next full read is the proof.
    return !file;
}

// Whether the watch shows nothing held changed since the last proof. Always one look
// where there is a watch, so that no earlier change waits in it for the next read.
// "/" is held and watched as every folder is: a change of its own, or a mount over it
// or a pivot of the root anywhere in the namespace (the mount table tells both), ends
// the standing. What else could make "/" name another folder (a chroot, or entering
// another mount namespace) only this process could do to itself, and nothing in it
// does; the folders every walk of the operation holds rest on the same root alike.
bool standsAsProven(ExclusionStore::FolderHold& hold) {
    if (!hold.watch) {
        return false;
    }
    const bool quiet = !hold.watch->changed() && hold.watch->intact();
    return quiet && hold.proven;
}

// The rules of a hold whose folders and file stand as the last read proved them: no
// file where there was none, else the kept file's bytes read again, one read of one
// byte more than its size. Any other count (a change of size the watch has yet to
// tell, a file whose size shows less than it holds) is left to a full read.
std::optional<std::vector<ExclusionRule>> readStanding(ExclusionStore::FolderHold& hold,
                                                       const std::string& path) {
    if (hold.folders.size() < hold.names.size() || !hold.file) {
        return std::vector<ExclusionRule>{};
    }
    const auto size = static_cast<std::size_t>(hold.fileRecord.size);
    std::string& bytes = hold.standingBytes;
    bytes.resize(size + 1);
    std::size_t count = 0;
    try {
        count = platform::readSomeAt(hold.file.get(), std::span(bytes), 0);
    } catch (const platform::SystemCallError&) {
        return std::nullopt;
    }
    if (count != size) {
        return std::nullopt;
    }
    if (hold.decoded && std::string_view(bytes.data(), count) == hold.decoded->bytes) {
        return hold.decoded->rules;
    }
    return readBytes([&] { return bytes.substr(0, count); }, &hold.decoded, path);
}

} // namespace

ExclusionStore::ExclusionStore(const URL& libraryURL) : ExclusionStore(StoragePaths(libraryURL)) {
}

ExclusionStore::ExclusionStore(const StoragePaths& storage)
    : m_fileURL(storage.directory().appendingPathComponent(fileName)), m_filePath(m_fileURL.path()),
      m_folderURL(m_fileURL.deletingLastPathComponent()) {
}

std::vector<ExclusionRule> ExclusionStore::load() {
    std::unique_lock lock(m_mutex);
    return loadLocked(lock);
}

std::vector<ExclusionRule> ExclusionStore::loadLocked(const std::unique_lock<std::mutex>& /*lock*/) const {
    const auto parent = CleanupDescriptor::openParent(m_fileURL, true);
    if (!parent) {
        return {};
    }
    return readRules(parent->get(), nullptr, m_filePath);
}

std::vector<ExclusionRule> ExclusionStore::load(std::shared_ptr<FolderHold>& hold,
                                                PathSafety::LevelReadings* readings) {
    std::unique_lock lock(m_mutex);
    if (readings) {
        readings->clear();
    }
    if (!hold) {
        hold = std::make_shared<FolderHold>();
    }
    if (standsAsProven(*hold)) {
        try {
            if (std::optional<std::vector<ExclusionRule>> rules = readStanding(*hold, m_filePath)) {
                return std::move(*rules);
            }
        } catch (...) {
            // The bytes read refuse as a fresh read of them does; the next read opens
            // the file again.
            hold->file.reset();
            hold->proven = false;
            throw;
        }
    }
    hold->proven = false;
    if (hold->valid && !hold->armed) {
        arm(*hold, m_folderURL);
    }
    switch (heldFolder(*hold, m_folderURL, readings)) {
    case HeldFolder::present: {
        std::vector<ExclusionRule> rules = readHeldRules(*hold, m_filePath);
        hold->proven = provenUnderWatch(*hold);
        return rules;
    }
    case HeldFolder::missing:
        hold->proven = provenUnderWatch(*hold);
        return {};
    case HeldFolder::differs:
        break;
    }
    // What the watch watched is given up with what the hold held.
    hold->watch.reset();
    hold->watchedFile.reset();
    hold->armed = false;
    return walkLocked(lock, *hold);
}

std::vector<ExclusionRule> ExclusionStore::walkLocked(const std::unique_lock<std::mutex>& /*lock*/,
                                                      FolderHold& hold) const {
    // openParent(m_fileURL, true), call for call, keeping each folder it opens.
    hold.valid = false;
    hold.file.reset();
    hold.folders.clear();
    hold.records.clear();
    const URL& parent = m_folderURL;
    try {
        hold.root = FileSystemRoot::system().open(CleanupDescriptor::folderFlags);
    } catch (const platform::SystemCallError& error) {
        CleanupDescriptor::throwErrno(error.code(), m_fileURL);
    }
    const std::vector<std::string> components = parent.pathComponents();
    hold.readsAlias = components.size() > 1 && PathSpelling::isAppleAliasName(components[1]);
    hold.names = CleanupDescriptor::nativePath(parent, hold.root.get());
    for (const std::string& name : hold.names) {
        try {
            hold.folders.push_back(platform::openAt(hold.deepest(), name, CleanupDescriptor::folderFlags));
        } catch (const platform::SystemCallError& error) {
            if (error.code() == ENOENT) {
                record(hold);
                return {};
            }
            CleanupDescriptor::throwErrno(error.code(), parent);
        }
    }
    if (CleanupDescriptor::nativePath(parent, hold.root.get()) != hold.names) {
        throw CoreError::unsafe(std::string(texts::fileChanged));
    }
    record(hold);
    return readRules(hold.deepest(), &hold, m_filePath);
}

bool ExclusionStore::standsOnWatch(const std::shared_ptr<FolderHold>& hold) noexcept {
    return hold && hold->watch && hold->proven;
}

std::vector<ExclusionRule> ExclusionStore::decode(std::string_view bytes) {
    auto rules = json::readArray<ExclusionRule>(json::parse(bytes));
    if (listDamage(rules)) {
        fail("Хранилище исключений повреждено");
    }
    return rules;
}

void ExclusionStore::save(const std::vector<ExclusionRule>& rules) {
    std::unique_lock lock(m_mutex);
    if (listDamage(rules)) {
        throw CoreError::invalidSelection();
    }
    // The rules of a file that cannot be read are still the user's; replacing it
    // would drop them unseen.
    (void)loadLocked(lock);

    const std::string& path = m_filePath;
    UniqueFd folder;
    try {
        folder = CleanupDescriptor::createDirectory(m_folderURL);
    } catch (const CoreError&) {
        // A folder that could not be made has lost its error number: a read-only or
        // full file system, or a folder above that takes no write, is told as the
        // file's write failure.
        if (const std::optional<int> cause = writeFailureCause(path)) {
            failWriting(path, *cause);
        }
        throw;
    }
    try {
        StoreFiles::removeStaleTemporaries(folder, temporaryPrefix, "");
    } catch (const platform::SystemCallError& error) {
        failWriting(path, error.code());
    }
    const TemporaryName temporary(folder, std::string(temporaryPrefix) + UUID::random().string());
    UniqueFd file;
    try {
        file = platform::openAt(folder, temporary.name(), O_WRONLY | O_NOFOLLOW | O_CREAT | O_EXCL,
                                S_IRUSR | S_IWUSR);
    } catch (const platform::SystemCallError& error) {
        failWriting(path, error.code());
    }
    const std::string encoded = json::serialize(Json(rules));
    if (encoded.size() > maximumFileBytes) {
        throw CoreError::invalidSelection();
    }
    writeAll(file, encoded, path);
    try {
        platform::synchronize(file.get());
        platform::renameAt(folder.get(), temporary.name(), folder.get(), fileName);
        // Without this the rename may still be lost in a crash, and the old list
        // come back.
        platform::synchronize(folder.get());
    } catch (const platform::SystemCallError& error) {
        failWriting(path, error.code());
    }
    file.reset();
}

bool ExclusionStore::matches(const URL& url, ExclusionScope scope) {
    std::unique_lock lock(m_mutex);
    return matches(url, scope, loadLocked(lock), false);
}

bool ExclusionStore::matches(const URL& url, ExclusionScope scope, const std::vector<ExclusionRule>& rules,
                             bool ancestorsOnly) {
    std::optional<PathSafety::Chain> item;
    // One rule's chain at a time: each is used before the next is read.
    std::optional<PathSafety::Chain> rule;
    return matches(
        scope, rules, ancestorsOnly,
        [&]() -> const PathSafety::Chain& {
            if (!item) {
                item = PathSafety::chain(url, false);
            }
            return *item;
        },
        [&](const URL& path) -> const PathSafety::Chain& {
            return rule.emplace(PathSafety::chain(path, true));
        });
}

bool ExclusionStore::matches(ExclusionScope scope, const std::vector<ExclusionRule>& rules,
                             bool ancestorsOnly, const std::function<const PathSafety::Chain&()>& item,
                             const std::function<const PathSafety::Chain&(const URL&)>& rule) {
    for (const auto& candidate : rules) {
        if (!candidate.isEnabled || (candidate.scope != ExclusionScope::all && candidate.scope != scope)) {
            continue;
        }
        // The item's chain first, as its errors come before any rule's.
        const PathSafety::Chain& itemChain = item();
        const PathSafety::Chain& ruleChain = rule(candidate.url());
        const bool covered = ancestorsOnly ? PathSafety::contains(itemChain, ruleChain)
                                           : PathSafety::overlaps(itemChain, ruleChain);
        if (covered) {
            return true;
        }
    }
    return false;
}

} // namespace sorvel
