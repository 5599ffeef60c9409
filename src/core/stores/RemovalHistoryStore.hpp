#pragma once

// What the uninstaller state needs of the removal history. Both operations may throw;
// the caller shows "Не удалось прочитать историю: " or "Не удалось сохранить историю: "
// followed by the error's description.

#include <vector>

#include <core/model/Models.hpp>

namespace sorvel {

class RemovalHistoryStore {
public:
    virtual ~RemovalHistoryStore() = default;
    virtual std::vector<RemovalResult> load() = 0;
    virtual void append(const RemovalResult& result) = 0;
};

namespace texts {
inline constexpr std::string_view historyLoadFailed = "Не удалось прочитать историю: ";
inline constexpr std::string_view historyAppendFailed = "Не удалось сохранить историю: ";
} // namespace texts

} // namespace sorvel
