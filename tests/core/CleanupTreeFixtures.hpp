#pragma once

// Shared pieces of the descriptor-walk tests: a configuration whose Library folder
// lies beside (never above) the trees the tests build, a recipe context made from a
// real folder, and the outcome of a call as a comparable text with the error's kind.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/CoreError.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <platform/Error.hpp>
#include <platform/FileStatus.hpp>

namespace sorvel::test {

// `denoDirectory` stands for DENO_DIR; absent, the Deno folder of the Library caches.
inline CleanupConfiguration treeConfiguration(const std::string& home,
                                              std::int64_t maxEnumerationCount = 250'000,
                                              std::int64_t maxDepth = 64,
                                              std::optional<std::string> denoDirectory = std::nullopt) {
    const URL homeURL = URL::fileURL(home, true);
    return CleanupConfiguration(homeURL, homeURL.appendingPathComponent("Library", true),
                                homeURL.appendingPathComponent("tmp", true), {}, maxEnumerationCount,
                                maxDepth, CleanupConfiguration::Age(0), CleanupConfiguration::Age(0),
                                CleanupConfiguration::Age(0), std::move(denoDirectory));
}

inline CleanupDescriptor::Metadata metadataAt(const std::string& path) {
    return CleanupDescriptor::Metadata::from(platform::statusAt(AT_FDCWD, path));
}

// A tool-cache context for the folder at `root`: its producer keeps the ancestors
// outside the configuration's Library folder untested, so trees in a temporary
// folder qualify.
inline CleanupRecipeContext toolCacheContext(const std::string& root) {
    const auto metadata = metadataAt(root);
    return CleanupRecipeContext{CleanupRecipeContext::Kind::toolCache,
                                URL::fileURL(root, true),
                                "",
                                false,
                                metadata,
                                metadata.device,
                                metadata.mountID,
                                CleanupCacheProducer::npm,
                                CleanupRecipeContext::FreshPolicy::protected_,
                                false,
                                std::nullopt,
                                std::nullopt,
                                false,
                                false,
                                CleanupRecipeContext::HandlePolicy::strict};
}

// "core: <message>", "decision <reason>: <message>", "access <code> <path>",
// "cancelled", "other: <what>", or "" when the call returned.
template <class Body>
std::string outcome(Body&& body) {
    try {
        body();
        return {};
    } catch (const CoreError& error) {
        return std::string("core: ") + error.what();
    } catch (const CleanupDecisionError& error) {
        return "decision " + std::string(rawValue(error.reason())) + ": " + error.message();
    } catch (const CleanupAccessError& error) {
        return "access " + std::to_string(error.code()) + " " + error.url().path();
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
}

} // namespace sorvel::test
