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

inline std::string homeOf(const ApplicationsFixture& fixture) {
    return fixture.folder / "Home";
}

// The fixture's two roots, the XDG defaults below its home, the machine's programs
// from `programs`.
inline ScanConfiguration linuxConfigurationOf(const ApplicationsFixture& fixture,
                                              std::shared_ptr<const InstalledProgramsReading> programs) {
    const URL homeURL = folderURL(homeOf(fixture));
    const platform::BaseFolders folders = platform::baseFolders(homeOf(fixture), {});
    ScanConfiguration configuration({folderURL(fixture.systemRoot()), folderURL(fixture.userRoot())},
                                    folderURL(fixture.library()), {}, ownTestIdentifier, 3, 100'000,
                                    sorvelPlaces(homeURL, folders).storage(),
                                    RelatedFolders::forBaseFolders(homeURL, folders));
    configuration.installedPrograms = std::move(programs);
    return configuration;
}

// A file below the home, its folders made first.
inline void fileBelowHome(const ApplicationsFixture& fixture, const std::string& relative) {
    const std::string path = homeOf(fixture) + "/" + relative;
    makeFolders(path.substr(0, path.rfind('/')));
    writeFile(path, "data");
}

inline void bundleBelowHome(const ApplicationsFixture& fixture, const std::string& relative,
                            const std::string& identifier, const std::string& name,
                            const std::string& executable = "notes2") {
    const std::string path = homeOf(fixture) + "/" + relative;
    makeFolders(path.substr(0, path.rfind('/')));
    makeBundle(path, xmlPlist({{"CFBundleIdentifier", identifier},
                               {"CFBundleName", name},
                               {"CFBundleExecutable", executable}}));
}

// Notes2.app among the user's applications and its five files: named by its
// identifier in the cache, config and data folders, by its name in the last two.
inline void placeNotes2(const ApplicationsFixture& fixture) {
    bundleBelowHome(fixture, "Applications/Notes2.app", "com.example.notes2", "Notes2");
    for (const char* relative :
         {".config/com.example.notes2/settings.ini", ".cache/com.example.notes2/render.cache",
          ".local/share/com.example.notes2/notes.db", ".config/Notes2/Notes2.conf",
          ".local/share/Notes2/index.db"}) {
        fileBelowHome(fixture, relative);
    }
}

struct LinuxHome : ApplicationsFixture {
    std::string home() const { return homeOf(*this); }
    ScanConfiguration linuxConfiguration() const { return linuxConfigurationOf(*this, programs); }
    std::unique_ptr<ApplicationScanner> linuxScanner() const {
        return std::make_unique<ApplicationScanner>(linuxConfiguration(), metadata, registration, "en_US");
    }
    void file(const std::string& relative) const { fileBelowHome(*this, relative); }
    void app(const std::string& relative, const std::string& identifier, const std::string& name,
             const std::string& executable = "notes2") const {
        bundleBelowHome(*this, relative, identifier, name, executable);
    }

    std::shared_ptr<FakePrograms> programs = std::make_shared<FakePrograms>();
};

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
