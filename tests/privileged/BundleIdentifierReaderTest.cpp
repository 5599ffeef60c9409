/*
 * Checks how a bundle identifier is read through the descriptor of an open folder, which
 * identifiers are accepted, and how the names in a folder are listed up to a limit. Real folders,
 * links and pipes are made in a temporary folder, so the refusals come from the file system
 * itself. The fixture turns a result or an error into one text, and each layout is then a single
 * comparison.
 */
#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <privileged/BundleIdentifierReader.hpp>
#include <privileged/RemovalFD.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/model/PropertyList.hpp>
#include <platform/UniqueFd.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/FreeInodes.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::bundle_identifier_reader_test {
namespace {

using test::failureOf;
using test::makeFolder;
using test::writeFile;

// GoogleTest makes a new fixture object for each test, so no bundle is left over from another one.
class BundleIdentifierReaderTest : public test::LeakCheckedTest {
protected:
    // The device is taken from the same descriptor that is read, so the device check agrees here;
    // the mismatch has its own test. The descriptor is closed on return, after the identifier has
    // been copied out.
    std::string read(const std::string& bundle) {
        const UniqueFd fd(::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        EXPECT_TRUE(fd) << bundle;
        struct stat status {};
        EXPECT_EQ(::fstat(fd.get(), &status), 0);
        return BundleIdentifierReader::bundleIdentifier(fd.get(), status.st_dev);
    }
    // The prefix keeps an identifier that was read apart from the text of an error.
    std::string outcome(const std::string& bundle) {
        try {
            return "id " + read(bundle);
        } catch (const Error& error) {
            return error.what();
        }
    }
    // Only the size test gives padTo, to make a list of an exact number of bytes.
    std::string plist(const std::string& identifier, std::size_t padTo = 0) {
        return test::xmlPlist({{"CFBundleIdentifier", identifier}}, padTo);
    }

    test::TemporaryFolder folder;
};

TEST_F(BundleIdentifierReaderTest, LayoutsAndRefusals) {
    test::makeBundle(folder / "Plain.app", "org.example.plain", "Plain");
    EXPECT_EQ(outcome(folder / "Plain.app"), "id org.example.plain");

    makeFolder(folder / "Linked.app");
    // The link leads to a complete bundle that was accepted just above, so the refusal is due to
    // the link alone.
    test::makeSymlink(folder / "Plain.app/Contents", folder / "Linked.app/Contents");
    EXPECT_EQ(outcome(folder / "Linked.app"), "Небезопасная структура пакета");

    // The second layout: Wrapper holds the application, and Info.plist lies directly in it,
    // without Contents. The extension may be in capitals, and other files beside the application
    // do not matter.
    makeFolder(folder / "Wrapped.app");
    makeFolder(folder / "Wrapped.app/Wrapper");
    makeFolder(folder / "Wrapped.app/Wrapper/Game.APP");
    writeFile(folder / "Wrapped.app/Wrapper/Game.APP/Info.plist", plist("org.example.game"));
    writeFile(folder / "Wrapped.app/Wrapper/readme.txt");
    EXPECT_EQ(outcome(folder / "Wrapped.app"), "id org.example.game");
    // With two applications it is not clear whose identifier counts, so the bundle is refused,
    // even though the second one is empty.
    makeFolder(folder / "Wrapped.app/Wrapper/Second.app");
    EXPECT_EQ(outcome(folder / "Wrapped.app"), "Непроверенная оболочка приложения");

    makeFolder(folder / "Empty.app");
    // The number is errno, here ENOENT. A bundle without Contents and one whose Contents has no
    // list end the same way.
    EXPECT_EQ(outcome(folder / "Empty.app"), "Не удалось безопасно открыть файл (2)");
    makeFolder(folder / "NoList.app");
    makeFolder(folder / "NoList.app/Contents");
    EXPECT_EQ(outcome(folder / "NoList.app"), "Не удалось безопасно открыть файл (2)");

    makeFolder(folder / "LinkedList.app");
    makeFolder(folder / "LinkedList.app/Contents");
    test::makeSymlink(folder / "Plain.app/Contents/Info.plist",
                      folder / "LinkedList.app/Contents/Info.plist");
    // On Linux 40 is ELOOP, the answer to opening a symbolic link with O_NOFOLLOW.
    EXPECT_EQ(outcome(folder / "LinkedList.app"), "Не удалось безопасно открыть файл (40)");

    makeFolder(folder / "Pipe.app");
    makeFolder(folder / "Pipe.app/Contents");
    // Opening a pipe for reading normally waits for a writer. There is none here, so a reader that
    // waited would hang the test instead of giving the message.
    ASSERT_EQ(::mkfifo((folder / "Pipe.app/Contents/Info.plist").c_str(), 0600), 0);
    EXPECT_EQ(outcome(folder / "Pipe.app"), "Непроверенные метаданные приложения");

    // A list whose root is not a dictionary and one without the identifier key get the same
    // message.
    test::makeBundle(folder / "Array.app", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
    EXPECT_EQ(outcome(folder / "Array.app"), "Нет подтверждённого владельца пакета");
    test::makeBundle(folder / "NoID.app", test::xmlPlist({{"CFBundleName", "x"}}));
    EXPECT_EQ(outcome(folder / "NoID.app"), "Нет подтверждённого владельца пакета");
    test::makeBundle(folder / "Garbage.app", "not a property list");
    // Calls read directly, because the type of the exception is checked and not its text.
    EXPECT_THROW(read(folder / "Garbage.app"), PropertyListError);
}

// A list of exactly 2'000'000 bytes is still read, and one byte more is refused.
TEST_F(BundleIdentifierReaderTest, SizeLimitAndDevice) {
    test::makeBundle(folder / "Exact.app", plist("org.example.exact", 2'000'000));
    EXPECT_EQ(outcome(folder / "Exact.app"), "id org.example.exact");
    test::makeBundle(folder / "Over.app", plist("org.example.over", 2'000'001));
    EXPECT_EQ(outcome(folder / "Over.app"), "Непроверенные метаданные приложения");

    const UniqueFd fd(::open((folder / "Exact.app").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    ASSERT_EQ(::fstat(fd.get(), &status), 0);
    // This bundle was read without error above, so only the changed device number can be the
    // cause.
    EXPECT_EQ(failureOf([&] { BundleIdentifierReader::bundleIdentifier(fd.get(), status.st_dev + 1); }),
              "Непроверенные метаданные приложения");

    // The binary form is checked only on machines that have the tool to make it.
    if (test::hasPlistutil()) {
        test::makeBundle(folder / "Binary.app", test::binaryPlist(folder, plist("org.example.bin")));
        EXPECT_EQ(outcome(folder / "Binary.app"), "id org.example.bin");
    }
}

// An identifier needs a dot, has no empty part between dots or at its ends, and takes ASCII
// letters, digits, hyphen and underscore. The longest is 255 bytes: 2 + 253 passes and 2 + 254
// does not.
TEST(BundleIdentifierFormTest, ValidIdentifiers) {
    struct FormCase {
        std::string identifier;
        bool valid;
    };
    for (const FormCase& c : std::vector<FormCase>{{"org.example", true},
                                                   {"a-b_c.D9", true},
                                                   {"nodot", false},
                                                   {"a..b", false},
                                                   {".a.b", false},
                                                   {"a.b.", false},
                                                   {"a b.c", false},
                                                   {"é.c", false},
                                                   {"a." + std::string(253, 'b'), true},
                                                   {"a." + std::string(254, 'b'), false}}) {
        EXPECT_EQ(BundleIdentifierReader::validBundleID(c.identifier), c.valid) << c.identifier;
    }
}

TEST(RemovalNamesTest, RawNamesAndTheLimit) {
    test::TemporaryFolder folder;
    // The test needs room for the limit plus four: the limit plus one files in many, the folder
    // itself, and the two files below. Without it the test is skipped instead of failing halfway.
    if (const std::string shortage = test::inodeShortage(folder.path(), maximumNamesPerFolder + 4);
        !shortage.empty()) {
        GTEST_SKIP() << shortage;
    }
    // The byte FF is not valid UTF-8, and the name has to come back unchanged.
    writeFile(folder / "bad\xff");
    writeFile(folder / ".hidden");
    const UniqueFd fd(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> names = removalNames(fd.get());
    // A folder gives its names in no set order, so they are sorted before the comparison. Hidden
    // names are listed, while the entries for the folder itself and its parent are not.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "bad\xff"}));
    EXPECT_EQ(failureOf([] {
                  // The constructor gets no descriptor and takes the reason from errno, so errno
                  // is set right before it. EACCES is 13.
                  errno = EACCES;
                  RemovalFD(-1, "/x");
              }),
              "Не удалось безопасно открыть /x (13)");

    // One name beyond the limit in one folder.
    makeFolder(folder / "many");
    // The loop includes the limit itself, which makes one file more than allowed. Each descriptor
    // is closed at the end of its turn, so they do not pile up.
    for (std::size_t index = 0; index <= maximumNamesPerFolder; ++index) {
        const UniqueFd created(
            ::open((folder / "many/" + std::to_string(index)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        ASSERT_TRUE(created);
    }
    const UniqueFd many(::open((folder / "many").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(failureOf([&] { removalNames(many.get()); }), "Пакет превышает лимит безопасного обхода");
    ASSERT_EQ(::unlink((folder / "many/0").c_str()), 0);
    // With one file removed the folder is exactly at the limit, which is allowed. The descriptor
    // is the one already used above, so the listing has to start again from the beginning and not
    // where the refused call stopped.
    EXPECT_EQ(removalNames(many.get()).size(), maximumNamesPerFolder);
}

} // namespace
} // namespace sorvel::bundle_identifier_reader_test
