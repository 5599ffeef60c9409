#pragma once

// One reading of the installed programs, looked up by the names they claim. Names are
// compared without case, through the one folding helper (~/.config/Code is claimed by
// code.desktop, ~/.config/Signal by "Name=Signal"); a name that is no valid UTF-8
// claims nothing and is claimed by nothing. A program's file names claim by their
// parts too (fileNameParts), each looked up as a view of the folded file name, so
// that the runs of a long name cost no copies.

#include <cstddef>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <core/model/URL.hpp>
#include <core/policy/InstalledProgramsReading.hpp>

namespace sorvel {

class ProgramClaims {
public:
    enum class By { anyName, identifier };

    // No program at all: nothing is claimed and the list is complete.
    ProgramClaims() = default;
    explicit ProgramClaims(InstalledPrograms programs);
    // The index of parts views the folded names it holds: moved, never copied.
    ProgramClaims(const ProgramClaims&) = delete;
    ProgramClaims& operator=(const ProgramClaims&) = delete;
    ProgramClaims(ProgramClaims&&) = default;
    ProgramClaims& operator=(ProgramClaims&&) = default;
    // The reader's list now; no reader gives no program.
    static ProgramClaims read(const InstalledProgramsReading* reader, const std::stop_token& stopToken);

    // The first program in the list's order that claims `name` (by any of its names or
    // the parts of its file names, or by an identifier only) and runs from none of
    // `ownBundles`: a desktop entry that starts the bundle itself is no other program.
    // None when no such program exists.
    const InstalledProgram* otherClaimant(std::string_view name, By by,
                                          std::span<const URL> ownBundles) const;

    // Why the list cannot tell whether a program claims `name` by any of its names: it
    // was not read whole (texts::installedProgramsIncomplete), a desktop entry that was
    // not read whole may claim it by its file id, or an entry cut by the read bound may
    // claim it by what lies past the cut (unreadEntryReason, the entry of the name's
    // file id first). None when it can tell.
    std::optional<std::string> incompleteFor(std::string_view name) const;

    bool isComplete() const noexcept { return m_programs.isComplete; }
    const std::vector<ScanWarning>& warnings() const noexcept { return m_programs.warnings; }

private:
    // The programs that claim one name, by their indices in list order: most names have
    // one alone, which needs no list of its own.
    struct Claimants {
        explicit Claimants(std::size_t program) : first(program) {}
        std::size_t first;
        std::vector<std::size_t> others;
    };
    // Folded name to the programs claiming it.
    using Index = std::unordered_map<std::string, Claimants>;
    // A part of a folded file name (m_foldedFileNames) to the programs claiming it.
    using PartIndex = std::unordered_map<std::string_view, Claimants>;

    static void indexClaim(Index& index, const std::string& name, std::size_t program);
    template <class Map>
    static void addClaimant(Map& index, typename Map::key_type key, std::size_t program);
    std::optional<std::size_t> firstOther(const Claimants& claimants, std::span<const URL> ownBundles) const;

    InstalledPrograms m_programs;
    Index m_byName;
    // Filled once, to its reserved size: the parts' views stay valid, and a move keeps
    // its storage.
    std::vector<std::string> m_foldedFileNames;
    PartIndex m_byFileNamePart;
    Index m_byIdentifier;
    Index m_byUnreadName;
    // The first entry in list order that was cut by the read bound.
    std::optional<std::size_t> m_firstReadInPart;
};

// "Может принадлежать другой программе: <title> (<source>)": "Signal
// (signal-desktop.desktop)", "org.signal.Signal (Flatpak)", "slack (~/.local/bin/slack)";
// the source alone where it holds the title ("org.example.Tool.desktop"), the title
// alone where the source is unknown.
std::string anotherProgramReason(const InstalledProgram& program);

// "Список установленных программ неполный: <source> не прочитан целиком":
// "…: signal-desktop.desktop не прочитан целиком".
std::string unreadEntryReason(const InstalledProgram& program);

} // namespace sorvel
