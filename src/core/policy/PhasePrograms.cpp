/*
 * Builds one set of program claims on first demand and hands out the same stored object
 * afterwards. The hook brackets the actual read only, so stored claims and a null reader never
 * trigger it.
 */
#include <utility>

#include <core/policy/PhasePrograms.hpp>
#include <platform/Error.hpp>

namespace sorvel {

namespace {

// Tells the end of the reading however it ends.
class ReadingTold {
public:
    explicit ReadingTold(const PhasePrograms::ReadingHook& hook) : m_hook(hook) {
        if (m_hook) {
            m_hook(true);
        }
    }
    // Runs during unwinding too, so the hook must not throw on false: an exception leaving a
    // destructor ends the process.
    ~ReadingTold() {
        if (m_hook) {
            m_hook(false);
        }
    }
    ReadingTold(const ReadingTold&) = delete;
    ReadingTold& operator=(const ReadingTold&) = delete;

private:
    const PhasePrograms::ReadingHook& m_hook;
};

} // namespace

PhasePrograms::PhasePrograms(const InstalledProgramsReading* reader, ReadingHook hook)
    : m_reader(reader), m_hook(std::move(hook)) {
}

const ProgramClaims& PhasePrograms::claims(const std::stop_token& stopToken) {
    if (m_claims) {
        return *m_claims;
    }
    if (stopToken.stop_requested()) {
        throw CancellationError();
    }
    if (m_reader == nullptr) {
        return m_claims.emplace();
    }
    ProgramClaims read;
    {
        const ReadingTold told(m_hook);
        read = ProgramClaims(m_reader->installedPrograms(stopToken));
    }
    // A stop during the read discards the result; nothing is stored, and a later call reads again.
    if (stopToken.stop_requested()) {
        throw CancellationError();
    }
    return m_claims.emplace(std::move(read));
}

} // namespace sorvel
