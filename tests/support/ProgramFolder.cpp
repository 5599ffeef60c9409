#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <support/ExecReport.hpp>
#include <support/ProgramFolder.hpp>
#include <support/TemporaryRoot.hpp>

namespace sorvel::test {

// Named for the file: the temporary root's source has helpers of these names, and a
// batch compiles the two together.
namespace program_folder {

// Runs `program` without arguments; why it did not start, or did not end with 0
// (empty when it did).
std::string runRefusal(const std::string& program) {
    std::optional<ExecReport> report;
    try {
        report.emplace();
    } catch (const std::exception& error) {
        return error.what();
    }
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child < 0) {
        return std::string("fork: ") + std::strerror(errno);
    }
    if (child == 0) {
        ::execv(program.c_str(), arguments);
        report->failed();
    }
    const std::string failure = report->failure();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!failure.empty()) {
        return "execv: " + failure;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "a copy of /bin/true did not end with 0";
    }
    return {};
}

// Why a program in the folder `real` (a real path) cannot run: its mount says noexec,
// or a copy of /bin/true in a folder of its own there does not run.
std::string execRefusal(const std::string& real) {
    struct statvfs status {};
    if (::statvfs(real.c_str(), &status) != 0) {
        return real + " cannot be looked at: " + std::strerror(errno);
    }
    if ((status.f_flag & ST_NOEXEC) != 0) {
        return real + " lies on a file system mounted noexec";
    }
    std::string pattern = real + "/sorvel-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        return real + " refuses a new folder: " + std::strerror(errno);
    }
    const std::string probe = std::string(buffer.data()) + "/true";
    std::error_code error;
    const std::filesystem::path source = std::filesystem::canonical("/bin/true", error);
    if (!error) {
        std::filesystem::copy_file(source, probe, error);
    }
    std::string refusal;
    if (error) {
        refusal = "/bin/true could not be copied into " + real + ": " + error.message();
    } else if (::chmod(probe.c_str(), 0755) != 0) {
        refusal = real + " refuses a program's mode: " + std::strerror(errno);
    } else if (const std::string run = runRefusal(probe); !run.empty()) {
        refusal = real + " runs no program: " + run;
    }
    ::unlink(probe.c_str());
    ::rmdir(buffer.data());
    return refusal;
}

// The roots tried, in order.
std::vector<std::string> candidates() {
    std::vector<std::string> roots{temporaryRoot().path};
#ifdef SORVEL_TEST_BUILD_FOLDER
    roots.emplace_back(SORVEL_TEST_BUILD_FOLDER);
#endif
    for (const char* shared : {"/var/tmp", "/dev/shm", "/tmp"}) {
        roots.emplace_back(shared);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        roots.emplace_back(home);
    }
    return roots;
}

// Why other users cannot reach a folder made below `root` (empty when they can). An
// ordinary user's tests become no other user: their own folder is enough.
std::string reachRefusal(const std::string& root) {
    if (::geteuid() != 0) {
        return {};
    }
    if (root == temporaryRoot().path) {
        return temporaryRoot().closedToOthers.empty() ? std::string()
                                                      : "the temporary root " + root + " is closed to others";
    }
    return sharedRootRefusal(root);
}

ProgramRoot chooseRoot(ProgramFolder::Reach reach) {
    std::vector<std::string> tried;
    std::string reasons;
    for (const std::string& candidate : candidates()) {
        const std::optional<std::string> real = realPath(candidate);
        if (real && std::ranges::find(tried, *real) != tried.end()) {
            continue;
        }
        std::string refusal;
        if (!real) {
            refusal = candidate + " is no folder";
        } else {
            tried.push_back(*real);
            refusal = reach == ProgramFolder::Reach::others ? reachRefusal(candidate) : std::string();
            if (refusal.empty()) {
                refusal = execRefusal(*real);
            }
            if (refusal.empty()) {
                return {*real, {}};
            }
        }
        reasons += (reasons.empty() ? "" : "; ") + refusal;
    }
    return {temporaryRoot().path,
            "no folder where the test's programs may run" +
                std::string(reach == ProgramFolder::Reach::others ? " for other users" : "") + ": " +
                reasons};
}

} // namespace program_folder

ProgramFolder::ProgramFolder(Reach reach)
    : TemporaryFolder(programRoot(reach).path), m_refusal(programRoot(reach).refusal) {
}

const ProgramRoot& programRoot(ProgramFolder::Reach reach) {
    if (reach == ProgramFolder::Reach::others) {
        static const ProgramRoot root = program_folder::chooseRoot(ProgramFolder::Reach::others);
        return root;
    }
    static const ProgramRoot root = program_folder::chooseRoot(ProgramFolder::Reach::owner);
    return root;
}

std::string programsRefusedIn(const std::string& folder) {
    const std::optional<std::string> real = realPath(folder);
    return real ? program_folder::execRefusal(*real) : folder + " is no folder";
}

} // namespace sorvel::test
