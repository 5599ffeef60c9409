/*
 * Turns one list of installed programs into hash indexes from folded name to list position, and
 * answers from them which other program claims a name and whether the list is good enough to tell.
 * The constructor does all the indexing, and the lookups only read. Both sides fold names with the
 * same helper, so a key and a query meet only if both are valid UTF-8. Programs are indexed in
 * list order, which is what lets the lookups treat the lowest position as the first claimant.
 */
#include <algorithm>

#include <core/model/UnicodeText.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/ProgramClaims.hpp>

namespace sorvel {

namespace {

// A program without a known path counts as running from elsewhere, so it stays a claimant even
// when the bundle is its own: in doubt the name is taken to be another program's.
bool runsFromAny(const InstalledProgram& program, std::span<const URL> bundles) {
    if (!program.programPath) {
        return false;
    }
    const URL path = URL::fileURL(*program.programPath, false);
    return std::ranges::any_of(bundles, [&](const URL& bundle) { return FilePolicy::inside(path, bundle); });
}

} // namespace

// Relies on programs being indexed in ascending order, so that a repeat of the same program can
// only be the last one recorded.
template <class Map>
void ProgramClaims::addClaimant(Map& index, typename Map::key_type key, std::size_t program) {
    // On a key already present, try_emplace leaves the stored entry alone and `added` is false.
    const auto [claimants, added] = index.try_emplace(std::move(key), program);
    std::vector<std::size_t>& others = claimants->second.others;
    // Compares with the last claimant recorded, which is `first` while `others` is empty. Program
    // 3 giving a name twice leaves first = 3 and no list; program 5 giving it twice then leaves
    // others = {5}.
    if (!added && (others.empty() ? claimants->second.first : others.back()) != program) {
        others.push_back(program);
    }
}

void ProgramClaims::indexClaim(Index& index, const std::string& name, std::size_t program) {
    if (name.empty() || !unicode::isValidUTF8(name)) {
        return;
    }
    addClaimant(index, unicode::composedCaseFolded(name), program);
}

ProgramClaims::ProgramClaims(InstalledPrograms programs) : m_programs(std::move(programs)) {
    // Grown once: a large desktop's entries claim millions of names.
    std::size_t names = 0;
    std::size_t fileNames = 0;
    for (const InstalledProgram& program : m_programs.programs) {
        names += program.names.size();
        fileNames += program.fileNames.size();
    }
    // Counts repeated names too, so this is an upper bound and the map does not rehash while it is
    // filled.
    m_byName.reserve(names);
    // Must cover every file name: growing the vector would move its strings, and a short string
    // keeps its characters inside the object, so the views used as keys would dangle. Names
    // skipped below only leave room unused.
    m_foldedFileNames.reserve(fileNames);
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
        for (const std::string& name : program.fileNames) {
            if (name.empty() || !unicode::isValidUTF8(name)) {
                continue;
            }
            // Folding leaves the separators where they stand, and nothing composes with
            // one: the folded name's parts are the folded parts.
            const std::string& folded = m_foldedFileNames.emplace_back(unicode::composedCaseFolded(name));
            for (const std::string_view part : fileNameParts(folded)) {
                addClaimant(m_byFileNamePart, part, index);
            }
        }
        if (program.readInPart && !m_firstReadInPart) {
            m_firstReadInPart = index;
        }
    }
}

// Nothing is caught here: what the reader throws, a cancellation included, reaches the caller and
// no claims object is made.
ProgramClaims ProgramClaims::read(const InstalledProgramsReading* reader, const std::stop_token& stopToken) {
    if (reader == nullptr) {
        return {};
    }
    return ProgramClaims(reader->installedPrograms(stopToken));
}

// The result points into this object's list, so it must not be used once that list is gone.
const InstalledProgram* ProgramClaims::otherClaimant(std::string_view name, By by,
                                                     std::span<const URL> ownBundles) const {
    if (!unicode::isValidUTF8(name)) {
        return nullptr;
    }
    const std::string folded = unicode::composedCaseFolded(name);
    const auto& index = by == By::identifier ? m_byIdentifier : m_byName;
    std::optional<std::size_t> first;
    if (const auto found = index.find(folded); found != index.end()) {
        first = firstOther(found->second, ownBundles);
    }
    if (by == By::anyName) {
        if (const auto part = m_byFileNamePart.find(folded); part != m_byFileNamePart.end()) {
            const std::optional<std::size_t> byPart = firstOther(part->second, ownBundles);
            // Each index gives its own earliest claimant, and the lower position wins: 7 by name
            // and 4 by a file name's part gives program 4.
            if (byPart && (!first || *byPart < *first)) {
                first = byPart;
            }
        }
    }
    return first ? &m_programs.programs[*first] : nullptr;
}

// `others` is ascending and starts after `first`, so the first program that passes is the earliest
// one in the list.
std::optional<std::size_t> ProgramClaims::firstOther(const Claimants& claimants,
                                                     std::span<const URL> ownBundles) const {
    if (!runsFromAny(m_programs.programs[claimants.first], ownBundles)) {
        return claimants.first;
    }
    for (const std::size_t program : claimants.others) {
        if (!runsFromAny(m_programs.programs[program], ownBundles)) {
            return program;
        }
    }
    return std::nullopt;
}

// Goes from the widest doubt to the narrowest known cause, then to the general one. Once some
// entry was cut, even a name found in no index gets a reason, because the lost part might have
// held it.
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
    // Tested first, since the last form would otherwise end in empty brackets.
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
