#include <mutex>
#include <utility>

#include <sys/stat.h>

#include <platform/OtherWriters.hpp>

namespace sorvel::platform {

namespace {

thread_local AccountTableScope* innermostScope = nullptr;

std::mutex& databaseMutex() {
    static std::mutex mutex;
    return mutex;
}

// guarded by databaseMutex(); empty for the system's
std::shared_ptr<const AccountDatabase>& replacedDatabase() {
    static std::shared_ptr<const AccountDatabase> database;
    return database;
}

std::shared_ptr<const AccountDatabase> database() {
    const std::lock_guard lock(databaseMutex());
    const std::shared_ptr<const AccountDatabase>& replaced = replacedDatabase();
    return replaced ? replaced : systemAccountDatabase();
}

AccountTable readTable() {
    return AccountTable(database()->read());
}

OtherWriters groupWriters(const AccountTable& table, std::uint32_t owner, std::uint32_t gid) {
    switch (table.reach(gid, owner)) {
    case AccountTable::Reach::ownerOnly:
        return {};
    case AccountTable::Reach::others:
        return {OtherWriters::Kind::groupMembers, table.shownName(gid)};
    case AccountTable::Reach::unknown:
        return {OtherWriters::Kind::unprovenGroup, table.shownName(gid)};
    }
    std::unreachable();
}

} // namespace

OtherWriters otherWriters(std::uint32_t mode, std::uint32_t owner, std::uint32_t gid, bool extendedACL) {
    if ((mode & S_IWOTH) != 0) {
        return {OtherWriters::Kind::everyone, {}};
    }
    if ((mode & S_IWGRP) == 0) {
        return {};
    }
    if (extendedACL) {
        return {OtherWriters::Kind::accessList, {}};
    }
    if (innermostScope != nullptr) {
        return groupWriters(innermostScope->table(), owner, gid);
    }
    return groupWriters(readTable(), owner, gid);
}

OtherWriters otherWriters(const FileStatus& status) {
    return otherWriters(status.mode, status.uid, status.gid, status.extendedACL);
}

std::optional<std::string> groupWriteReason(const OtherWriters& writers) {
    switch (writers.kind) {
    case OtherWriters::Kind::none:
    case OtherWriters::Kind::everyone:
        return std::nullopt;
    case OtherWriters::Kind::groupMembers:
        return "Группа " + writers.group + " общая с другими пользователями";
    case OtherWriters::Kind::unprovenGroup:
        return "Не удалось проверить, что группа " + writers.group + " не общая с другими пользователями";
    case OtherWriters::Kind::accessList:
        return std::string("Список управления доступом (ACL) разрешает изменять объект другим пользователям");
    }
    std::unreachable();
}

AccountTableScope::AccountTableScope() noexcept : m_outer(std::exchange(innermostScope, this)) {
}

AccountTableScope::~AccountTableScope() {
    innermostScope = m_outer;
}

const AccountTable& AccountTableScope::table() {
    if (!m_table) {
        m_table.emplace(readTable());
    }
    return *m_table;
}

AccountDatabaseOverride::AccountDatabaseOverride(std::shared_ptr<const AccountDatabase> database) {
    const std::lock_guard lock(databaseMutex());
    m_previous = std::exchange(replacedDatabase(), std::move(database));
}

AccountDatabaseOverride::~AccountDatabaseOverride() {
    const std::lock_guard lock(databaseMutex());
    replacedDatabase() = std::move(m_previous);
}

} // namespace sorvel::platform
