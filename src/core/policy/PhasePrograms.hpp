#pragma once

// The installed programs as one phase of an uninstall sees them: the preparation of a
// plan, or its removal. The first candidate that needs the list reads it, and that one
// reading judges every later candidate of the phase, so that a phase reads the list
// once however many items it holds (each reading keeps its own bound), and a phase
// whose candidates never need it (a bundle alone) never reads it. A new phase is a new
// reading: a removal never trusts what its preparation read. A phase runs on one
// thread; the object is not to be shared between threads.

#include <functional>
#include <optional>
#include <stop_token>

#include <core/policy/InstalledProgramsReading.hpp>
#include <core/policy/ProgramClaims.hpp>

namespace sorvel {

class PhasePrograms {
public:
    // Told on the reading thread as the reading begins (true) and as it ends (false),
    // whatever its outcome: what one who waits on the phase is shown meanwhile. It only
    // copies and posts; it never blocks.
    using ReadingHook = std::function<void(bool reading)>;

    // No reader gives no program, and nothing is read or told.
    explicit PhasePrograms(const InstalledProgramsReading* reader, ReadingHook hook = {});

    // The phase's reading, taken at the first call. A stop before or during it throws
    // CancellationError: a reading the stop cut short proves nothing and is not kept.
    const ProgramClaims& claims(const std::stop_token& stopToken);
    bool isRead() const noexcept { return m_claims.has_value(); }

private:
    const InstalledProgramsReading* m_reader;
    ReadingHook m_hook;
    std::optional<ProgramClaims> m_claims;
};

} // namespace sorvel
