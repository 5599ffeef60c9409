#pragma once

// The operations that read folders rather than single objects: listing an open
// folder under limits, opening a folder as the root of an enumeration, and proving
// that a cache folder is still a bare repository.
//
// Names stay the raw bytes the folder holds, so that a name used again in fstatat,
// openat or unlinkat names the same entry; composed and decomposed spellings of one
// name are two entries and both are listed. The composed (NFC) form serves only as
// the sort key. A caller that turns a name into a candidate or a report refuses a
// name that is not UTF-8 first (requireUTF8Path).
//
// Failed system calls go through the errno mapping; budget refusals, context
// refusals and cancellation pass through unchanged. Nothing here changes the file
// system.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

class CleanupConfiguration;
class CleanupTraversalBudget;
struct CleanupRecipeContext;

namespace texts {
inline constexpr std::string_view traversalLimitExceeded = "Превышен лимит обхода";
} // namespace texts

namespace CleanupDescriptor {

// Called once per entry while a folder is listed; a failure ends the listing.
using Heartbeat = std::function<void()>;

// The entry names of the open folder (left open and in place), without "." and "..",
// in listing order. More than `limit` names fail with CleanupDecisionError
// (enumerationLimit, "Превышен лимит обхода"); a read that fails part-way fails with
// "Папка прочитана не полностью" (or CleanupAccessError for EACCES and EPERM). `url`
// names the folder in errors and progress only. With a budget, every entry is
// reported and charged at depth 0.
std::vector<std::string> names(int directoryFd, std::int64_t limit, const URL& url,
                               CleanupTraversalBudget* budget, const Heartbeat& heartbeat,
                               std::stop_token stop = {});

// Listing order: ascending by the code points of the NFC form, then by the raw bytes,
// so that the order is total and two spellings of one name keep a fixed order. A
// name that is not UTF-8 sorts by its bytes.
bool listingOrder(std::string_view left, std::string_view right);

// Refuses, with CoreError::unsafe("Имя файла не является текстом UTF-8"), a URL whose
// path is not valid UTF-8: such a name cannot be shown to the user as it is.
void requireUTF8Path(const URL& url);

// The listing of a folder the user chose or a recipe names by path; a sensitive
// component on the path fails with "Файл изменился или не прошёл безопасную проверку".
std::vector<std::string> manualRoot(const URL& url, const CleanupConfiguration& configuration,
                                    CleanupTraversalBudget* budget, std::stop_token stop = {});

// Called with the root's URL once its entry has been read by name and has passed its
// tests, right before the folder is opened: the one moment between the two readings
// of a root that must agree. The hook may fail; its failure ends the listing.
using RootBoundary = std::function<void(const URL&)>;

// manualRoot, running `beforeOpen` at that moment.
std::vector<std::string> manualRoot(const URL& url, const CleanupConfiguration& configuration,
                                    CleanupTraversalBudget* budget, const RootBoundary& beforeOpen,
                                    std::stop_token stop = {});

// manualRoot of a folder held open, with the folder above it, since it was proven
// (PathSafety::HeldChain): the entry is read by name in the held parent, and the
// listing reads the held folder itself, which must be what the name shows, else
// "Папка изменилась перед чтением".
std::vector<std::string> manualRoot(const URL& url, int heldParentFd, int heldFd,
                                    const CleanupConfiguration& configuration, CleanupTraversalBudget* budget,
                                    std::stop_token stop = {});

// The listing of a folder in which browser profiles are searched: a discovery scope
// or a known browser's folder, else "Неизвестная область обнаружения браузера".
std::vector<std::string> browserDiscoveryRoot(const URL& url, const CleanupConfiguration& configuration,
                                              CleanupTraversalBudget* budget, std::stop_token stop = {});

// The listing of the root of a recipe context of kind browserCache, derivedData or
// xcodeCache, after the context's recipe and sibling checks.
std::vector<std::string> contextEnumerationRoot(const URL& url, const CleanupRecipeContext& context,
                                                const CleanupConfiguration& configuration,
                                                CleanupTraversalBudget* budget, std::stop_token stop = {});

// For a context that requires a bare repository: `physicalRoot` is still the bare
// repository the context was made for (no working copy, its four markers in place and
// safe). `logicalSelection` is the selected item as it was scanned, `physicalSelection`
// where it is now (they differ once the quarantine deletion has moved it). Returns at
// once for any other context. Used by the tree snapshot. `markerRead`, when set, is
// called with each marker's URL once the marker has been read: a test's way into the
// moment between those reads and the closing read of the root.
void validateProvenance(const CleanupRecipeContext& context, const URL& physicalRoot,
                        const URL& logicalSelection, const URL& physicalSelection,
                        const std::function<void(const URL&)>& markerRead = {});

} // namespace CleanupDescriptor

} // namespace sorvel
