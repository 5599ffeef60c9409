#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/BaseFolders.hpp>

namespace sorvel::platform {
namespace {

// An environment holding exactly these variables; every key asked is recorded.
struct FakeEnvironment {
    std::map<std::string, std::string> values;
    std::vector<std::string> asked;

    EnvironmentLookup lookup() {
        return [this](const std::string& key) -> std::optional<std::string> {
            asked.push_back(key);
            const auto found = values.find(key);
            return found != values.end() ? std::optional(found->second) : std::nullopt;
        };
    }
};

std::string folderOf(const BaseFolders& folders, const std::string& variable) {
    if (variable == "XDG_CACHE_HOME") {
        return folders.cache;
    }
    if (variable == "XDG_DATA_HOME") {
        return folders.data;
    }
    if (variable == "XDG_CONFIG_HOME") {
        return folders.config;
    }
    return folders.state;
}

TEST(BaseFolders, EachVariableCountsOnlyWhenItIsAnAbsolutePath) {
    const std::map<std::string, std::string> fallbacks{{"XDG_CACHE_HOME", "/home/u/.cache"},
                                                       {"XDG_DATA_HOME", "/home/u/.local/share"},
                                                       {"XDG_CONFIG_HOME", "/home/u/.config"},
                                                       {"XDG_STATE_HOME", "/home/u/.local/state"}};
    struct Case {
        const char* name;
        std::optional<std::string> value;
        bool taken;
    };
    const Case cases[] = {
        {"unset", std::nullopt, false},
        {"empty", "", false},
        {"relative", "cache", false},
        {"dot-relative", "./cache", false},
        {"home-relative", "~/cache", false},
        {"absolute", "/srv/u/folder", true},
        {"the root", "/", true},
        {"trailing slash", "/srv/u/folder/", true},
    };
    for (const auto& [variable, fallback] : fallbacks) {
        for (const Case& c : cases) {
            FakeEnvironment environment;
            // The other three are set, so a mix-up of variables shows.
            for (const auto& [other, ignored] : fallbacks) {
                if (other != variable) {
                    environment.values[other] = "/other/" + other;
                }
            }
            if (c.value) {
                environment.values[variable] = *c.value;
            }
            const BaseFolders folders = baseFolders("/home/u", environment.lookup());
            EXPECT_EQ(folderOf(folders, variable), c.taken ? *c.value : fallback)
                << variable << " " << c.name;
            for (const auto& [other, ignored] : fallbacks) {
                if (other != variable) {
                    EXPECT_EQ(folderOf(folders, other), "/other/" + other) << variable << " " << c.name;
                }
            }
            EXPECT_EQ(environment.asked, (std::vector<std::string>{"XDG_CACHE_HOME", "XDG_DATA_HOME",
                                                                   "XDG_CONFIG_HOME", "XDG_STATE_HOME"}))
                << "each variable is read once";
        }
    }
}

TEST(BaseFolders, TheFallbacksLieBelowTheHomeHoweverItIsWritten) {
    FakeEnvironment environment;
    const BaseFolders expected{"/home/u/.cache", "/home/u/.local/share", "/home/u/.config",
                               "/home/u/.local/state"};
    EXPECT_EQ(baseFolders("/home/u", environment.lookup()), expected);
    EXPECT_EQ(baseFolders("/home/u/", environment.lookup()), expected);
    EXPECT_EQ(baseFolders("/", environment.lookup()),
              (BaseFolders{"/.cache", "/.local/share", "/.config", "/.local/state"}));
    EXPECT_EQ(baseFolders("/home/u", {}), expected) << "no environment at all";
}

TEST(BaseFolders, TheProcessEnvironmentIsReadAtEachCall) {
    const EnvironmentLookup environment = processEnvironment();
    const std::string key = "SORVEL_BASE_FOLDERS_TEST";
    ::unsetenv(key.c_str());
    EXPECT_EQ(environment(key), std::nullopt);
    ::setenv(key.c_str(), "", 1);
    EXPECT_EQ(environment(key), std::optional<std::string>(""));
    ::setenv(key.c_str(), "/x", 1);
    EXPECT_EQ(environment(key), std::optional<std::string>("/x"));
    ::unsetenv(key.c_str());
}

} // namespace
} // namespace sorvel::platform
