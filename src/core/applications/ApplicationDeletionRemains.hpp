#pragma once

// What the cleanup's stopped deletions left in the uninstaller's related folders (the
// quarantine folders of CleanupDescriptor+Remains.hpp), listed where the uninstaller
// shows what lies there: with the application whose entry was being deleted, where
// the deletion's record names one of its entries, else among the leftovers. They are
// the cleanup's to finish: its removal proves them as its own, which the uninstaller's
// plans have no proof for, so they are listed with their size and kept here. The
// application folders hold none: the cleanup never deletes there (a folder scan keeps
// "Applications" out), and the removal helper's own remains beside a bundle are its
// own to finish.

#include <stop_token>
#include <string_view>

#include <core/model/Models.hpp>
#include <core/policy/FilePolicy.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view remainsLeftToCleanup = "Удаляется очисткой при проверке этой папки";
inline constexpr std::string_view interruptedDeletionsGroup = "Остатки прерванного удаления";
} // namespace texts

// Adds to an application's related files the remains in its related roots whose
// record names its entry there (its identifier with the root's suffix, or its name
// where the root holds entries by name).
void addRelatedRemains(const FilePolicy& policy, RelatedFilesReport& report, const std::stop_token& stop);

// Adds to the leftovers the remains in the related roots that no installed
// application's entry names: to the group of the departed identifier whose entry the
// record names, else to one group of their own, last.
void addLeftoverRemains(const FilePolicy& policy, const ApplicationInventory& inventory,
                        LeftoversReport& report, const std::stop_token& stop);

} // namespace sorvel
