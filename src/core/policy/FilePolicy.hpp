#pragma once

// The rule book of the uninstaller: what an application bundle says about itself,
// which owners and paths are never touched, where applications leave files (the
// Library's folders, or the XDG ones standing for them), how big something is,
// which system links are trusted, and the last gate before an uninstaller file is
// deleted (verify). It also holds the small path checks the stores use, and the
// ownership observations.
//
// Every check goes by path and no-follow metadata; paths are compared as the paths
// of standardised file URLs. Failures are CoreError unless a file, listing, link,
// property-list or JSON error is said to pass through unchanged. A FilePolicy is an
// immutable value; it never deletes anything.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/stores/OwnershipStore.hpp>

namespace sorvel {

class PhasePrograms;

// A symbolic link the system itself places among the applications.
struct ProtectedApplicationAlias {
    URL url;
    std::string destination; // the exact link text expected
    URL resolvedTarget;      // where the link must lead once every link is resolved
    std::string bundleIdentifier;

    // The one link every holder trusts. It names a system location, so here it
    // simply matches nothing unless a caller builds its own list.
    static const std::vector<ProtectedApplicationAlias>& standard();
};

// A folder where applications leave files. A file of bundle identifier B is named B
// followed by `nameSuffix`; where `matchesApplicationName` holds, a file named by the
// application's name (isApplicationEntryName) is its too.
struct RelatedRoot {
    URL folder;
    FileCategory category;
    bool containsPersonalData;
    std::string nameSuffix;
    bool matchesApplicationName = false;
};

// What an application bundle's information file says.
struct ApplicationInfo {
    std::string bundleIdentifier;
    std::string name;
    std::optional<std::string> version;
    // The program's file name in Contents/MacOS (CFBundleExecutable), when it names one.
    std::optional<std::string> executable{};
};

namespace texts {
inline constexpr std::string_view fileUnavailable = "Файл недоступен: ";
inline constexpr std::string_view specialFileExcluded = "Специальный файл исключён";
inline constexpr std::string_view noAccessToPath = "Нет доступа к пути: ";
inline constexpr std::string_view symbolicLinkExcluded = "Символическая ссылка исключена: ";
inline constexpr std::string_view parentNotFolder = "Родительский путь не является папкой";
inline constexpr std::string_view noAvailableParent = "Нет доступного родительского пути";
inline constexpr std::string_view fileChangedOrProtected = "Файл изменился или защищён: ";
inline constexpr std::string_view noOwnerProof = "Нет подтверждения владельца";
inline constexpr std::string_view noExactOwnerProof = "Нет точного подтверждения владельца";
inline constexpr std::string_view containerNeedsOwnerProof =
    "Sandbox-контейнер требует отдельного подтверждения владельца";
inline constexpr std::string_view unverifiedBundle = "Непроверенный пакет приложения";
inline constexpr std::string_view nestedBundleExcluded = "Вложенный пакет приложения исключён";
inline constexpr std::string_view storeNotFile = "Хранилище не является файлом: ";
inline constexpr std::string_view inventoryIncomplete = "Инвентаризация приложений неполная";
inline constexpr std::string_view inventoryUnverifiedLink = "Инвентаризация содержит непроверенную ссылку";
} // namespace texts

class FilePolicy {
public:
    // The largest information file application(at:) reads.
    static constexpr std::size_t maxInfoFileSize = 2'000'000;

    FilePolicy(ScanConfiguration configuration, std::vector<ProtectedApplicationAlias> trustedSystemAliases);

    // The entry itself (a link is not followed). "Файл недоступен: " + path when it
    // cannot be examined, "Специальный файл исключён" for any other type.
    FileIdentity identity(const URL& url) const;
    // False only for absence; any other failure is "Нет доступа к пути: " + path.
    bool exists(const URL& url) const;
    // The entry and every folder above it up to "/", none of them a link.
    std::map<std::string, FileIdentity> ancestors(const URL& url) const;
    // a equals b or lies below it.
    static bool inside(const URL& a, const URL& b);
    // The shape of a bundle identifier: dot-separated non-empty ASCII parts of
    // letters, digits, "-" and "_", at most 255 characters.
    static bool validID(std::string_view id);

