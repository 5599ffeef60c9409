#pragma once

// What the exclusions editor reads of the rules and asks of them: the rules as
// last read, the flags of their read and save, the failure texts of each, and the
// two requests. The workspace view model provides it; the editor is told of every
// change through ExclusionsEditor::sourceChanged().

#include <optional>
#include <string>
#include <vector>

#include <core/stores/ExclusionRule.hpp>

namespace sorvel {

class ExclusionRulesSource {
public:
    virtual ~ExclusionRulesSource() = default;

    virtual const std::vector<ExclusionRule>& exclusions() const = 0;
    virtual bool exclusionsReady() const = 0;
    virtual bool exclusionsLoading() const = 0;
    virtual bool exclusionsSaving() const = 0;
    // The last read's failure; none after a good read and while a read runs.
    virtual const std::optional<std::string>& exclusionsLoadError() const = 0;
    // The save's own failure; none at its start and after a good save.
    virtual const std::optional<std::string>& exclusionsSaveError() const = 0;

    virtual void saveExclusions(std::vector<ExclusionRule> rules) = 0;
    virtual void reloadExclusions() = 0;
};

} // namespace sorvel
