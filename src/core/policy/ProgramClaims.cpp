#include <algorithm>

#include <core/model/UnicodeText.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/ProgramClaims.hpp>

namespace sorvel {

namespace {

bool runsFromAny(const InstalledProgram& program, std::span<const URL> bundles) {
    if (!program.programPath) {
        return false;
    }
    const URL path = URL::fileURL(*program.programPath, false);
    return std::ranges::any_of(bundles, [&](const URL& bundle) { return FilePolicy::inside(path, bundle); });
}

} // namespace

void ProgramClaims::indexClaim(Index& index, const std::string& name, std::size_t program) {
    if (name.empty() || !unicode::isValidUTF8(name)) {
        return;
    }
    const auto [claimants, added] = index.try_emplace(unicode::composedCaseFolded(name), program);
    std::vector<std::size_t>& others = claimants->second.others;
    if (!added && (others.empty() ? claimants->second.first : others.back()) != program) {
        others.push_back(program);
    }
}

ProgramClaims::ProgramClaims(InstalledPrograms programs) : m_programs(std::move(programs)) {
    // Grown once: a large desktop's entries claim millions of names.
    std::size_t names = 0;
    for (const InstalledProgram& program : m_programs.programs) {
        names += program.names.size();
    }
    m_byName.reserve(names);
    for (std::size_t index = 0; index < m_programs.programs.size(); ++index) {
        const InstalledProgram& program = m_programs.programs[index];
        for (const std::string& name : program.names) {
            indexClaim(m_byName, name, index);
        }
        for (const std::string& identifier : program.identifiers) {
            indexClaim(m_byIdentifier, identifier, index);
        }
        for (const std::string& name : program.unreadNames) {
            indexClaim(m_byUnreadName, name, index);
        }
        if (program.readInPart && !m_firstReadInPart) {
            m_firstReadInPart = index;
        }
    }
}

ProgramClaims ProgramClaims::read(const InstalledProgramsReading* reader, const std::stop_token& stopToken) {
    if (reader == nullptr) {
        return {};
    }
    return ProgramClaims(reader->installedPrograms(stopToken));
}

const InstalledProgram* ProgramClaims::otherClaimant(std::string_view name, By by,
                                                     std::span<const URL> ownBundles) const {
    if (!unicode::isValidUTF8(name)) {
        return nullptr;
    }
    const auto& index = by == By::identifier ? m_byIdentifier : m_byName;
    const auto found = index.find(unicode::composedCaseFolded(name));
    if (found == index.end()) {
        return nullptr;
    }
    if (!runsFromAny(m_programs.programs[found->second.first], ownBundles)) {
        return &m_programs.programs[found->second.first];
    }
    for (const std::size_t program : found->second.others) {
        if (!runsFromAny(m_programs.programs[program], ownBundles)) {
            return &m_programs.programs[program];
        }
    }
    return nullptr;
}

std::optional<std::string> ProgramClaims::incompleteFor(std::string_view name) const {
    if (!isComplete()) {
        return std::string(texts::installedProgramsIncomplete);
    }
    if (!m_byUnreadName.empty() && unicode::isValidUTF8(name)) {
        const auto found = m_byUnreadName.find(unicode::composedCaseFolded(name));
        if (found != m_byUnreadName.end()) {
            return unreadEntryReason(m_programs.programs[found->second.first]);
        }
    }
    if (m_firstReadInPart) {
        return unreadEntryReason(m_programs.programs[*m_firstReadInPart]);
    }
    return std::nullopt;
}

std::string anotherProgramReason(const InstalledProgram& program) {
    std::string reason(texts::mayBelongToAnotherProgram);
    if (program.source.empty()) {
        return reason + program.title;
    }
    // A desktop entry without a Name is known by its file alone.
    if (program.source == program.title || program.source == desktopEntrySource(program.title)) {
        return reason + program.source;
    }
    return reason + program.title + " (" + program.source + ")";
}

std::string unreadEntryReason(const InstalledProgram& program) {
    return std::string(texts::installedProgramsIncomplete) + ": " + program.source +
           std::string(texts::entryNotReadWhole);
}

} // namespace sorvel
