/*
 * Keeps the folders along a proven path open and watched, so that a caller can compare generation
 * numbers instead of reading the path again. watch() goes down a chain from "/", holds its folders
 * through hold() and records their keys and names in a Path, whose destructor gives them back.
 * Paths through the same folder share one Object in m_objects, counted by `holders`. refresh() has
 * to run before generation() is compared with an earlier number.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <core/evaluation/HeldPathWatch.hpp>
#include <core/policy/FileSystemRoot.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

using WatchKey = platform::ChangeWatch::Key;

// Opened to be watched and to open the next folder below, never read.
constexpr int watchedFolderFlags = O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

WatchKey objectKey(const FileIdentity& identity) {
    return WatchKey{identity.device, identity.inode};
}

} // namespace

HeldPathWatch::HeldPathWatch() : m_watch(platform::ChangeWatch::open()) {
}

void HeldPathWatch::refresh() noexcept {
    // While intact() is false each refresh moves the generation on, so no earlier number matches.
    // Without a watch it stays at 0, and watch() hands out no Path.
    if (m_watch && (m_watch->changed() || !m_watch->intact())) {
        ++m_generation;
    }
}

HeldPathWatch::Object* HeldPathWatch::hold(const FileIdentity& identity, int folder, const std::string& name,
                                           std::size_t keepFree) {
    const WatchKey key = objectKey(identity);
    if (const auto found = m_objects.find(key); found != m_objects.end()) {
        // Asked for again at each hold, because release() gives back one watch per hold.
        if (!m_watch->watch(found->second.descriptor.get(), key)) {
            return nullptr;
        }
        ++found->second.holders;
        return &found->second;
    }
    // Limits new objects alone, as a shared one has returned above. With keepFree 6 a new object
    // is admitted at 249 held (249 + 6 = 255) and refused at 250.
    if (m_objects.size() + keepFree >= maximumObjects) {
        return nullptr;
    }
    UniqueFd descriptor;
    try {
        descriptor = folder < 0 ? FileSystemRoot::system().open(O_PATH)
                                : platform::openAt(folder, name, watchedFolderFlags);
        // Watched only as the very object the proof read.
        const platform::FileStatus status = platform::statusOf(descriptor);
        // The name may lead elsewhere since the proof, so device and inode must both match. "/" is
        // opened without O_DIRECTORY, hence the type test.
        if (status.device != identity.device || status.inode != identity.inode || !S_ISDIR(status.mode)) {
            return nullptr;
        }
    } catch (const platform::SystemCallError&) {
        return nullptr;
    }
    if (!m_watch->watch(descriptor.get(), key)) {
        return nullptr;
    }
    // std::map keeps its elements in place, so the returned pointer survives later insertions;
    // watch() relies on this for `folder`.
    Object& object = m_objects[key];
    object.descriptor = std::move(descriptor);
    object.holders = 1;
    return &object;
}

void HeldPathWatch::release(WatchKey key) noexcept {
    m_watch->release(key);
    const auto found = m_objects.find(key);
    if (found != m_objects.end() && --found->second.holders == 0) {
        m_objects.erase(found);
    }
}

std::optional<HeldPathWatch::Path> HeldPathWatch::watch(const std::vector<std::string>& native,
                                                        const PathSafety::Chain& chain,
                                                        const std::optional<std::string>& alias,
                                                        std::size_t keepFree) {
    const std::vector<FileIdentity>& identities = chain.identities;
    // identities[0] is "/" and identities[n] belongs to native[n - 1]. For {"var", "cache", "app"}
    // a complete chain has 4 identities and an incomplete one 1 to 3, which keeps the index of the
    // missing name inside `native`.
    if (!m_watch || identities.empty() || identities.size() > native.size() + 1 ||
        (chain.isComplete && identities.size() != native.size() + 1) ||
        (!chain.isComplete && identities.size() == native.size() + 1)) {
        return std::nullopt;
    }
    Path path(*this);
    // Room for every hold, so that none is taken without being recorded.
    path.m_objects.reserve(identities.size());
    path.m_names.reserve(identities.size() + 1);
    path.m_identities = identities;
    path.m_complete = chain.isComplete;
    const Object* folder = nullptr;
    WatchKey folderKey;
    for (std::size_t level = 0; level < identities.size(); ++level) {
        const FileIdentity& identity = identities[level];
        if (level > 0) {
            // The name that leads on from the folder above.
            m_watch->watchName(folderKey, native[level - 1]);
            path.m_names.emplace_back(folderKey, native[level - 1]);
        }
        if (identity.kind != FileKind::directory) {
            // A last component that is a file: its name is all a chain rests on.
            if (level + 1 != identities.size()) {
                return std::nullopt;
            }
            break;
        }
        const Object* object = hold(identity, level == 0 ? -1 : folder->descriptor.get(),
                                    level == 0 ? std::string() : native[level - 1], keepFree);
        // Returning destroys `path`, whose destructor gives back the holds and names taken so far.
        if (object == nullptr) {
            return std::nullopt;
        }
        folderKey = objectKey(identity);
        path.m_objects.push_back(folderKey);
        folder = object;
        if (level == 0 && alias) {
            m_watch->watchName(folderKey, *alias);
            path.m_names.emplace_back(folderKey, *alias);
        }
    }
    // With identities for "/" and "var" alone, the missing name is native[1], "cache".
    if (!chain.isComplete) {
        // The first missing component, watched for its coming.
        m_watch->watchName(folderKey, native[identities.size() - 1]);
        path.m_names.emplace_back(folderKey, native[identities.size() - 1]);
    }
    return path;
}

// Gives back its own holds first: overwriting the keys would leave their holder counts raised for
// good.
HeldPathWatch::Path& HeldPathWatch::Path::operator=(Path&& other) noexcept {
    if (this != &other) {
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_objects = std::move(other.m_objects);
        m_names = std::move(other.m_names);
        m_identities = std::move(other.m_identities);
        m_complete = other.m_complete;
    }
    return *this;
}

HeldPathWatch::Path::~Path() {
    release();
}

// Does nothing the second time, as m_owner is null by then. The owner is a plain pointer, so a
// HeldPathWatch must outlive its paths.
void HeldPathWatch::Path::release() noexcept {
    if (m_owner == nullptr) {
        return;
    }
    // Names first: each is held in an object of the path.
    for (const auto& [folder, name] : m_names) {
        m_owner->m_watch->releaseName(folder, name);
    }
    for (const WatchKey& key : m_objects) {
        m_owner->release(key);
    }
    m_names.clear();
    m_objects.clear();
    m_owner = nullptr;
}

bool HeldPathWatch::Path::covers(const PathSafety::Chain& chain) const noexcept {
    return m_owner != nullptr && chain.isComplete == m_complete && chain.identities == m_identities;
}

} // namespace sorvel
