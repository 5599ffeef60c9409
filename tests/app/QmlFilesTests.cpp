/*
 * Checks the QML sources as text and the symbol font as loaded. The first test finds each text
 * element with a regular expression, cuts out its body with block and looks for a plain textFormat
 * among the element's own properties. The second maps symbol names to code points and asks the
 * font whether it can draw them.
 */
#include <QFontDatabase>
#include <QRawFont>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include <app/presentation/common/SymbolGlyphs.hpp>
#include <app/presentation/workspace/WorkspaceSection.hpp>

namespace sorvel::test {
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The body of the block that opens at `open` (the position of its "{").
std::string block(const std::string& text, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        // The brace at open raises the depth to 1 and its partner brings it back to 0: "{ a { } }
        // b" gives "{ a { } }". A block that is never closed runs to the end of the text.
        depth += text[i] == '{' ? 1 : text[i] == '}' ? -1 : 0;
        if (depth == 0) {
            return text.substr(open, i - open + 1);
        }
    }
    return text.substr(open);
}

// Text elements render markup unless told otherwise: a file name with tags could
// restyle a screen or load a remote image. Every text element is plain.
TEST(QmlFiles, EveryTextElementIsPlainText) {
    // The word boundary keeps out names that merely end in Text, such as SelectablePathText.
    const std::regex element(R"(\b(Text|TextEdit|Label)\s*\{)");
    const std::regex plain(R"(textFormat\s*:\s*(Text|TextEdit)\.PlainText)");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SORVEL_QML_SOURCE_DIR)) {
        if (entry.path().extension() != ".qml") {
            continue;
        }
        ++files;
        const std::string text = contents(entry.path());
        EXPECT_EQ(text.find("RichText"), std::string::npos) << entry.path();
        EXPECT_EQ(text.find("StyledText"), std::string::npos) << entry.path();
        EXPECT_EQ(text.find("MarkdownText"), std::string::npos) << entry.path();
        for (auto match = std::sregex_iterator(text.begin(), text.end(), element);
             match != std::sregex_iterator(); ++match) {
            // The match ends with the brace, so its last character is where the block opens: "Text
            // {" at 10 gives 15.
            const std::size_t open = static_cast<std::size_t>(match->position() + match->length() - 1);
            const std::string body = block(text, open);
            // Only the element's own properties count, not those of nested elements.
            std::string own;
            // Keeps what stands at depth 1: "{ a { b } c }" leaves "{ a } c ". A nested text
            // element is judged by its own match.
            int depth = 0;
            for (const char c : body) {
                depth += c == '{' ? 1 : c == '}' ? -1 : 0;
                if (depth == 1) {
                    own += c;
                }
            }
            EXPECT_TRUE(std::regex_search(own, plain))
                << entry.path().filename() << ": a " << match->str(1) << " at offset " << match->position()
                << " without textFormat PlainText";
        }
    }
    // Without this a wrong or empty folder would pass with nothing checked.
    EXPECT_GT(files, 10);
}

TEST(QmlFiles, TheSymbolFontHasEveryGlyphTheScreensName) {
    QFont font(QString::fromUtf8(symbolFontFamily.data(), static_cast<qsizetype>(symbolFontFamily.size())));
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    // Qt substitutes another family for one it cannot find, so a valid font alone does not prove
    // that the symbol font was loaded.
    ASSERT_EQ(raw.familyName().toStdString(), std::string(symbolFontFamily));
    std::vector<std::string_view> names{"arrow.clockwise", "slider.horizontal.3",    "info.circle",
                                        "xmark",           "circle.lefthalf.filled", "chevron.down"};
    // The cleanup lists, the smart cleanup, the chooser of files and folders and the workspace sheets.
    for (const std::string_view name :
         {"lock", "folder", "checkmark.circle", "exclamationmark.triangle", "stop.circle", "lock.fill",
          "square", "checkmark.square.fill", "minus.square.fill", "chevron.up", "sparkles",
          "arrow.up.forward.square", "doc", "house", "arrow.up", "minus.circle"}) {
        names.push_back(name);
    }
    for (const RailEntry& entry : railEntries()) {
        names.push_back(entry.symbol);
    }
    for (const std::string_view name : names) {
        const auto codePoint = symbolCodePoint(name);
        ASSERT_TRUE(codePoint) << name;
        EXPECT_TRUE(raw.supportsCharacter(static_cast<uint>(*codePoint))) << name;
    }
    // An unknown name must give no code point, or the check in the loop would prove nothing.
    EXPECT_EQ(symbolCodePoint("no.such.symbol"), std::nullopt);
}

} // namespace
} // namespace sorvel::test
