#pragma once

// The rules of the exclusions editor's working copy: when it may be edited and
// seeded, how chosen files and folders join it, and how a save the editor asked
// for ends (closed when the stored rules equal the working copy, else the save's
// own failure text). The editor keeps the working copy; nothing here is cached.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/URL.hpp>
#include <core/model/UUID.hpp>
#include <core/stores/ExclusionRule.hpp>

namespace sorvel {

// The scope's title in the editor's picker, offered in EnumCases<ExclusionScope> order.
std::string_view title(ExclusionScope scope);

namespace ExclusionsPresentation {

// The add button, the rule list and "Сохранить": seeded from rules read in full,
// with no read or save under way.
bool canEdit(bool didSeed, bool exclusionsReady, bool exclusionsLoading, bool exclusionsSaving);
// Whether the working copy takes the workspace's rules now: once, the first time
// they are ready.
bool seeds(bool didSeed, bool exclusionsReady);
// "Исключения не добавлены" under an empty, seeded working copy.
bool showsEmptyText(bool didSeed, std::size_t ruleCount);

// Appends, in the order chosen, one enabled rule of scope `all` for each chosen
// URL whose path, standardized, is that of no rule of the working copy; the rules
// appended for earlier URLs of the same choice count too. A folder's trailing "/"
// does not make it another path. Returns how many were appended.
std::size_t addChosen(std::vector<ExclusionRule>& rules, std::span<const URL> chosen,
                      const std::function<UUID()>& newID = UUID::random);
// Drops every rule with that id.
void removeRule(std::vector<ExclusionRule>& rules, const UUID& id);

// Where the workspace stands when its saving flag changes while the editor shows.
struct SaveFinishInputs {
    bool didRequestSave = false; // a save started here and its end is awaited
    bool saving = false;         // the flag's new value
    std::span<const ExclusionRule> stored;
    std::span<const ExclusionRule> working;
    // The save's own failure (the store refused), none at its start and on success:
    // never the window's message, which any other operation may have set since.
    const std::optional<std::string>* saveError = nullptr;
    // A read of the rules after the save failed: the editor shows it with its
    // retry button, not as a failed save.
    const std::optional<std::string>* loadError = nullptr;
};

struct SaveFinish {
    bool ended = false;   // didRequestSave becomes false
    bool dismiss = false; // the stored rules equal the working copy
    std::optional<std::string> saveError; // the editor's new text while it stays open
};

// Nothing ends while no save of the editor's is awaited or the save still runs.
SaveFinish finishSave(const SaveFinishInputs& inputs);

// The rule card's check box and remove button to a screen reader.
std::string enableLabel(const URL& url);
std::string removeLabel(const URL& url);

namespace texts {
inline constexpr std::string_view title = "Исключения";
inline constexpr std::string_view subtitle = "Исключённые файлы и папки защищены от удаления в выбранных разделах.";
inline constexpr std::string_view loading = "Загружаем сохранённые исключения…";
inline constexpr std::string_view retryLoad = "Повторить загрузку";
inline constexpr std::string_view listHeading = "Файлы и папки";
inline constexpr std::string_view add = "Добавить…";
inline constexpr std::string_view empty = "Исключения не добавлены";
inline constexpr std::string_view scopeLabel = "Область";
inline constexpr std::string_view removeSymbol = "minus.circle";
inline constexpr std::string_view note = "Защитные проверки действуют независимо от исключений. Изменение области "
                                         "не отключает защиту личных, системных и используемых файлов.";
inline constexpr std::string_view cancel = "Отмена";
inline constexpr std::string_view save = "Сохранить";
inline constexpr std::string_view saveFailed =
    "Не удалось сохранить исключения. Ваши изменения остаются в этом окне.";
} // namespace texts

} // namespace ExclusionsPresentation

} // namespace sorvel
