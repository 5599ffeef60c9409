/*
 * Checks the parser for two launchctl text reports against stored samples and tables of small
 * hand-built reports. One call turns the override list into a map from label to flag; the other
 * takes a service description and the target it should describe, and returns the top-level path.
 * Both answer with an empty optional when the report breaks the grammar, so the tables mostly
 * probe where acceptance ends. The last test covers the brace counter on single lines.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <system/startup/StartupLaunchctlParser.hpp>

namespace sorvel::startup_launchctl_parser_test {
namespace {

namespace Parser = StartupLaunchctlParser;

// A file that is missing or cannot be opened leaves the stream empty, so the check here fails with
// the fixture's name. It does not stop the test, so a parse failure may follow it.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(SORVEL_SYSTEM_FIXTURES) + "/launchctl/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    EXPECT_FALSE(bytes.str().empty()) << name;
    return bytes.str();
}

constexpr const char* target = "gui/501/org.example.agent";

TEST(StartupLaunchctlParserTest, StoredReportsParse) {
    const auto overrides = Parser::disabled(fixture("print-disabled.txt"));
    ASSERT_TRUE(overrides);
    const std::map<std::string, bool> expected{{"org.example.agent", true},
                                               {"org.example.other", false},
                                               {"com.vendor.updater", true},
                                               {"com.vendor.helper", false}};
    EXPECT_EQ(*overrides, expected);

    // The nested "path = " in the arguments block, the quoted brace and the escaped
    // quote inside the environment block all leave the top-level path alone.
    EXPECT_EQ(Parser::path(fixture("print-agent.txt"), target),
              "/Users/someone/Library/LaunchAgents/org.example.agent.plist");
    // The same report is refused for another target, because the header line has to name the
    // service that was asked for.
    EXPECT_EQ(Parser::path(fixture("print-agent.txt"), "gui/501/org.example.other"), std::nullopt);
}

TEST(StartupLaunchctlParserTest, OverrideListGrammar) {
    const std::string head = "disabled services = {\n";
    struct Case {
        std::string report;
        std::optional<std::map<std::string, bool>> expected;
    };
    using Map = std::map<std::string, bool>;
    // An empty map means a valid list without entries, while nullopt means the report was refused.
    // One bad entry refuses the whole report, even next to good ones, and a repeated label is
    // refused even when both values agree. The carriage return row fails because trimming leaves
    // line breaks in place, and the bytes C3 28 fail because they are not valid UTF-8.
    const std::vector<Case> cases{
        {head + "}\n", Map{}},
        {"\n\n" + head + "\n\t\"a\" => true\n\n}\n\n", Map{{"a", true}}},
        // Trimming takes every space separator and tabs, but not line breaks.
        {head + "\xC2\xA0\t\"a\" => false\xE2\x80\x83\n}", Map{{"a", false}}},
        {"}\n", std::nullopt},
        {"", std::nullopt},
        {head, std::nullopt},
        {head + "\"a\" => true\n", std::nullopt},
        {"disabled services = {\n\"a\" => true\n}\nmore\n", std::nullopt},
        {"Disabled services = {\n}\n", std::nullopt},
        {head + "\"a\" => Disabled\n}\n", std::nullopt},
        {head + "\"a\" => True\n}\n", std::nullopt},
        {head + "\"a\" => yes\n}\n", std::nullopt},
        {head + "a => true\n}\n", std::nullopt},
        {head + "\"\" => true\n}\n", std::nullopt},
        {head + "\" => true\n}\n", std::nullopt},
        {head + "\"a\"b\" => true\n}\n", std::nullopt},
        {head + "\"a\" => true => false\n}\n", std::nullopt},
        {head + "\"a\"=>true\n}\n", std::nullopt},
        {head + "\"a\" => enabled\n\"a\" => disabled\n}\n", std::nullopt},
        {head + "\"a\" => true\n\"a\" => true\n}\n", std::nullopt},
        {head + "\"nested\" => {\n}\n}\n", std::nullopt},
        {head + "\"a\" => true\r\n}\n", std::nullopt},
        {head + "\"\xC3\x28\" => true\n}\n", std::nullopt},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(Parser::disabled(item.report), item.expected) << item.report;
    }
}

TEST(StartupLaunchctlParserTest, ServiceDescriptionGrammar) {
    const std::string head = std::string(target) + " = {\n";
    struct Case {
        std::string report;
        std::optional<std::string> expected;
    };
    // Only a path at depth one counts, and it must be absolute and appear once. In the row with "x
    // = }" that brace already closes the service, so the final brace is one too many. In the last
    // row the two braces cancel to zero, so the depth holds and they stay part of the path. The
    // row with a NUL passes its length, 21, because a plain C string would end after "/a".
    const std::vector<Case> cases{
        {head + "\tpath = /a b/c.plist\n}\n", "/a b/c.plist"},
        {head + "\tpath = /a.plist\n}\n\n\t\n", "/a.plist"},
        {head + "}\n", std::nullopt},
        {head + "\tpath = /a.plist\n}\nextra\n", std::nullopt},
        {head + "\tpath = /a.plist\n\tpath = /a.plist\n}\n", std::nullopt},
        {head + "\tpath = relative.plist\n}\n", std::nullopt},
        {head + "\tpath = /a.plist\n", std::nullopt},
        {head, std::nullopt},
        {std::string(target) + " = {", std::nullopt},
        {"", std::nullopt},
        {"\n" + head + "\tpath = /a.plist\n}\n", std::nullopt},
        {"gui/501/org.example.other = {\n\tpath = /a.plist\n}\n", std::nullopt},
        {head + "\tinner = {\n\t\tpath = /nested.plist\n\t}\n}\n", std::nullopt},
        {head + "\tinner = {\n\t\tpath = /nested.plist\n\t}\n\tpath = /top.plist\n}\n", "/top.plist"},
        {head + "\tname = \"{\"\n\tpath = /a.plist\n}\n", "/a.plist"},
        {head + "\tname = \"a \\\" {\"\n\tpath = /a.plist\n}\n", "/a.plist"},
        {head + "\tname = \"open\n\tpath = /a.plist\n}\n", std::nullopt},
        {head + "\tname = \"dangling\\\n}\n", std::nullopt},
        {head + "\tname = a \\\" b\n\tpath = /a.plist\n}\n", std::nullopt},
        {head + "}}\n", std::nullopt},
        {head + "\tx = }\n}\n", std::nullopt},
        {head + std::string("\tpath = /a\0b.plist\n}\n", 21), std::nullopt},
        {head + "\tpath = /a.plist } {\n}\n", "/a.plist } {"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(Parser::path(item.report, target), item.expected) << item.report;
    }
}

TEST(StartupLaunchctlParserTest, BraceDepthIgnoresQuotedBraces) {
    // The number is opening minus closing braces outside quotes, so "{{}" gives 2 - 1 = 1. A line
    // has no count at all if a quote stays open or a backslash stands outside quotes.
    const std::vector<std::pair<std::u32string, std::optional<int>>> cases{
        {U"", 0},
        {U"a = {", 1},
        {U"}", -1},
        {U"\"{\" }", -1},
        {U"\"a\\\"{\"", 0},
        {U"\\\"{", std::nullopt},
        {U"\"open", std::nullopt},
        {U"\"a\\", std::nullopt},
        {U"{{}", 1},
    };
    for (const auto& [line, expected] : cases) {
        // A std::u32string cannot be streamed into the message, so a failing row is identified by
        // its length.
        EXPECT_EQ(Parser::braceDelta(line), expected) << "line of " << line.size() << " scalars";
    }
}

} // namespace
} // namespace sorvel::startup_launchctl_parser_test
