/*
 * Checks which picture is taken out of an icon file and which files are refused. The files are
 * assembled in memory from a list of typed elements, and choose() either returns one picture with
 * its format, side and bytes or returns nothing. The tests go from the container's structure,
 * through the limit on elements and the rules for a single picture, to the preference among
 * several. The last one covers run-length pictures, which are handed on as a small icon file of
 * their own.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <app/presentation/uninstaller/ApplicationIconFile.hpp>
#include <support/IconFixtures.hpp>
#include <support/ReadableBytes.hpp>

namespace sorvel {
namespace {

using ApplicationIconFile::choose;
using ApplicationIconFile::Picture;
using ApplicationIconFile::PictureFormat;
using test::IconElement;
using test::iconFile;
using test::pngHeader;

TEST(ApplicationIconFile, RefusesFilesThatAreNotWhatTheySay) {
    const std::string good = iconFile({{"ic07", pngHeader(128, 128)}});
    // This guards the cases below: if the intact file were refused too, every refusal that follows
    // would pass without proving anything.
    ASSERT_TRUE(choose(good)) << "the well-formed file the cases below break";

    std::string cutHeader = good + "ic08"; // an element header without its length
    // Bytes 4 to 7 hold the total length, big-endian. It is raised to 0x35, or 53, which is the 49
    // bytes of the intact file plus the four added, so the length check passes and the cut element
    // header is what gets refused. The explicit size 4 keeps the zero bytes, at which a plain C
    // string would end.
    cutHeader.replace(4, 4, std::string("\x00\x00\x00\x35", 4));
    ASSERT_EQ(cutHeader.size(), 0x35u);
    std::string elementPastEnd = good;
    // The first element starts at offset 8 with its type, so its length sits at 12. The true
    // length is 41, an 8-byte header and 33 bytes of data, and 0x69 is 105, which points 64 bytes
    // past the end.
    elementPastEnd.replace(12, 4, std::string("\x00\x00\x00\x69", 4)); // 64 bytes more than it has
    std::string elementTooShort = good;
    // An element's length includes its own 8-byte header, so 4 is impossible. A walk that accepted
    // such a value could step backwards into the header or, with zero, stay in place.
    elementTooShort.replace(12, 4, std::string("\x00\x00\x00\x04", 4));

    struct Case {
        const char* name;
        std::string file;
    };
    // The stated lengths 1000 and 20 stand against a real size of 49. The total has to match
    // exactly, so one byte missing or one byte extra is refused as well.
    const Case cases[] = {
        {"empty", ""},
        {"no elements", iconFile({})},
        {"header only, cut", "icns"},
        {"stated length larger", iconFile({{"ic07", pngHeader(128, 128)}}, 1000)},
        {"stated length smaller", iconFile({{"ic07", pngHeader(128, 128)}}, 20)},
        {"truncated", good.substr(0, good.size() - 1)},
        {"trailing bytes", good + "x"},
        {"element header cut", cutHeader},
        {"element past the end", elementPastEnd},
        {"element shorter than its header", elementTooShort},
        {"other magic", "icnz" + good.substr(4)},
        {"a PNG file", pngHeader(128, 128)},
        {"TIFF bytes", std::string("II*\x00\x08\x00\x00\x00", 8) + std::string(64, '\0')},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(choose(c.file)) << c.name;
    }
}

TEST(ApplicationIconFile, LooksAtNoMoreThanSixtyFourElements) {
    std::vector<IconElement> elements(63, IconElement{"icnV", std::string(4, '\0')});
    elements.push_back({"ic07", pngHeader(128, 128)});
    ASSERT_TRUE(choose(iconFile(elements))) << "64 elements";
    // Inserting at the front moves the picture from 64th to 65th place, one beyond the limit,
    // while the file itself stays well formed.
    elements.insert(elements.begin(), IconElement{"info", ""});
    EXPECT_FALSE(choose(iconFile(elements))) << "65 elements, the picture last";

    // A million empty elements (8 MB) end the walk at the 65th: it reads nothing of
    // the file past the first page. (What the refusal costs beside the whole walk is
    // measured by bench/app/ApplicationIconBenchmark.)
    const std::string hostile = test::emptyElementsFile(1'000'000);
    EXPECT_FALSE(choose(hostile));
    // The bound is 8 bytes of file header and 65 element headers of 8 bytes each, 528 in all. The
    // 65th header is allowed for because the walk may look at it before it stops.
    EXPECT_EQ(test::readWithin(hostile, 8 + 65 * 8, [](std::string_view file) { return !choose(file); }), "");
}

TEST(ApplicationIconFile, TakesOnlyPngPicturesOfAtMost1024AndClassicRunLengthPictures) {
    struct Case {
        const char* name;
        std::vector<IconElement> elements;
        std::optional<std::uint32_t> side; // none: refused
    };
    // A PNG is bounded on each axis separately, so 1025 by 1 is refused, and the side reported for
    // 128 by 64 is the longer one. Cutting the 33-byte PNG header to 30 leaves it incomplete. For
    // "is32", a 16 by 16 picture, the limit is four bytes a pixel, or 1024, and the case has 1025.
    const Case cases[] = {
        {"1024 PNG", {{"ic10", pngHeader(1024, 1024)}}, 1024},
        {"1025 wide", {{"ic10", pngHeader(1025, 1)}}, std::nullopt},
        {"1025 high", {{"ic10", pngHeader(1, 1025)}}, std::nullopt},
        {"5000 PNG", {{"ic10", pngHeader(5000, 5000)}}, std::nullopt},
        {"zero width", {{"ic07", pngHeader(0, 128)}}, std::nullopt},
        {"oblong", {{"ic07", pngHeader(128, 64)}}, 128},
        {"PNG header cut", {{"ic07", pngHeader(128, 128).substr(0, 30)}}, std::nullopt},
        {"JPEG 2000 only",
         {{"ic07", test::jpeg2000Header()}, {"ic08", test::jpeg2000Header()}},
         std::nullopt},
        {"TIFF in an image element",
         {{"ic07", std::string("II*\x00\x08\x00\x00\x00", 8) + std::string(64, '\0')}},
         std::nullopt},
        {"PNG in an element that holds no picture", {{"info", pngHeader(128, 128)}}, std::nullopt},
        // The icon-file decoder would decode these as they are, bypassing the bounds.
        {"PNG in a run-length element", {{"it32", pngHeader(5000, 5000)}}, std::nullopt},
        {"JPEG 2000 in a run-length element", {{"it32", test::jpeg2000Header()}}, std::nullopt},
        {"run-length 128", {{"it32", test::runLengthPicture(128, 1, 2, 3, true)}}, 128},
        {"run-length larger than uncompressed",
         {{"is32", std::string(4 * 16 * 16 + 1, '\x01')}},
         std::nullopt},
        {"run-length empty", {{"il32", ""}}, std::nullopt},
        {"a lone mask", {{"t8mk", std::string(128 * 128, '\xFF')}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Picture> chosen = choose(iconFile(c.elements));
        // Stopping here on a mismatch is what makes the dereference of c.side below valid: past
        // this line both optionals are filled or both are empty.
        ASSERT_EQ(chosen.has_value(), c.side.has_value()) << c.name;
        if (chosen) {
            EXPECT_EQ(chosen->side, *c.side) << c.name;
        }
    }
}

TEST(ApplicationIconFile, ChoosesThePictureNearest128) {
    struct Case {
        const char* name;
        std::vector<IconElement> elements;
        std::string expected; // the chosen element's data
    };
    const std::string rle128 = test::runLengthPicture(128, 9, 9, 9);
    // Nearness is the distance of the side from 128. Side 32 is 96 away and beats 256, which is
    // 128 away; 64 and 192 are both 64 away, so the larger wins. The side comes from the PNG data
    // and not from the element's type, as "ic13" carries 192 in one case and 128 in another. The
    // suffixes "a" and "b" tell apart two pictures that are otherwise equal.
    const Case cases[] = {
        {"exact beats both sides",
         {{"ic11", pngHeader(32, 32)}, {"ic07", pngHeader(128, 128)}, {"ic10", pngHeader(1024, 1024)}},
         pngHeader(128, 128)},
        {"the nearer of two",
         {{"ic08", pngHeader(256, 256)}, {"ic11", pngHeader(32, 32)}},
         pngHeader(32, 32)},
        {"the larger on a tie",
         {{"ic12", pngHeader(64, 64)}, {"ic13", pngHeader(192, 192)}},
         pngHeader(192, 192)},
        {"a PNG before run-length of one side",
         {{"it32", rle128}, {"ic07", pngHeader(128, 128)}},
         pngHeader(128, 128)},
        {"the first of equals",
         {{"ic07", pngHeader(128, 128) + "a"}, {"ic13", pngHeader(128, 128) + "b"}},
         pngHeader(128, 128) + "a"},
        {"a refused picture is passed over",
         {{"ic07", pngHeader(5000, 5000)}, {"ic08", test::jpeg2000Header()}, {"ic09", pngHeader(512, 512)}},
         pngHeader(512, 512)},
    };
    for (const Case& c : cases) {
        const std::optional<Picture> chosen = choose(iconFile(c.elements));
        ASSERT_TRUE(chosen) << c.name;
        EXPECT_EQ(chosen->format, PictureFormat::png) << c.name;
        EXPECT_EQ(chosen->bytes, c.expected) << c.name;
    }
}

TEST(ApplicationIconFile, GivesARunLengthPictureAFileOfItsOwnWithItsMask) {
    const std::string picture = test::runLengthPicture(128, 200, 10, 10, true);
    const std::string mask(128 * 128, '\x80');
    // The mask comes before the picture here, so it has to be found wherever it stands. The
    // refused JPEG 2000 picture and the unrelated element must not be carried over.
    const std::optional<Picture> withMask = choose(
        iconFile({{"ic07", test::jpeg2000Header()}, {"t8mk", mask}, {"info", "x"}, {"it32", picture}}));
    ASSERT_TRUE(withMask);
    EXPECT_EQ(withMask->format, PictureFormat::icns);
    EXPECT_EQ(withMask->side, 128u);
    // The result is a new file with the picture first and the mask second, whatever the source
    // order was. The mask fits because it has one byte a pixel, 128 * 128 = 16384.
    EXPECT_EQ(withMask->bytes, iconFile({{"it32", picture}, {"t8mk", mask}}));

    // A mask of another size, or one holding a PNG stream (which the decoder would
    // take for one more picture, of any size), is not its mask.
    std::string pngMask = pngHeader(5000, 5000);
    // Padding to the exact mask size means the size check alone would accept this data, so its
    // content has to be examined too.
    pngMask.resize(128 * 128, '\0');
    const std::optional<Picture> wrongMask = choose(iconFile({{"it32", picture},
                                                              {"t8mk", std::string(100, '\x80')},
                                                              {"t8mk", pngMask},
                                                              {"s8mk", std::string(256, '\x80')}}));
    ASSERT_TRUE(wrongMask);
    // With no fitting mask the picture is still chosen and goes out alone. The 256-byte "s8mk"
    // belongs to a 16 by 16 picture and must not be paired with this one.
    EXPECT_EQ(wrongMask->bytes, iconFile({{"it32", picture}}));
}

} // namespace
} // namespace sorvel
