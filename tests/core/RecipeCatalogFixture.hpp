#pragma once

// A home folder for the catalog tests, inside a test folder: Library caches and logs,
// developer folders, browser profiles, the tool folders of the home and agent
// worktrees. The configuration's home, Library and temporary folders all lie inside
// it, so no catalog call ever reads the real home. Targets are rendered as one line
// of text each, relative to the home, so that a whole root can be compared with a
// golden table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <core/LinuxHomeConfiguration.hpp>
#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::test {

// Distinct ages, each above its floor, so that a table shows which one a rule took.
inline constexpr double cacheAge = 3'456'000;   // 40 days
inline constexpr double temporaryAge = 691'200; // 8 days
inline constexpr double logAge = 777'600;       // 9 days
inline constexpr double failureAge = 2'592'000; // 30 days

inline CleanupConfiguration catalogConfiguration(const std::string& home,
                                                 std::optional<std::string> denoDirectory = std::nullopt,
                                                 std::int64_t maxEnumerationCount = 10'000,
                                                 std::int64_t maxDepth = 16) {
    const URL homeURL = URL::fileURL(home, true);
    return CleanupConfiguration(
        homeURL, homeURL.appendingPathComponent("Library", true), homeURL.appendingPathComponent("tmp", true),
        {}, maxEnumerationCount, maxDepth, CleanupConfiguration::Age(cacheAge),
        CleanupConfiguration::Age(temporaryAge), CleanupConfiguration::Age(logAge), std::move(denoDirectory));
}

// The same home shaped as this platform lays it out: the caches root is its
// ".cache", pnpm's home ".local/share/pnpm", the browsers' folders ".config/…" and
// ".mozilla/firefox", Sorvel's own folders below ".local/share" and ".cache".
inline CleanupConfiguration linuxCatalogConfiguration(const std::string& home,
                                                      std::optional<std::string> denoDirectory = std::nullopt,
                                                      std::int64_t maxEnumerationCount = 10'000,
                                                      std::int64_t maxDepth = 16) {
    return linuxConfigurationAt(home, std::move(denoDirectory), {}, maxEnumerationCount, maxDepth,
                                CleanupConfiguration::Age(cacheAge), CleanupConfiguration::Age(temporaryAge),
                                CleanupConfiguration::Age(logAge));
}

inline const char* kindName(CleanupRecipeContext::Kind kind) {
    using Kind = CleanupRecipeContext::Kind;
    switch (kind) {
    case Kind::generic:
        return "generic";
    case Kind::xcode:
        return "xcode";
    case Kind::derivedData:
        return "derivedData";
    case Kind::xcodeCache:
        return "xcodeCache";
    case Kind::browserCache:
        return "browserCache";
    case Kind::codex:
        return "codex";
    case Kind::userCache:
        return "userCache";
    case Kind::toolCache:
        return "toolCache";
    case Kind::projectArtifact:
        return "projectArtifact";
    }
    return "?";
}

inline const char* freshName(CleanupRecipeContext::FreshPolicy policy) {
    using Fresh = CleanupRecipeContext::FreshPolicy;
    switch (policy) {
    case Fresh::protected_:
        return "protected";
    case Fresh::requiresSelection:
        return "requiresSelection";
    case Fresh::recommended:
        return "recommended";
    }
    return "?";
}

inline const char* handleName(CleanupRecipeContext::HandlePolicy policy) {
    using Handle = CleanupRecipeContext::HandlePolicy;
    switch (policy) {
    case Handle::strict:
        return "strict";
    case Handle::manualSelectionForUnverified:
        return "manual";
    case Handle::recreatableWithUnresolvedVnode:
        return "recreatable";
    }
    return "?";
}

inline const char* producerName(CleanupCacheProducer producer) {
    using Producer = CleanupCacheProducer;
    switch (producer) {
    case Producer::swiftPackageManager:
        return "swiftPackageManager";
    case Producer::npm:
        return "npm";
    case Producer::pnpm:
        return "pnpm";
    case Producer::pip:
        return "pip";
    case Producer::homebrew:
        return "homebrew";
    case Producer::gradle:
        return "gradle";
    case Producer::go:
        return "go";
    case Producer::xcode:
        return "xcode";
    case Producer::simulator:
        return "simulator";
    }
    return "?";
}

inline std::string relativeTo(const std::string& home, const URL& url) {
    const std::string path = url.path();
    return path.starts_with(home + "/") ? path.substr(home.size() + 1) : path;
}

inline std::string eligibilityText(const CleanupEligibility& eligibility) {
    using Kind = CleanupEligibility::Kind;
    switch (eligibility.kind) {
    case Kind::requiresSelection:
        return "requiresSelection(" + eligibility.reason + ")";
    case Kind::protected_:
        return "protected(" + eligibility.reason + ")";
    case Kind::unavailable:
        return "unavailable(" + eligibility.reason + ")";
    case Kind::recommended:
        return "recommended";
    }
    return "?";
}

