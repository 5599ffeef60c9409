#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <platform/ChangeWatch.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

namespace {

// Local file systems whose every change is made by this kernel, so that its
// notifications see each one.
constexpr std::array<long, 8> notifyingFileSystems{EXT4_SUPER_MAGIC,  XFS_SUPER_MAGIC,  BTRFS_SUPER_MAGIC,
                                                   TMPFS_MAGIC,       RAMFS_MAGIC,      F2FS_SUPER_MAGIC,
                                                   MSDOS_SUPER_MAGIC, EXFAT_SUPER_MAGIC};

// One mask for every watch: the kernel replaces a watch's mask when the same object is
// watched again, so a folder watched for itself and for its names needs both at once.
// The names' events of a folder also report the attributes of any entry in it.
constexpr std::uint32_t objectEvents = IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
constexpr std::uint32_t nameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// What the epoll instance says is ready.
constexpr std::uint32_t eventsReady = 0;
constexpr std::uint32_t mountsChanged = 1;

bool notifiesEveryChange(int fd) noexcept {
    struct statfs record {};
    if (retryOnInterrupt([&] { return ::fstatfs(fd, &record); }) != 0) {
        return false;
    }
    return std::ranges::find(notifyingFileSystems, static_cast<long>(record.f_type)) !=
           notifyingFileSystems.end();
}

} // namespace

std::unique_ptr<ChangeWatch> ChangeWatch::open() noexcept {
    UniqueFd events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!events) {
        return nullptr;
    }
    // Opened once: a poll of it reports each change of the table after the open once.
    UniqueFd mounts(retryOnInterrupt([] { return ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC); }));
    if (!mounts) {
        return nullptr;
    }
    // Both asked through one epoll instance: with nothing ready, a wait on it only
    // looks at its ready list, where the kernel puts either as it queues an event or
    // changes the table.
    UniqueFd ready(::epoll_create1(EPOLL_CLOEXEC));
    if (!ready) {
        return nullptr;
    }
    epoll_event queued{};
    queued.events = EPOLLIN;
    queued.data.u32 = eventsReady;
    epoll_event table{};
    table.events = EPOLLPRI;
    table.data.u32 = mountsChanged;
    if (::epoll_ctl(ready.get(), EPOLL_CTL_ADD, events.get(), &queued) != 0 ||
        ::epoll_ctl(ready.get(), EPOLL_CTL_ADD, mounts.get(), &table) != 0) {
        return nullptr;
    }
    return std::unique_ptr<ChangeWatch>(
        new ChangeWatch(std::move(events), std::move(mounts), std::move(ready)));
}

bool ChangeWatch::watch(int fd, Key key, bool contents) noexcept {
    if (const auto found = m_watched.find(key); found != m_watched.end()) {
        ++found->second.holders;
        return true;
    }
    if (!m_intact || !notifiesEveryChange(fd)) {
        return false;
    }
    // The descriptor's own object, whatever name it has now: inotify takes a path, and
    // the descriptor's entry in /proc leads to the object itself.
    constexpr std::string_view prefix = "/proc/self/fd/";
    std::array<char, 40> path{};
    std::memcpy(path.data(), prefix.data(), prefix.size());
    const auto written = std::to_chars(path.data() + prefix.size(), path.data() + path.size() - 1, fd);
    if (written.ec != std::errc()) {
        return false;
    }
    const std::uint32_t mask = objectEvents | nameEvents | (contents ? IN_MODIFY : 0);
    const int descriptor = ::inotify_add_watch(m_events.get(), path.data(), mask);
    if (descriptor < 0) {
        return false;
    }
    try {
        m_watched.emplace(key, Watched{descriptor, 1, {}});
        m_keys.emplace(descriptor, key);
    } catch (...) {
        m_watched.erase(key);
        ::inotify_rm_watch(m_events.get(), descriptor);
        return false;
    }
    return true;
}

void ChangeWatch::watchName(Key folder, const std::string& name) {
    ++m_watched.at(folder).names[name];
}

void ChangeWatch::release(Key key) noexcept {
    const auto found = m_watched.find(key);
    if (found != m_watched.end() && found->second.holders > 0) {
        --found->second.holders;
        dropIfUnheld(found);
    }
}

void ChangeWatch::releaseName(Key folder, const std::string& name) noexcept {
    const auto found = m_watched.find(folder);
    if (found == m_watched.end()) {
        return;
    }
    const auto named = found->second.names.find(name);
    if (named != found->second.names.end() && --named->second == 0) {
        found->second.names.erase(named);
    }
    dropIfUnheld(found);
}

void ChangeWatch::dropIfUnheld(std::map<Key, Watched>::iterator watched) noexcept {
    if (watched->second.holders > 0 || !watched->second.names.empty()) {
        return;
    }
    // Its IN_IGNORED comes later, for a descriptor no longer known.
    ::inotify_rm_watch(m_events.get(), watched->second.descriptor);
    m_keys.erase(watched->second.descriptor);
    m_watched.erase(watched);
}

bool ChangeWatch::relevant(int descriptor, std::uint32_t mask, std::string_view name) noexcept {
    if ((mask & IN_Q_OVERFLOW) != 0) {
        return true;
    }
    const auto key = m_keys.find(descriptor);
    if (key == m_keys.end()) {
        // A watch given up already.
        return false;
    }
    if ((mask & IN_IGNORED) != 0) {
        // The kernel dropped a watch still held: what it watched is gone.
        m_watched.erase(key->second);
        m_keys.erase(key);
        m_intact = false;
        return true;
    }
    if (name.empty()) {
        // The object itself.
        return true;
    }
    const Watched& watched = m_watched.at(key->second);
    return watched.names.find(name) != watched.names.end();
}

bool ChangeWatch::changed() noexcept {
    std::array<epoll_event, 2> ready{};
    const int readyCount =
        retryOnInterrupt([&] { return ::epoll_wait(m_ready.get(), ready.data(), ready.size(), 0); });
    if (readyCount == 0) {
        return false;
    }
    if (readyCount < 0) {
        return true;
    }
    bool changes = false;
    bool queued = false;
    for (int index = 0; index < readyCount; ++index) {
        const epoll_event& event = ready[static_cast<std::size_t>(index)];
        if (event.data.u32 == mountsChanged) {
            // The mount table's change shows as an error and priority data, once per change.
            changes = true;
        } else if ((event.events & EPOLLIN) != 0) {
            queued = true;
        } else {
            changes = true;
        }
    }
    if (!queued) {
        return changes;
    }
    // Every queued event is read, so that none is left for a later call to miss.
    alignas(inotify_event) std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t count =
            retryOnInterrupt([&] { return ::read(m_events.get(), buffer.data(), buffer.size()); });
        if (count < 0) {
            return changes || errno != EAGAIN;
        }
        if (count == 0) {
            return true;
        }
        for (std::size_t offset = 0; offset + sizeof(inotify_event) <= static_cast<std::size_t>(count);) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + offset, sizeof(event));
            // The name is padded with NUL bytes to its record's length.
            const char* name = buffer.data() + offset + sizeof(inotify_event);
            changes =
                relevant(event.wd, event.mask, std::string_view(name, ::strnlen(name, event.len))) || changes;
            offset += sizeof(inotify_event) + event.len;
        }
    }
}

} // namespace sorvel::platform
