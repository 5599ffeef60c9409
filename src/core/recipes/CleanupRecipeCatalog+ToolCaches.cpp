/*
 * Decides which entries of a developer tool's folder become cleanup targets and which are reported
 * as kept. The catalog's dispatcher enters here in two ways: it calls a rule directly for a root
 * it recognises, or it asks knownToolCache, which chooses by the child's name and answers whether
 * a rule claimed it. Rules list a folder through the Catalog, judge its entries by exact name, and
 * hand each decision back with add or protect. The Catalog passed by reference is the only state
 * shared between them, so the order of those calls is the order in which decisions reach it.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/recipes/CleanupRecipeCatalog+Rules.hpp>
#include <core/model/UUID.hpp>

// The rules of the named developer tools. Each rule knows exactly which entries of
// its tool are recreated on demand; everything else it meets is kept and reported
// with the reason, never handed to the generic cache rule.

namespace sorvel::CleanupRecipeCatalog::rules {

namespace {

using Kind = CleanupRecipeContext::Kind;
using FreshPolicy = CleanupRecipeContext::FreshPolicy;
using HandlePolicy = CleanupRecipeContext::HandlePolicy;
using Producer = CleanupCacheProducer;

const std::string swiftPackageManager = "Swift Package Manager";

// A bare repository is a cache the tool fetches again; a working copy may hold work.
void packageRepository(Catalog& catalog, const URL& repository) {
    switch (catalog.bare(repository)) {
    case Catalog::BareTest::bare:
        // The bare test speaks for the moment of discovery only; requiresBareRepository carries
        // the same condition along with the target.
        catalog.add(repository, {.kind = Kind::toolCache,
                                 .producer = Producer::swiftPackageManager,
                                 .fresh = FreshPolicy::recommended,
                                 .name = swiftPackageManager,
                                 .requiresBareRepository = true,
                                 .handlePolicy = HandlePolicy::recreatableWithUnresolvedVnode});
        return;
    case Catalog::BareTest::notBare:
        catalog.protect(repository, swiftPackageManager, texts::packageCheckoutsKept);
        return;
    case Catalog::BareTest::unlisted:
        // Already reported as unavailable; one report per path.
        return;
    }
}

// Serves both Swift package layouts, the Library cache and the folder under the home. Every
// repository is judged separately, so one working copy does not keep its bare neighbours from
// being offered.
void packageRepositories(Catalog& catalog, const URL& repositories) {
    for (const auto& name : catalog.children(repositories)) {
        catalog.checkpoint();
        packageRepository(catalog, repositories.appendingPathComponent(name));
    }
}

// Takes the URL by value and moves that copy into the context, so a loop can pass the same folder
// for many entries. Callers give the folder that directly holds the target: artifacts for
// artifacts/x, manifests for a database inside it, and the cache folder for a database lying
// loose.
Recipe swiftPackageCache(URL contextRoot) {
    return {.kind = Kind::toolCache,
            .producer = Producer::swiftPackageManager,
            .fresh = FreshPolicy::recommended,
            .name = swiftPackageManager,
            .contextRoot = std::move(contextRoot),
            .handlePolicy = HandlePolicy::recreatableWithUnresolvedVnode};
}

// Library/Caches/org.swift.swiftpm: artifacts, then repositories, then the manifest
// databases; the folder itself is never a target.
void swiftPackageManagerLibrary(Catalog& catalog, const URL& child) {
    const URL artifacts = child.appendingPathComponent("artifacts");
    // Children of artifacts are offered without a name test, unlike those of manifests and of the
    // cache folder itself.
    for (const auto& name : catalog.children(artifacts)) {
        catalog.add(artifacts.appendingPathComponent(name), swiftPackageCache(artifacts));
    }
    packageRepositories(catalog, child.appendingPathComponent("repositories"));
    for (const auto& name : catalog.children(child)) {
        // Both folders were handled above. Without this skip they would reach the last branch and
        // be reported as unknown data as well.
        if (name == "artifacts" || name == "repositories") {
            continue;
        }
        catalog.checkpoint();
        const URL entry = child.appendingPathComponent(name);
        if (name == "manifests") {
            for (const auto& manifest : catalog.children(entry)) {
                catalog.checkpoint();
                // The same name table is used here and for entries directly in the cache folder,
                // so a database is recognised in either place. The manifests folder gets no report
                // of its own; each unknown file in it is kept by name.
                if (CleanupRecipes::manifestDatabaseNames().contains(manifest)) {
                    catalog.add(entry.appendingPathComponent(manifest), swiftPackageCache(entry));
                } else {
                    catalog.protect(entry.appendingPathComponent(manifest), swiftPackageManager,
                                    texts::manifestDataKept);
                }
            }
        } else if (CleanupRecipes::manifestDatabaseNames().contains(name)) {
            catalog.add(entry, swiftPackageCache(child));
        } else {
            catalog.protect(entry, swiftPackageManager, texts::swiftPackageDataKept);
        }
    }
}

// Offers downloads as one whole and keeps every other entry. A folder with downloads, api and Cask
// gives one add and two protect calls.
void homebrew(Catalog& catalog, const URL& child) {
    catalog.add(child.appendingPathComponent("downloads"),
                {.kind = Kind::toolCache,
                 .producer = Producer::homebrew,
                 .fresh = FreshPolicy::recommended,
                 .name = "Homebrew",
                 .handlePolicy = HandlePolicy::recreatableWithUnresolvedVnode});
    for (const auto& name : catalog.children(child)) {
        // Already offered above; protecting it here too would give one path two opposite
        // decisions.
        if (name == "downloads") {
            continue;
        }
        catalog.checkpoint();
        catalog.protect(child.appendingPathComponent(name), "Homebrew", texts::homebrewStateKept);
    }
}

void pip(Catalog& catalog, const URL& child) {
    for (const auto& name : catalog.children(child)) {
        catalog.checkpoint();
        const URL entry = child.appendingPathComponent(name);
        // The match is exact and case-sensitive, so http-v2 is offered while an unfamiliar http-v3
        // would be kept.
        if (name == "wheels" || name == "http" || name == "http-v2") {
            catalog.add(entry, {.kind = Kind::toolCache,
                                .producer = Producer::pip,
                                .fresh = FreshPolicy::recommended,
                                .name = "pip",
                                .handlePolicy = HandlePolicy::recreatableWithUnresolvedVnode});
        } else {
            catalog.protect(entry, "pip", texts::pipDataKept);
        }
    }
}

// The whole folder is a single target, where the pip and Homebrew rules look at the children one
// by one.
void goBuild(Catalog& catalog, const URL& child) {
    catalog.add(child, {.kind = Kind::toolCache,
                        .producer = Producer::go,
                        .fresh = FreshPolicy::recommended,
                        .name = "Go",
                        .handlePolicy = HandlePolicy::recreatableWithUnresolvedVnode});
}

// Only the caches of the embedded browser's known profiles; the rest of the folder is
// the application's own state.
void codex(Catalog& catalog, const URL& child) {
    // The folder itself is recorded as kept before the caches inside it are offered, so the report
    // explains why the rest stays.
    catalog.protect(child, "Codex", texts::codexCacheLimited);
    // Looked up once by bundle identifier and shared by every target below, whichever of its two
    // accepted names the folder has.
    const auto owner = catalog.application("com.openai.codex");
    constexpr std::array<std::string_view, 4> profiles{"", "Default", "Default/Partitions/codex-browser-app",
                                                       "codex-browser-app"};
    for (const auto profile : profiles) {
        const URL folder = profile.empty() ? child : child.appendingPathComponent(profile);
        // Each profile is tried with both leaves, for example Default/Code Cache below the child.
        // The paths are built rather than listed, so no other profile is discovered.
        for (const std::string_view leaf : {"Cache", "Code Cache"}) {
            catalog.add(folder.appendingPathComponent(leaf),
                        {.kind = Kind::codex,
                         .fresh = FreshPolicy::recommended,
                         .name = "Codex",
                         .owner = owner,
                         .handlePolicy = HandlePolicy::recreatableWithUnresolvedVnode});
        }
    }
}

// True for the prefix followed by nothing but decimal digits: build-cache-1 passes, while
// build-cache-1.lock fails at the dot and modules-2 at the prefix.
bool gradleBuildCache(std::string_view name) {
    constexpr std::string_view prefix = "build-cache-";
    // The bare prefix has to be refused here, because all_of is true for an empty range and would
    // accept it.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) {
        return false;
    }
    // Plain comparison with the digit characters is also well defined for negative char values,
    // which std::isdigit does not accept.
    return std::ranges::all_of(name.substr(prefix.size()), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// Every child of the pnpm root is kept whatever its name; the reported text points to pnpm's own
// prune command.
void pnpmStore(Catalog& catalog, const URL& child) {
    catalog.protect(child, "pnpm", texts::pnpmStoreKept);
}

void swiftPackageManagerHome(Catalog& catalog, const URL& child, const std::string& name) {
    if (name == "repositories") {
        // The child already is the repositories folder, so it is passed on without appending a
        // component.
        packageRepositories(catalog, child);
    } else {
        catalog.protect(child, swiftPackageManager, texts::packageDataUnconfirmed);
    }
}

void npmFolder(Catalog& catalog, const URL& child, const std::string& name) {
    if (name == "_cacache" || name == "_prebuilds") {
        catalog.add(child, {.kind = Kind::toolCache,
                            .producer = Producer::npm,
                            .fresh = FreshPolicy::recommended,
                            .name = "npm",
                            .handlePolicy = HandlePolicy::recreatableWithUnresolvedVnode});
    } else if (name == "_npx") {
        // The one npm entry whose fresh policy asks for a selection, and the only one that sets
        // links.
        catalog.add(child, {.kind = Kind::toolCache,
                            .producer = Producer::npm,
                            .fresh = FreshPolicy::requiresSelection,
                            .links = true,
                            .name = "npm / npx",
                            .handlePolicy = HandlePolicy::recreatableWithUnresolvedVnode});
    } else if (name == "_logs") {
        // Logs are the only entries in these tool rules given an age of their own, the
        // configuration's minimum for logs, together with the protected fresh policy and strict
        // handling.
        catalog.add(child, {.kind = Kind::toolCache,
                            .producer = Producer::npm,
                            .fresh = FreshPolicy::protected_,
                            .name = "npm",
                            .age = catalog.configuration().logMinimumAge(),
                            .handlePolicy = HandlePolicy::strict});
    } else {
        catalog.protect(child, "npm", texts::npmDataKept);
    }
}

void gradleFolder(Catalog& catalog, const URL& child, const std::string& name) {
    if (name == "caches") {
        // The caches folder is never offered whole: it mixes numbered build caches with dependency
        // data. With build-cache-1 and modules-2 inside, the first is offered for selection and
        // the second is kept.
        for (const auto& entryName : catalog.children(child)) {
            catalog.checkpoint();
            const URL entry = child.appendingPathComponent(entryName);
            if (gradleBuildCache(entryName)) {
                catalog.add(entry, {.kind = Kind::toolCache,
                                    .producer = Producer::gradle,
                                    .fresh = FreshPolicy::requiresSelection,
                                    .name = "Gradle",
                                    .handlePolicy = HandlePolicy::recreatableWithUnresolvedVnode});
            } else {
                catalog.protect(entry, "Gradle", texts::gradleDependenciesKept);
            }
        }
    } else if (name == "notifications" || name == "workers") {
        catalog.add(child, {.kind = Kind::toolCache,
                            .producer = Producer::gradle,
                            .fresh = FreshPolicy::recommended,
                            .name = "Gradle",
                            .handlePolicy = HandlePolicy::manualSelectionForUnverified});
    } else {
        catalog.protect(child, "Gradle", texts::gradleStateKept);
    }
}

// Offers only data/tmp inside a device folder. A name that is not a UUID, or an entry that is not
// a directory, returns without any report, so other files beside the devices leave no trace in the
// result.
void simulatorDevice(Catalog& catalog, const URL& child, const std::string& name) {
    if (!UUID::parse(name)) {
        return;
    }
    try {
        if (!CleanupDescriptor::entryMetadata(child).isDirectory()) {
            return;
        }
    } catch (const CancellationError&) {
        // Cancellation has to leave this function. Handlers are tried in order, so this one stands
        // before the general one, which turns a failed metadata read into a silent return.
        throw;
    } catch (const Error&) {
        return;
    }
    catalog.add(child.appendingPathComponent("data/tmp"), {.kind = Kind::toolCache,
                                                           .producer = Producer::simulator,
                                                           .fresh = FreshPolicy::recommended,
                                                           .name = "Simulator",
                                                           .handlePolicy = HandlePolicy::strict});
}

// The decision depends on the root alone, so all children of one root get the same context. Below
// DerivedData they get Kind::derivedData, the recreatable policy and no context root; below
// CoreSimulator/Caches they get Kind::xcodeCache, the simulator producer, the recreatable policy
// and the root as context.
void developerFolder(Catalog& catalog, const URL& child) {
    const URL& root = catalog.root().url;
    const std::string last = root.lastPathComponent();
    const bool derivedData = last == "DerivedData";
    // The trailing slash means the root must lie below CoreSimulator; the CoreSimulator folder
    // itself would not match.
    const bool simulator = root.path().find("/Developer/CoreSimulator/") != std::string::npos;
    // The value for any root not named below. Device logs get the strict policy instead, and
    // Caches counts as recreatable only under the simulator, since that last component alone says
    // too little.
    HandlePolicy handlePolicy = HandlePolicy::manualSelectionForUnverified;
    if (last == "iOS Device Logs" || last == "watchOS Device Logs") {
        handlePolicy = HandlePolicy::strict;
    } else if (derivedData || last == "Products" || last == "DocumentationCache" ||
               last == "DocumentationIndex" || (simulator && last == "Caches")) {
        handlePolicy = HandlePolicy::recreatableWithUnresolvedVnode;
    }
    catalog.add(child, {.kind = derivedData ? Kind::derivedData : Kind::xcodeCache,
                        .producer = simulator ? Producer::simulator : Producer::xcode,
                        .fresh = FreshPolicy::recommended,
                        .links = true,
                        .name = simulator ? "Simulator" : "Xcode",
                        .contextRoot = derivedData ? std::nullopt : std::optional(root),
                        .handlePolicy = handlePolicy});
}

// True means the name was claimed, even if its rule recorded nothing, as with an empty pip folder;
// the caller must then not apply the generic rule. Names are compared with their case, so
// "homebrew" is not claimed.
bool knownToolCache(Catalog& catalog, const URL& child, const std::string& name) {
    if (name == "org.swift.swiftpm") {
        swiftPackageManagerLibrary(catalog, child);
    } else if (name == "Homebrew") {
        homebrew(catalog, child);
    } else if (name == "pip") {
        pip(catalog, child);
    } else if (name == "go-build") {
        goBuild(catalog, child);
    } else if (name == "Codex" || name == "com.openai.codex") {
        codex(catalog, child);
    } else {
        return false;
    }
    return true;
}

} // namespace sorvel::CleanupRecipeCatalog::rules
