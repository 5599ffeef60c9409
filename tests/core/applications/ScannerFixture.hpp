#pragma once

// Two application roots, a home and a Library inside one test's temporary folder,
// and the scanners and fake providers the application tests share.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/applications/ApplicationScanner.hpp>
#include <support/BundleFixtures.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/TemporaryRoot.hpp>

namespace sorvel::test {

// Answers a fixed list per identifier and records every question.
class FakeRegistration final : public ApplicationRegistrationChecking {
public:
    std::vector<URL> registeredApplicationURLs(const std::string& bundleIdentifier) override {
        asked.push_back(bundleIdentifier);
        if (onAsk) {
            onAsk(bundleIdentifier);
        }
        const auto found = answers.find(bundleIdentifier);
        return found == answers.end() ? std::vector<URL>{} : found->second;
    }

    std::map<std::string, std::vector<URL>> answers;
    std::vector<std::string> asked;
    std::function<void(const std::string&)> onAsk;
};

class FakeMetadata final : public ApplicationMetadataProviding {
public:
    ApplicationDates dates(const URL& bundleURL) override {
        asked.push_back(bundleURL.path());
        if (onAsk) {
            onAsk(bundleURL);
        }
        return answer;
    }

    ApplicationDates answer;
    std::vector<std::string> asked;
    std::function<void(const URL&)> onAsk;
};

// Creates every missing folder down to and including `path`.
inline void makeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (!entryExists(path.substr(0, slash))) {
            makeFolder(path.substr(0, slash));
        }
    }
    if (!entryExists(path)) {
        makeFolder(path);
    }
}

// A bundle at `path`, its missing parent folders made first.
inline void makeApp(const std::string& path, const std::string& identifier, const std::string& name) {
    makeFolders(path.substr(0, path.rfind('/')));
    makeBundle(path, identifier, name);
}

struct ApplicationsFixture {
    ApplicationsFixture() : ApplicationsFixture(temporaryRoot().path) {}
    // The fixture's folder made in `root` instead: a program root (ProgramFolder.hpp),
    // for bundles whose programs run.
    explicit ApplicationsFixture(const std::string& root) : folder(root) {
        makeFolder(systemRoot());
        makeFolder(folder / "Home");
        makeFolder(userRoot());
        makeFolder(library());
    }

    std::string systemRoot() const { return folder / "Applications"; }
    std::string userRoot() const { return folder / "Home/Applications"; }
    std::string library() const { return folder / "Home/Library"; }
    std::string ownershipPath() const { return library() + "/Application Support/Sorvel/ownership.json"; }

    ScanConfiguration configuration(int depth = 3, int count = 100'000) const {
        return ScanConfiguration({folderURL(systemRoot()), folderURL(userRoot())}, folderURL(library()), {},
                                 ownTestIdentifier, depth, count);
    }

    std::unique_ptr<ApplicationScanner> scanner(int depth = 3, int count = 100'000,
                                                const std::string& locale = "en_US") const {
        return std::make_unique<ApplicationScanner>(configuration(depth, count), metadata, registration,
                                                    locale);
    }

    // A Library entry of a related root: a folder unless the name has a suffix.
    std::string libraryEntry(const std::string& root, const std::string& name, bool asFolder) const {
        const std::string rootPath = library() + "/" + root;
        if (!entryExists(rootPath)) {
            makeFolder(rootPath);
        }
        const std::string path = rootPath + "/" + name;
        if (asFolder) {
            makeFolder(path);
            writeFile(path + "/data", "12345");
        } else {
            writeFile(path, "abc");
        }
        return path;
    }

    TemporaryFolder folder;
    std::shared_ptr<FakeMetadata> metadata = std::make_shared<FakeMetadata>();
    std::shared_ptr<FakeRegistration> registration = std::make_shared<FakeRegistration>();
};

inline std::vector<std::string> namesOf(const ApplicationInventory& inventory) {
    std::vector<std::string> names;
    for (const ApplicationRecord& record : inventory.applications) {
        names.push_back(record.name);
    }
    return names;
}

// "kind: reason", or "confirmed".
inline std::string eligibilityText(const CandidateEligibility& eligibility) {
    switch (eligibility.kind) {
    case CandidateEligibility::Kind::confirmed:
        return "confirmed";
    case CandidateEligibility::Kind::protected_:
        return "protected: " + eligibility.reason;
    case CandidateEligibility::Kind::unavailable:
        return "unavailable: " + eligibility.reason;
    case CandidateEligibility::Kind::ambiguous:
        return "ambiguous: " + eligibility.reason;
    }
    return "?";
}

// "path | message" per warning, "-" for a warning without a path.
inline std::vector<std::string> warningsOf(const std::vector<ScanWarning>& warnings) {
    std::vector<std::string> texts;
    for (const ScanWarning& warning : warnings) {
        texts.push_back((warning.path ? warning.path->path() : std::string("-")) + " | " + warning.message);
    }
    return texts;
}

} // namespace sorvel::test