    // The identity of an application bundle; CoreError::invalidApplication when any
    // rule of its shape is broken.
    ApplicationInfo application(const URL& at) const;

    // Sorvel's own and the system's owners and places, the running program's folder,
    // Group Containers, the stores' folders, Sorvel's own places and the entries the
    // desktop's programs share in the XDG folders (sharedEntryNames).
    bool protected_(const URL& url, std::string_view owner) const;
    // The path is one of the trusted system links, intact. Never fails.
    bool isVerifiedProtectedAlias(const URL& url) const;
    // Bytes of a file or of everything below a folder on the same mount; absent when
    // it cannot be measured completely (an error, a link, another mount, too many
    // entries, or a stop request).
    std::optional<std::uint64_t> size(const URL& url, std::stop_token stopToken = {}) const;
    // In order: Caches, Preferences, Application Support (or the XDG cache, config and
    // data folders standing for them, where entries also go by the application's
    // name), Saved Application State, Logs, WebKit, HTTPStorages, Containers. A
    // folder that stands for two of them is listed once, as the first.
    std::vector<RelatedRoot> relatedRoots() const;
    // The nearest existing path at or above the URL is a folder reached without links.
    void validateCreation(const URL& url) const;
    // The candidate is still what was scanned and its owner is proven. An entry named
    // by the application's name is the owner's only while the owner's installed
    // bundles (for a leftover: its observation) carry that name, no other installed
    // application carries it as its name or identifier, and no program of the
    // configuration's installed programs, in the phase's reading and read whole, claims it
    // ("Может принадлежать другой программе: <program>"); one named by the identifier,
    // while no desktop entry or Flatpak application of that identifier is another program.
    // The list's reading keeps its own bound and stops with the token: a stop throws
    // CancellationError.
    void verify(const FileCandidate& candidate, PhasePrograms& programs,
                const std::stop_token& stopToken) const;
    // The same with a reading of the list for this candidate alone.
    void verify(const FileCandidate& candidate, const std::stop_token& stopToken = {}) const;

    // The former product's map with the current one written over it, entry by entry.
    ObservedOwners observations() const;
    // Replaces the current file with the given map; the former one is never written.
    void saveObservations(const ObservedOwners& owners) const;
    // Standardised paths of the installed bundles with this identifier, from a search
    // that either sees every folder within its limits or fails.
    std::set<std::string> ownerApplicationURLs(const std::string& bundleIdentifier,
                                               std::stop_token stopToken = {}) const;
    // Every installed bundle by its standardised path, from the same search.
    std::map<std::string, ApplicationInfo> installedApplications(std::stop_token stopToken = {}) const;

    ScanConfiguration configuration;
    std::vector<ProtectedApplicationAlias> trustedSystemAliases;
    // A test seam: runs with the information file's path once application(at:) has
    // examined the file and before it opens it, the moment a file put in its place
    // must be refused rather than read.
    std::function<void(const std::string& path)> informationExamined;

private:
    FileIdentity identityAt(const std::string& path) const;
    void ancestorsAt(const std::string& path) const;
    ObservedOwners readObservations(const URL& folder) const;
};

// The standardised path of a file URL: what every comparison here uses.
std::string standardizedPath(const URL& url);

// A name an application's entry may carry in a related folder: one visible path
// component (not empty, no "/" or NUL, not beginning with "."), at most 255 bytes.
bool isApplicationEntryName(std::string_view name);

// The lower-cased text after the last "." of a name that does not begin with it;
// empty when there is none.
std::string lowercasedPathExtension(std::string_view name);

// The name without the text from its last "." on, unless that "." begins it.
std::string withoutPathExtension(std::string_view name);

} // namespace sorvel
