#pragma once

// The system's administrator prompt, as the privileged removal needs it: launch it
// with an argument vector, ask whether it has ended, end it. The production prompt
// is pkexec, started through the process-group owner with /dev/null for its input
// and output and exactly one environment variable, PATH. pkexec ends with 126 when
// the administrator dismissed the dialog and 127 when it could not authorise.
//
// Once authorised, pkexec runs as root and terminate() is refused (EPERM); the
// application then ends the helper by shutting its socket down, and pkexec follows.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <system/commands/SpawnedProcessGroup.hpp>

namespace sorvel {

class AdministratorPrompt {
public:
    // One launched prompt. Safe to use from two threads: the preparation polls it
    // while a cancel may terminate it.
    class Running {
    public:
        virtual ~Running() = default;
        // The exit status once it has ended; nothing while it runs.
        virtual std::optional<int> exitStatus() = 0;
        virtual void terminate() noexcept = 0;
    };

    virtual ~AdministratorPrompt() = default;
    // Throws when the prompt cannot be started.
    virtual std::shared_ptr<Running> launch(const std::vector<std::string>& arguments) = 0;
};

class PkexecPrompt final : public AdministratorPrompt {
public:
    static constexpr const char* defaultPath = "/usr/bin/pkexec";

    explicit PkexecPrompt(std::string executablePath = defaultPath)
        : m_executablePath(std::move(executablePath)) {}

    std::shared_ptr<Running> launch(const std::vector<std::string>& arguments) override;

private:
    std::string m_executablePath;
};

} // namespace sorvel
