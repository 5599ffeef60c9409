/*
 * Checks how a dismissed update build gets from a settings file to the update controller, and how
 * a download page gets to the desktop. The first tests put an integer store over an INI-format
 * QSettings in a temporary folder and compare what it reads and writes with the file's text. The
 * next builds a controller over such a store and looks at its state before any check has finished.
 * The last ones take the environment the application itself assembles and follow its settings,
 * cache folder, page opener and ownership of the store.
 */
#include <QSettings>
#include <limits>
#include <memory>

#include <gtest/gtest.h>
#include <unistd.h>

#include <app/state/window/CompositionPlace.hpp>
#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/DesktopURLOpener.hpp>
#include <app/ui/SettingsUpdateDefaults.hpp>
#include <app/ui/UpdateEnvironment.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <support/TemporaryFolder.hpp>

#include "PortalStandIn.hpp"

namespace sorvel::test {
namespace {

// The key has no slash, so QSettings keeps it in the INI file's [General] section, and its
// letters, digits and dots are written unescaped. The tests can therefore search the file's text
// for it as it stands.
constexpr const char* dismissalKey =
    "update.dismissedBuild.0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0";

// Only names the path and creates nothing, which the case without a file relies on.
QString settingsPath(const TemporaryFolder& folder) {
    return QString::fromStdString(folder / "Sorvel.ini");
}

// The contents with every "%K" replaced by the key.
std::string withKey(std::string contents, const std::string& key) {
    // The search resumes where the key was just inserted, so a key that itself contained "%K"
    // would keep the loop from ending.
    for (std::size_t at = contents.find("%K"); at != std::string::npos; at = contents.find("%K", at)) {
        contents.replace(at, 2, key);
    }
    return contents;
}

// The INI file holds text only; what is no whole 64-bit number is no integer.
TEST(SettingsUpdateDefaults, ReadsOnlyAWholeNumberAsAnInteger) {
    struct Case {
        const char* name;
        const char* fileContents; // nullptr: no file at all
        std::optional<std::int64_t> expected;
    };
    const std::string key = dismissalKey;
    // The limits are tried on both sides: 9223372036854775807 is read, one more is refused rather
    // than clamped or wrapped. The quotes keep the space before 42, which QSettings would
    // otherwise trim. An unquoted comma makes QSettings return a list instead of one string, and a
    // key below [update] is named "update/" plus the key, so the plain key finds nothing.
    const Case cases[] = {
        {"no file", nullptr, std::nullopt},
        {"another key", "[General]\nsorvel.appearanceMode=dark\n", std::nullopt},
        {"a number", "[General]\n%K=42\n", 42},
        {"a negative number", "[General]\n%K=-7\n", -7},
        {"the largest", "[General]\n%K=9223372036854775807\n", std::numeric_limits<std::int64_t>::max()},
        {"the smallest", "[General]\n%K=-9223372036854775808\n", std::numeric_limits<std::int64_t>::min()},
        {"beyond 64 bits", "[General]\n%K=9223372036854775808\n", std::nullopt},
        {"a fraction", "[General]\n%K=1.5\n", std::nullopt},
        {"a whole fraction", "[General]\n%K=2.0\n", std::nullopt},
        {"a word", "[General]\n%K=abc\n", std::nullopt},
        {"a number and a word", "[General]\n%K=42abc\n", std::nullopt},
        {"a sign", "[General]\n%K=+42\n", std::nullopt},
        {"a quoted space", "[General]\n%K=\" 42\"\n", std::nullopt},
        {"a boolean", "[General]\n%K=true\n", std::nullopt},
        {"empty", "[General]\n%K=\n", std::nullopt},
        {"a list", "[General]\n%K=12, 13\n", std::nullopt},
        {"in a group", "[update]\n%K=42\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so neither a file nor values QSettings holds for a path
        // carry over from the case before.
        const TemporaryFolder folder;
        if (c.fileContents) {
            writeFile(settingsPath(folder).toStdString(), withKey(c.fileContents, key));
        }
        // Opened only after the file is written, because QSettings loads the contents when it is
        // constructed.
        QSettings settings(settingsPath(folder), QSettings::IniFormat);
        SettingsUpdateDefaults defaults(settings);
        EXPECT_EQ(defaults.integer(key), c.expected);
    }
}

TEST(SettingsUpdateDefaults, WritesTheIntegerAtOnceAndKeepsEveryOtherValue) {
    const TemporaryFolder folder;
    const std::string path = settingsPath(folder).toStdString();
    writeFile(path, "[General]\nsorvel.appearanceMode=dark\n");
    QSettings settings(settingsPath(folder), QSettings::IniFormat);
    SettingsUpdateDefaults defaults(settings);

    defaults.setInteger(dismissalKey, 42);
    EXPECT_EQ(defaults.integer(dismissalKey), 42);
    // Read straight from the disk with no sync() in between: QSettings on its own may put off
    // writing until the event loop runs or the object is destroyed, so the store has to flush
    // within setInteger.
    const std::string written = readFile(path);
    EXPECT_NE(written.find(std::string(dismissalKey) + "=42\n"), std::string::npos) << written;
    EXPECT_NE(written.find("sorvel.appearanceMode=dark\n"), std::string::npos) << written;

    // Replaces the 42 with the longest value there is, sign included, to show that an existing
    // entry is overwritten without loss of digits.
    defaults.setInteger(dismissalKey, std::numeric_limits<std::int64_t>::min());
    QSettings reread(settingsPath(folder), QSettings::IniFormat);
    EXPECT_EQ(SettingsUpdateDefaults(reread).integer(dismissalKey), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(reread.value(QStringLiteral("sorvel.appearanceMode")).toString(), QStringLiteral("dark"));
}

PropertyListDictionary bundleWithEndpoint(const std::string& endpoint) {
    return PropertyListDictionary({"CFBundleVersion", "SorvelUpdatePolicyURL"},
                                  {{"CFBundleVersion", "42"}, {"SorvelUpdatePolicyURL", endpoint}});
}

// The controller finds its dismissal under its endpoint's key in the settings file.
TEST(SettingsUpdateDefaults, TheControllerReadsItsDismissalFromTheSettingsFile) {
    const URL endpoint = *URL::parse("https://127.0.0.1:1/policy.json");
    // The key comes from the same URL that the bundle below names as its policy address. With two
    // different URLs the controller would look under another key and 57 would not be found.
    const std::string key =
        std::string(AppUpdateController::dismissalKeyPrefix) + AppUpdateController::endpointKey(endpoint);
    const struct {
        const char* name;
        std::string value;
        std::optional<std::int64_t> expected;
    } cases[] = {{"an integer", "57", 57}, {"a fraction", "57.5", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder folder;
        writeFile(settingsPath(folder).toStdString(), "[General]\n" + key + "=" + c.value + "\n");
        // Declared before the controller, so it is destroyed after the controller that reads
        // through it.
        QSettings settings(settingsPath(folder), QSettings::IniFormat);
        const auto controller = AppUpdateController::configured({
            .bundleInformation = bundleWithEndpoint(endpoint.absoluteString()),
            .defaults = std::make_shared<SettingsUpdateDefaults>(settings),
            .openURL = {},
            .cacheFolder = folder / "caches/Sorvel",
            .session = {},
        });
        // With the first check still pending, the dismissed build in the state can only have come
        // from the settings file. The value 57.5 gives no dismissal at all, not a build rounded to
        // 57.
        EXPECT_TRUE(controller->state().initialCheckPending);
        EXPECT_EQ(controller->state().dismissedBuild, c.expected);
    }
}

TEST(DesktopURLOpener, HandsThePageUnchangedToTheDesktop) {
    const PageRecorder browser(QStringLiteral("https"));
    // The escaped space, the query and the fragment are the parts a conversion between URL types
    // could alter. The comparison below asks for the fully encoded form, since QUrl's default text
    // form would show %20 as a space.
    const std::string page = "https://example.com/download/Sorvel%202.4.dmg?from=app#top";
    EXPECT_TRUE(openInDesktop(*URL::parse(page)));
    ASSERT_EQ(browser.pages().size(), 1);
    EXPECT_EQ(browser.pages().front().toString(QUrl::FullyEncoded).toStdString(), page);
}

// The application's own wiring: the dismissals go into the composition's settings
// store, the policy cache into Sorvel's folder of the place's caches folder.
TEST(UpdateEnvironment, UsesThePlacesSettingsTheDesktopAndTheCachesFolder) {
    const TemporaryFolder folder;
    // The home lies inside the temporary folder, so the settings file and the cache folder checked
    // below are this test's own and not the user's.
    const CompositionPlace place = CompositionPlace::forHome(URL::fileURL(folder / "home", true),
                                                             static_cast<std::uint32_t>(::getuid()));
    const std::shared_ptr<GuardedSettings> store = openApplicationSettings(place.places());
    ASSERT_EQ(store->settings->fileName(), QString::fromStdString(folder / "home/.config/Sorvel/Sorvel.ini"));

    AppUpdateController::Environment environment = applicationUpdateEnvironment(place.places(), store);
    EXPECT_FALSE(environment.bundleInformation.has_value()); // the test program has no bundle
    EXPECT_EQ(environment.cacheFolder, folder / "home/.cache/Sorvel");
    ASSERT_NE(environment.defaults, nullptr);
    // Written through the defaults and read through the store, then removed through the store and
    // missed through the defaults: both directions must agree, which shows they share one set of
    // settings.
    environment.defaults->setInteger(dismissalKey, 9);
    EXPECT_EQ(store->settings->value(QString::fromLatin1(dismissalKey)).toLongLong(), 9);
    store->settings->remove(QString::fromLatin1(dismissalKey));
    EXPECT_EQ(environment.defaults->integer(dismissalKey), std::nullopt);

    // Set up after the environment was made and still handed the page, so the opener finds its
    // receiver when it is called, not when it is created.
    const PageRecorder browser(QStringLiteral("https"));
    ASSERT_TRUE(environment.openURL);
    EXPECT_TRUE(environment.openURL(*URL::parse("https://example.com/download")));
    EXPECT_EQ(browser.pages().size(), 1);
}

// The controller keeps the store it writes its dismissals to, even when it outlives
// whoever opened it (it is shared).
TEST(UpdateEnvironment, TheDefaultsKeepTheStoreAlive) {
    const TemporaryFolder folder;
    const SorvelPlaces places =
        CompositionPlace::forHome(URL::fileURL(folder / "home", true), static_cast<std::uint32_t>(::getuid()))
            .places();
    std::shared_ptr<GuardedSettings> store = openApplicationSettings(places);
    // A weak pointer observes the store without owning it, so it does not affect the lifetime
    // being tested.
    const std::weak_ptr<GuardedSettings> watched = store;
    // The store is moved in, leaving this function no reference of its own; a copy would keep the
    // store alive by itself and the checks would prove nothing about the defaults.
    AppUpdateController::Environment environment = applicationUpdateEnvironment(places, std::move(store));
    EXPECT_FALSE(watched.expired());
    environment.defaults->setInteger(dismissalKey, 4);
    EXPECT_NE(readFile(folder / "home/.config/Sorvel/Sorvel.ini").find(std::string(dismissalKey) + "=4\n"),
              std::string::npos);
    // Dropping the defaults alone must free the store while the rest of the environment still
    // exists, so no other member may hold a reference to it.
    environment.defaults.reset();
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace sorvel::test
