/*
 * Stateless decisions over lists of exclusion rules that the caller owns. addChosen and removeRule
 * change the passed vector in place, while finishSave only compares two lists and reports an
 * outcome for the caller to apply. didSeed ties the predicates together: seeds is true only while
 * it is down, canEdit and showsEmptyText only once it is up, so the caller has to raise it when it
 * fills the list.
 */
#include <algorithm>
#include <unordered_set>
#include <utility>

#include <app/presentation/cleanup/ExclusionsPresentation.hpp>
#include <core/policy/FilePolicy.hpp>

namespace sorvel {

std::string_view title(ExclusionScope scope) {
    switch (scope) {
    case ExclusionScope::all:
        return "Все разделы";
    case ExclusionScope::clean:
        return "Очистка";
    case ExclusionScope::projects:
        return "Проекты";
    case ExclusionScope::installers:
        return "Установщики";
    case ExclusionScope::disk:
        return "Диск";
    }
    std::unreachable();
}

namespace ExclusionsPresentation {

bool canEdit(bool didSeed, bool exclusionsReady, bool exclusionsLoading, bool exclusionsSaving) {
    return didSeed && exclusionsReady && !exclusionsLoading && !exclusionsSaving;
}

bool seeds(bool didSeed, bool exclusionsReady) {
    return !didSeed && exclusionsReady;
}

bool showsEmptyText(bool didSeed, std::size_t ruleCount) {
    return didSeed && ruleCount == 0;
}

std::size_t addChosen(std::vector<ExclusionRule>& rules, std::span<const URL> chosen,
                      const std::function<UUID()>& newID) {
    // A rule keeps its URL lexically normalised, without a folder's trailing "/",
    // while a chosen folder may carry one: the paths are what is compared.
    std::unordered_set<std::string> paths;
    for (const ExclusionRule& rule : rules) {
        paths.insert(standardizedPath(rule.url()));
    }
    std::size_t added = 0;
    for (const URL& url : chosen) {
        // insert reports in second whether the path was new, so this one test covers both the
        // existing rules and earlier picks, and newID runs only for a URL that is appended.
        if (paths.insert(standardizedPath(url)).second) {
            rules.emplace_back(newID(), url, ExclusionScope::all, true);
            ++added;
        }
    }
    return added;
}

void removeRule(std::vector<ExclusionRule>& rules, const UUID& id) {
    std::erase_if(rules, [&](const ExclusionRule& rule) { return rule.id() == id; });
}

SaveFinish finishSave(const SaveFinishInputs& inputs) {
    SaveFinish finish;
    if (!inputs.didRequestSave || inputs.saving) {
        return finish;
    }
    finish.ended = true;
    // Tested before either error, so matching lists dismiss the editor even if an error is set.
    // The comparison goes element by element: the same rules in another order do not match.
    if (std::ranges::equal(inputs.stored, inputs.working)) {
        finish.dismiss = true;
        return finish;
    }
    // A null pointer and an empty optional both count as no error. With only a load error, ended
    // is set and saveError stays empty; with neither, the lists still differ, so the general text
    // is used.
    if (inputs.saveError != nullptr && *inputs.saveError) {
        finish.saveError = **inputs.saveError;
    } else if (inputs.loadError == nullptr || !*inputs.loadError) {
        finish.saveError = std::string(texts::saveFailed);
    }
    return finish;
}

std::string enableLabel(const URL& url) {
    return "Исключить " + url.lastPathComponent();
}

std::string removeLabel(const URL& url) {
    return "Удалить исключение " + url.lastPathComponent();
}

} // namespace ExclusionsPresentation

} // namespace sorvel