// "<path> | <category> | <context> | <override> | <reason> | <measure>/<access> |
// owner name | note | age". The context shows kind, producer, fresh policy, handle
// policy, "links" and "bare" when set, its root when it is not the item, and its owner.
inline std::string describe(const std::string& home, const CleanupRecipeTarget& target) {
    std::string context = "-";
    if (target.context) {
        const auto& c = *target.context;
        context = std::string(kindName(c.kind)) + " " + (c.producer ? producerName(*c.producer) : "-") + " " +
                  freshName(c.freshPolicy) + " " + handleName(c.handlePolicy);
        if (c.allowsSymlinkEntries) {
            context += " links";
        }
        if (c.requiresBareRepository) {
            context += " bare";
        }
        if (c.root.path() != target.url.path()) {
            context += " root=" + relativeTo(home, c.root);
        }
        context += " owner=" + c.owner;
    }
    const bool measured = target.measurementPolicy == CleanupRecipeTarget::MeasurementPolicy::measure;
    const char* access = "candidate";
    if (target.accessIntent == CleanupRecipeTarget::AccessIntent::inventoryOnly) {
        access = "inventoryOnly";
    } else if (target.accessIntent == CleanupRecipeTarget::AccessIntent::none) {
        access = "none";
    }
    return relativeTo(home, target.url) + " | " + std::string(rawValue(target.category)) + " | " + context +
           " | " + (target.eligibilityOverride ? eligibilityText(*target.eligibilityOverride) : "-") + " | " +
           (target.decisionReason ? std::string(rawValue(*target.decisionReason)) : "-") + " | " +
           (measured ? "measure/" : "skip/") + access + " | " + target.ownerName.value_or("-") + " | " +
           (target.recreationNote.empty() ? "\"\"" : target.recreationNote) + " | " +
           std::to_string(static_cast<long long>(target.minimumAge.count()));
}

inline std::vector<std::string> describeAll(const std::string& home,
                                            const std::vector<CleanupRecipeTarget>& targets) {
    std::vector<std::string> lines;
    for (const auto& target : targets) {
        lines.push_back(describe(home, target));
    }
    return lines;
}

// An application installed in /Applications.
inline ApplicationRecord application(const std::string& bundleIdentifier, const std::string& name) {
    return {.id = bundleIdentifier,
            .url = URL::fileURL("/Applications/" + name + ".app", true),
            .bundleIdentifier = bundleIdentifier,
            .name = name,
            .version = std::nullopt,
            .appSize = std::nullopt,
            .addedAt = std::nullopt,
            .lastUsedAt = std::nullopt,
            .isProtected = false};
}

// The fixture home: a private folder of the current user.
class CatalogHome {
public:
    CatalogHome() {
        ::umask(022);
        ::chmod(m_folder.path().c_str(), 0755);
        m_home = m_folder / "home";
        makeFolder(m_home, 0700);
    }

    const std::string& home() const noexcept { return m_home; }
    std::string operator/(const std::string& relative) const { return m_home + "/" + relative; }

    // Every folder on the way is made (0755).
    void folder(const std::string& relative, unsigned mode = 0755) const {
        std::string path = m_home;
        std::size_t start = 0;
        while (start <= relative.size()) {
            const auto slash = relative.find('/', start);
            const std::string part =
                relative.substr(start, slash == std::string::npos ? slash : slash - start);
            path += "/" + part;
            if (!entryExists(path)) {
                makeFolder(path, 0755);
            }
            if (slash == std::string::npos) {
                break;
            }
            start = slash + 1;
        }
        ::chmod(path.c_str(), mode);
    }
    void file(const std::string& relative, const std::string& contents = "x") const {
        const auto slash = relative.rfind('/');
        if (slash != std::string::npos) {
            folder(relative.substr(0, slash));
        }
        writeFile(*this / relative, contents);
    }
    // HEAD, config, objects and refs: a bare repository as the tools leave it.
    void bareRepository(const std::string& relative) const {
        file(relative + "/HEAD", "ref: refs/heads/main\n");
        file(relative + "/config", "[core]\n\tbare = true\n");
        folder(relative + "/objects");
        folder(relative + "/refs");
    }

    CleanupDescriptor::Metadata metadata() const {
        return CleanupDescriptor::entryMetadata(URL::fileURL(m_home, true));
    }

    std::vector<CleanupRecipeTarget> targets(const CleanupRecipeRoot& root,
                                             const CleanupConfiguration& configuration,
                                             const std::vector<ApplicationRecord>& applications = {},
                                             CleanupTraversalBudget* budget = nullptr) const {
        const auto boundary = metadata();
        return CleanupRecipeCatalog::targets(root, configuration, applications, boundary.device,
                                             boundary.mountID, budget);
    }

    std::vector<std::string> lines(const CleanupRecipeRoot& root, const CleanupConfiguration& configuration,
                                   const std::vector<ApplicationRecord>& applications = {}) const {
        return describeAll(m_home, targets(root, configuration, applications));
    }

private:
    TemporaryFolder m_folder;
    std::string m_home;
};

} // namespace sorvel::test
