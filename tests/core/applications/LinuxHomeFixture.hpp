#pragma once

// A home laid out as this platform lays it out (the XDG cache, config and data
// folders below it) beside the scanner fixture's two application roots, with the
// programs of the machine that are no bundle as a list the test sets.

#include <memory>
#include <string>
#include <vector>

#include <core/applications/ScannerFixture.hpp>
#include <core/policy/InstalledProgramFakes.hpp>
#include <core/policy/SorvelPlaces.hpp>

namespace sorvel::test {

struct LinuxHome : ApplicationsFixture {
    std::string home() const { return folder / "Home"; }

    ScanConfiguration linuxConfiguration() const {
        const URL homeURL = folderURL(home());
        const platform::BaseFolders folders = platform::baseFolders(home(), {});
        ScanConfiguration configuration({folderURL(systemRoot()), folderURL(userRoot())}, folderURL(library()),
                                        {}, ownTestIdentifier, 3, 100'000, sorvelPlaces(homeURL, folders).storage(),
                                        RelatedFolders::forBaseFolders(homeURL, folders));
        configuration.installedPrograms = programs;
        return configuration;
    }
    std::unique_ptr<ApplicationScanner> linuxScanner() const {
        return std::make_unique<ApplicationScanner>(linuxConfiguration(), metadata, registration, "en_US");
    }

    // A file below the home, its folders made first.
    void file(const std::string& relative) const {
        const std::string path = home() + "/" + relative;
        makeFolders(path.substr(0, path.rfind('/')));
        writeFile(path, "data");
    }
    void app(const std::string& relative, const std::string& identifier, const std::string& name,
             const std::string& executable = "notes2") const {
        const std::string path = home() + "/" + relative;
        makeFolders(path.substr(0, path.rfind('/')));
        makeBundle(path, xmlPlist({{"CFBundleIdentifier", identifier},
                                   {"CFBundleName", name},
                                   {"CFBundleExecutable", executable}}));
    }

    std::shared_ptr<FakePrograms> programs = std::make_shared<FakePrograms>();
};

// Notes2.app among the user's applications and its five files: named by its
// identifier in the cache, config and data folders, by its name in the last two.
inline void placeNotes2(const LinuxHome& home) {
    home.app("Applications/Notes2.app", "com.example.notes2", "Notes2");
    for (const char* relative :
         {".config/com.example.notes2/settings.ini", ".cache/com.example.notes2/render.cache",
          ".local/share/com.example.notes2/notes.db", ".config/Notes2/Notes2.conf", ".local/share/Notes2/index.db"}) {
        home.file(relative);
    }
}

// "category | path below the home | eligibility", with " | personal" for personal data.
inline std::vector<std::string> judgedBelowHome(const std::vector<FileCandidate>& candidates,
                                                const std::string& home) {
    std::vector<std::string> lines;
    for (const FileCandidate& candidate : candidates) {
        lines.push_back(std::string(rawValue(candidate.category)) + " | " +
                        candidate.url.path().substr(home.size() + 1) + " | " +
                        eligibilityText(candidate.eligibility) +
                        (candidate.containsPersonalData ? " | personal" : ""));
    }
    return lines;
}

} // namespace sorvel::test
