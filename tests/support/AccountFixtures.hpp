#pragma once

// Account databases for the tests of "may another user write here".
//
// SharedTestGroup keeps the machine's database and adds one group of the test's own,
// sharedGroupID ("sorvelshared"), that root shares with a user of the test's own: a
// fixture given that group and group write is shared, whatever the machine's groups,
// while a fixture of root's own group stays as the machine judges it (root's group
// holds nobody else on a usual machine, so group write there is root's alone).
//
// ListedAccounts answers with the records a test gives it and counts its reads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <platform/AccountTable.hpp>
#include <platform/OtherWriters.hpp>

namespace sorvel::test {

inline constexpr std::uint32_t sharedGroupID = 4250;
inline constexpr const char* sharedGroupName = "sorvelshared";
inline constexpr std::uint32_t groupPeerID = 4251;
// The reason a refusal gives for a fixture of that group.
inline constexpr const char* sharedGroupReason = "Группа sorvelshared общая с другими пользователями";

class ListedAccounts final : public platform::AccountDatabase {
public:
    explicit ListedAccounts(platform::AccountRecords records) : m_records(std::move(records)) {}

    platform::AccountRecords read() const override {
        ++m_reads;
        const std::lock_guard lock(m_mutex);
        return m_records;
    }

    void replace(platform::AccountRecords records) {
        const std::lock_guard lock(m_mutex);
        m_records = std::move(records);
    }

    int reads() const noexcept { return m_reads; }

private:
    mutable std::atomic<int> m_reads = 0;
    mutable std::mutex m_mutex;
    platform::AccountRecords m_records;
};

// The machine's records with the shared group and its peer added.
platform::AccountRecords machineRecordsWithSharedGroup();

// While it lives, the judgement reads the machine's database with the shared group.
class SharedTestGroup {
public:
    SharedTestGroup();

private:
    platform::AccountDatabaseOverride m_override;
};

// Gives `path` (a link itself, never followed) the shared group; empty, or why not.
std::string giveSharedGroup(const std::string& path);

// A POSIX access list, as the kernel keeps it in system.posix_acl_access, that lets
// the named `user` write (its mask rw).
std::string accessListOfAUser(std::uint32_t user);

// Sets that list on `path`; empty, or why the file system refused it.
std::string giveAccessListOfAUser(const std::string& path, std::uint32_t user);

} // namespace sorvel::test
