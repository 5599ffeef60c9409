/*
 * Checks how the identity of a startup property list is formed, stored and read from disk. The
 * label and revision tests work on values alone: the label rule, the hash over the identity's
 * fields and its JSON form. The file tests build a small Agents folder, pass its URL as the root
 * beside the list's URL, and sort the result of `read` into a reading, a refusal kind or a parser
 * refusal. One of them alters the list through a hook that `read` runs before its second status
 * check, so a list that changes in the middle of a read is covered too.
 */
#include <cerrno>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/model/PropertyList.hpp>
#include <core/model/Sha256.hpp>
#include <platform/FileReadError.hpp>
#include <support/AccountFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/startup/StartupControlIdentity.hpp>
#include <system/startup/StartupTestSupport.hpp>

namespace sorvel::startup_control_identity_test {
namespace {

using platform::FileReadError;
using test::TemporaryFolder;
using Kind = FileReadError::Kind;

// Fixture of the tests that touch files; the label and revision tests, which open none, use plain
// TEST.
class StartupControlIdentityTest : public test::LeakCheckedTest {};

// The owner that `read` is told to expect unless a case says otherwise. The "another owner" case
// passes `me + 1`, so the file stays the same and only the expectation is wrong.
const std::uint32_t me = static_cast<std::uint32_t>(::getuid());

// The outcome of one read: the reading, or the kind of refusal (a parser refusal
// reads as `corruptFile` with `parserRefused` set).
struct Outcome {
    std::optional<StartupControlIdentity::Reading> reading;
    std::optional<Kind> refusal;
    bool parserRefused = false;
};

// Turns the two expected exception types into values, so that a table can compare them. Any other
// exception passes through and fails the calling test. `beforeSecondStatus` goes straight to
// `read`; left empty, nothing happens between its two looks at the file.
Outcome readOutcome(const URL& url, const URL& root, std::uint32_t uid = me,
                    const std::function<void()>& beforeSecondStatus = {}) {
    Outcome outcome;
    try {
        outcome.reading = StartupControlIdentity::read(url, root, uid, beforeSecondStatus);
    } catch (const FileReadError& error) {
        outcome.refusal = error.kind();
    } catch (const PropertyListError&) {
        // Only the flag is set here and `refusal` stays empty, so a caller has to look at
        // `parserRefused` before it takes an empty `refusal` for success.
        outcome.parserRefused = true;
    }
    return outcome;
}

TEST(StartupControlLabelTest, LabelRule) {
    // The reserved prefix includes its final dot and ignores case: "com.apple" and
    // "com.applex.tool" pass, while "com.apple.tool" and "com.APPLE." do not. A label starts with
    // an ASCII letter or digit and holds at most 255 bytes, so both sides of that limit are
    // listed.
    const std::vector<std::pair<std::string, bool>> cases{
        {"org.example.agent", true},
        {"A", true},
        {"9lives_x-y.z", true},
        {"com.applex.tool", true},
        {"com.apple", true},
        {"com.apple.tool", false},
        {"COM.Apple.tool", false},
        {"com.APPLE.", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {".x", false},
        {"-x", false},
        {"_x", false},
        {"a b", false},
        {"a/b", false},
        {"a\nb", false},
        {"\xC3\xA9t\xC3\xA9", false},
    };
    for (const auto& [label, valid] : cases) {
        EXPECT_EQ(StartupControlIdentity::validLabel(label), valid) << label;
    }
}

TEST(StartupControlLabelTest, RevisionJoinsAllSevenFields) {
    StartupControlIdentity identity{
        501,    "gui/501", "org.example.agent", "/home/u/Library/LaunchAgents/org.example.agent.plist", 2049,
        123456, ""};
    // 32 times "ab" gives 64 characters, the length of a SHA-256 in hex. The change to
    // `digest[63]` below therefore hits the last character, turning 'b' into 'c'.
    for (int index = 0; index < 32; ++index) {
        identity.digest += "ab";
    }
    // sha256("501|gui/501|org.example.agent|/home/u/…/org.example.agent.plist|2049|123456|abab…")
    EXPECT_EQ(identity.revision(), "44af0dd6deb67f40cab4fceb6b30743b1713e117e0b3416600e0efe585161aa9");

    // Each entry changes a single field, in the order in which the fields are joined, so the index
    // in a failure message names the field: 4 is the device. A field left out of the hash would
    // give an unchanged revision here.
    const std::vector<std::function<void(StartupControlIdentity&)>> changes{
        [](auto& value) { value.uid = 502; },        [](auto& value) { value.domain = "gui/502"; },
        [](auto& value) { value.label = "org.x"; },  [](auto& value) { value.path += "x"; },
        [](auto& value) { value.device = 2050; },    [](auto& value) { value.inode = 123457; },
        [](auto& value) { value.digest[63] = 'c'; },
    };
    for (std::size_t index = 0; index < changes.size(); ++index) {
        StartupControlIdentity changed = identity;
        changes[index](changed);
        EXPECT_NE(changed.revision(), identity.revision()) << "field " << index;
        EXPECT_NE(changed, identity);
    }

    // The stored form: exactly seven keys, numbers as numbers, and back.
    const Json json = identity;
    // Compared as text, so the order of the keys and the unquoted numbers count, not just the
    // values.
    EXPECT_EQ(
        json::serialize(json),
        "{\"uid\":501,\"domain\":\"gui/501\",\"label\":\"org.example.agent\",\"path\":\"/home/u/Library/"
        "LaunchAgents/org.example.agent.plist\",\"device\":2049,\"inode\":123456,\"digest\":\"" +
            identity.digest + "\"}");
    EXPECT_EQ(fromJson<StartupControlIdentity>(json), identity);
    for (const char* key : {"uid", "domain", "label", "path", "device", "inode", "digest"}) {
        // A fresh copy for each key keeps the others intact, so the error can only come from the
        // key under test. An array is the wrong type for the text fields and the numbers alike.
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(fromJson<StartupControlIdentity>(missing), DecodingError) << key;
        Json wrongType = json;
        wrongType[key] = Json::array();
        EXPECT_THROW(fromJson<StartupControlIdentity>(wrongType), DecodingError) << key;
    }
    // 4294967296 is 2^32, one more than 32 bits can hold. Cut down silently it would become 0, the
    // uid of root, so decoding has to throw.
    Json tooLargeUid = json;
    tooLargeUid["uid"] = 4294967296ULL;
    EXPECT_THROW(fromJson<StartupControlIdentity>(tooLargeUid), DecodingError);
}

TEST_F(StartupControlIdentityTest, ReadRefusesEveryUnprovenFile) {
    const test::SharedTestGroup groups;
    struct Case {
        std::string name;
        // Builds the fixture below the temporary folder; returns the list's path.
        std::function<std::string(const TemporaryFolder&)> build;
        // Empty means that the list must be accepted, unless `parserRefused` is set; then this
        // field is not looked at.
        std::optional<Kind> refusal;
        bool disabled = false;
        bool parserRefused = false;
        // The owner `read` is told to expect; it does not change who owns the file.
        std::uint32_t uid = me;
    };
    // Makes a builder for an otherwise valid list with `extra` added. The builder runs long after
    // this call has returned, so it holds `extra` by value; a reference would dangle.
    const auto plain = [](const std::string& extra) {
        return [extra](const TemporaryFolder& home) {
            test::writeFile(home / "Agents/a.plist", test::agentPlist("org.example.a", extra));
            return home / "Agents/a.plist";
        };
    };
    // Makes a builder for a valid list of exactly `size` bytes, so that only the size limit can
    // decide. `size` must exceed the text around the padding, or the unsigned subtraction wraps
    // round.
    const auto sized = [](std::size_t size) {
        return [size](const TemporaryFolder& home) {
            std::string bytes = test::agentPlist("org.example.a", "<key>Pad</key><string>");
            const std::string tail = "</string>\n</dict>\n</plist>\n";
            // `extra` left a string element open, so the closing dict and plist tags are cut off
            // here and come back in `tail`, after the string's own end tag. This relies on
            // `agentPlist` ending in exactly those 17 bytes.
            bytes = bytes.substr(0, bytes.size() - std::string("</dict>\n</plist>\n").size());
            // With the 27 bytes of `tail` counted in, the padding fills what is left: the total is
            // the start, the x's and the tail, which is `size`.
            bytes += std::string(size - bytes.size() - tail.size(), 'x') + tail;
            test::writeFile(home / "Agents/a.plist", bytes);
            return home / "Agents/a.plist";
        };
    };
    // Fields left out at the end of an entry keep their defaults: not disabled, no parser refusal,
    // owned by `me`. Most entries differ from an acceptable list in one respect, so a wrong result
    // points at one rule.
    const std::vector<Case> cases{
        {"plain", plain(""), std::nullopt},
        {"Disabled true", plain("<key>Disabled</key><true/>\n"), std::nullopt, true},
        {"Disabled false", plain("<key>Disabled</key><false/>\n"), std::nullopt, false},
        {"Disabled integer 1", plain("<key>Disabled</key><integer>1</integer>\n"), Kind::corruptFile},
        {"Disabled integer 0", plain("<key>Disabled</key><integer>0</integer>\n"), Kind::corruptFile},
        {"Disabled text", plain("<key>Disabled</key><string>true</string>\n"), Kind::corruptFile},
        {"exactly 1,048,576 bytes", sized(1'048'576), std::nullopt},
        {"1,048,577 bytes", sized(1'048'577), Kind::noPermission},
        {"list is a link",
         [](const TemporaryFolder& home) {
             // The target is a valid list, so its content gives no ground for the refusal.
             test::writeFile(home / "real.plist", test::agentPlist("org.example.a"));
             test::makeSymlink(home / "real.plist", home / "Agents/a.plist");
             return home / "Agents/a.plist";
         },
         Kind::noPermission},
        {"folder through a link",
         [](const TemporaryFolder& home) {
             test::makeFolder(home / "Real");
             test::writeFile(home / "Real/a.plist", test::agentPlist("org.example.a"));
             ::rmdir((home / "Agents").c_str());
             // The link takes the name of the Agents folder made by the loop, which could be
             // removed because it was still empty. The root handed to `read` is thus itself a
             // link.
             test::makeSymlink(home / "Real", home / "Agents");
             return home / "Agents/a.plist";
         },
         Kind::noPermission},
        {"in a subfolder",
         [](const TemporaryFolder& home) {
             // The list lies below the root but not directly in it, which is not enough.
             test::makeFolder(home / "Agents/sub");
             test::writeFile(home / "Agents/sub/a.plist", test::agentPlist("org.example.a"));
             return home / "Agents/sub/a.plist";
         },
         Kind::noPermission},
        {"dot-dot component",
         [](const TemporaryFolder& home) {
             // `sub` has to exist so that the path leads to a real, valid list; the refusal is
             // then due to the form of the path and not to a missing file.
             test::makeFolder(home / "Agents/sub");
             test::writeFile(home / "Agents/a.plist", test::agentPlist("org.example.a"));
             return home / "Agents/sub/../a.plist";
         },
         Kind::noPermission},
        {"extension in capitals",
         [](const TemporaryFolder& home) {
             test::writeFile(home / "Agents/a.PLIST", test::agentPlist("org.example.a"));
             return home / "Agents/a.PLIST";
         },
         Kind::noPermission},
        {"hidden name .plist",
         [](const TemporaryFolder& home) {
             test::writeFile(home / "Agents/.plist", test::agentPlist("org.example.a"));
             return home / "Agents/.plist";
         },
         Kind::noPermission},
        {"missing", [](const TemporaryFolder& home) { return home / "Agents/a.plist"; }, Kind::noPermission},
        {"a folder named a.plist",
         [](const TemporaryFolder& home) {
             test::makeFolder(home / "Agents/a.plist");
             return home / "Agents/a.plist";
         },
         Kind::noPermission},
        {"a FIFO",
         [](const TemporaryFolder& home) {
             ::mkfifo((home / "Agents/a.plist").c_str(), 0600);
             // Nobody writes to this FIFO, so a plain blocking open for reading would hang the
             // test instead of failing it.
             return home / "Agents/a.plist";
         },
         Kind::noPermission},
        {"writable by a group shared with another user",
         [](const TemporaryFolder& home) {
             test::writeFile(home / "Agents/a.plist", test::agentPlist("org.example.a"));
             ::chmod((home / "Agents/a.plist").c_str(), 0664);
             // Mode 0664 is also used by the next case, which is accepted. Only the group differs:
             // group write access matters once another user is in the group.
             EXPECT_EQ(test::giveSharedGroup(home / "Agents/a.plist"), "");
             return home / "Agents/a.plist";
         },
         Kind::noPermission},
        {"writable by the user's own group",
         [](const TemporaryFolder& home) {
             test::writeFile(home / "Agents/a.plist", test::agentPlist("org.example.a"));
             ::chmod((home / "Agents/a.plist").c_str(), 0664);
             return home / "Agents/a.plist";
         },
         std::nullopt},
        {"other-writable",
         [](const TemporaryFolder& home) {
             // 0646 leaves the group without write access, so the refusal can only come from the
             // write bit for others.
             test::writeFile(home / "Agents/a.plist", test::agentPlist("org.example.a"));
             ::chmod((home / "Agents/a.plist").c_str(), 0646);
             return home / "Agents/a.plist";
         },
         Kind::noPermission},
        {"another owner", plain(""), Kind::noPermission, false, false, me + 1},
        {"no Label",
         [](const TemporaryFolder& home) {
             // Well-formed, so the parser accepts it; the missing Label is found afterwards and
             // gives `corruptFile`, not a parser refusal.
             test::writeFile(
                 home / "Agents/a.plist",
                 "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>X</key><true/></dict></plist>");
             return home / "Agents/a.plist";
         },
         Kind::corruptFile},
        {"Label not text",
         [](const TemporaryFolder& home) {
             test::writeFile(home / "Agents/a.plist",
                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key>"
                             "<integer>3</integer></dict></plist>");
             return home / "Agents/a.plist";
         },
         Kind::corruptFile},
        {"reserved Label",
         [](const TemporaryFolder& home) {
             test::writeFile(home / "Agents/a.plist", test::agentPlist("Com.Apple.agent"));
             return home / "Agents/a.plist";
         },
         Kind::corruptFile},
        {"top level array",
         [](const TemporaryFolder& home) {
             test::writeFile(home / "Agents/a.plist",
                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
             return home / "Agents/a.plist";
         },
         Kind::corruptFile},
        {"not a property list",
         [](const TemporaryFolder& home) {
             // Not XML at all: the parser itself throws, hence the empty refusal and the last flag
             // set.
             test::writeFile(home / "Agents/a.plist", "{ Label = x; }");
             return home / "Agents/a.plist";
         },
         std::nullopt, false, true},
    };
    for (const Case& item : cases) {
        // A new folder for each case, so that no link, mode or leftover file reaches the next one.
        TemporaryFolder home;
        test::makeFolder(home / "Agents");
        const std::string path = item.build(home);
        const Outcome outcome =
            readOutcome(URL::fileURL(path), URL::fileURL(home / "Agents", true), item.uid);
        // Has to come before the checks below: a parser refusal leaves `refusal` empty, which
        // would pass for success and then fail for want of a reading.
        if (item.parserRefused) {
            EXPECT_TRUE(outcome.parserRefused) << item.name;
            continue;
        }
        EXPECT_EQ(outcome.refusal, item.refusal) << item.name;
        if (!item.refusal) {
            // ASSERT ends the whole test, not just this case, because the lines below dereference
            // the reading.
            ASSERT_TRUE(outcome.reading) << item.name;
            EXPECT_EQ(outcome.reading->disabled, item.disabled) << item.name;
            EXPECT_EQ(outcome.reading->identity.label, "org.example.a") << item.name;
        }
    }
}

TEST_F(StartupControlIdentityTest, IdentityFollowsTheFileNotItsTimes) {
    TemporaryFolder home;
    test::makeFolder(home / "Agents");
    const std::string path = home / "Agents/a.plist";
    const std::string bytes = test::agentPlist("org.example.a");
    test::writeFile(path, bytes);
    const URL url = URL::fileURL(path);
    const URL root = URL::fileURL(home / "Agents", true);

    const StartupControlIdentity first = StartupControlIdentity::read(url, root, me).identity;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(first.uid, me);
    EXPECT_EQ(first.domain, "gui/" + std::to_string(me));
    EXPECT_EQ(first.path, path);
    EXPECT_EQ(first.inode, status.st_ino);
    EXPECT_EQ(first.device, status.st_dev);
    EXPECT_EQ(first.digest, sha256Hex(bytes));
    EXPECT_EQ(StartupControlIdentity::read(url, root, me).identity, first);

    // Access time 1 s and modification time 2 s after the epoch, surely different from the present
    // ones. Times are no part of the identity, so the revision must hold.
    const timespec times[2] = {{1, 0}, {2, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(StartupControlIdentity::read(url, root, me).identity.revision(), first.revision()) << "touch";

    // The copy is written while the old file still exists, so the two cannot share an inode
    // number. Deleting the old one first could let the file system hand out the same number again.
    test::writeFile(home / "Agents/copy", bytes);
    ASSERT_EQ(::rename((home / "Agents/copy").c_str(), path.c_str()), 0);
    const StartupControlIdentity copy = StartupControlIdentity::read(url, root, me).identity;
    EXPECT_NE(copy.inode, first.inode);
    EXPECT_NE(copy.revision(), first.revision()) << "a copy is another file";

    // Giving a file to another user takes root, so other users skip this part. It shows that the
    // domain follows the uid passed in, not that of the process.
    if (me == 0) {
        // Of a group nobody knows: only a mode closed to the group keeps it readable.
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        ASSERT_EQ(::chown(path.c_str(), 501, 501), 0);
        EXPECT_EQ(StartupControlIdentity::read(url, root, 501).identity.domain, "gui/501");
    }
}

TEST_F(StartupControlIdentityTest, AChangeBetweenReadAndSecondStatusIsRefused) {
    TemporaryFolder home;
    test::makeFolder(home / "Agents");
    const std::string path = home / "Agents/a.plist";
    test::writeFile(path, test::agentPlist("org.example.a"));
    const URL url = URL::fileURL(path);
    const URL root = URL::fileURL(home / "Agents", true);

    // Each change runs inside `read`, after the content was read and before the second status
    // check.
    const std::vector<std::pair<std::string, std::function<void()>>> changes{
        {"replaced by a copy",
         [&] {
             // The bytes are identical, so the digest could not reveal this change; the file
             // behind the path is a different one.
             test::writeFile(home / "Agents/copy", test::agentPlist("org.example.a"));
             ::rename((home / "Agents/copy").c_str(), path.c_str());
         }},
        {"appended to",
         [&] {
             test::writeFile(path, test::agentPlist("org.example.a") + " ");
         }},
        {"new modification time",
         [&] {
             // `UTIME_OMIT` leaves the access time alone and only the modification time moves.
             // Between two reads such a touch is harmless, as the test above shows; within one
             // read it is refused.
             const timespec times[2] = {{UTIME_OMIT, UTIME_OMIT}, {3, 7}};
             ::utimensat(AT_FDCWD, path.c_str(), times, 0);
         }},
        {"removed",
         [&] {
             ::unlink(path.c_str());
         }},
    };
    for (const auto& [name, change] : changes) {
        // Written anew each round, since the change before may have altered or removed the list.
        test::writeFile(path, test::agentPlist("org.example.a"));
        EXPECT_EQ(readOutcome(url, root, me, change).refusal, Kind::noPermission) << name;
    }
}

TEST_F(StartupControlIdentityTest, RejectLinksAndRegularData) {
    TemporaryFolder home;
    test::writeFile(home / "file", "bytes");
    test::makeSymlink(home / "file", home / "link");
    EXPECT_NO_THROW(StartupControlIdentity::rejectLinks(URL::fileURL("/")));
    EXPECT_NO_THROW(StartupControlIdentity::rejectLinks(URL::fileURL(home / "file")));
    // A link, a missing file and a path that runs through a regular file all end in the same kind
    // and message, so a caller cannot tell them apart.
    for (const std::string& refused : {home / "link", home / "missing", home / "file/below"}) {
        try {
            StartupControlIdentity::rejectLinks(URL::fileURL(refused));
            // Reached only if `rejectLinks` returned without throwing.
            ADD_FAILURE() << refused;
        } catch (const FileReadError& error) {
            EXPECT_EQ(error.kind(), Kind::noPermission) << refused;
            EXPECT_STREQ(error.what(), "Нет разрешения на чтение файла или путь содержит ссылку");
        }
    }
    const StartupControlIdentity::RegularData data =
        StartupControlIdentity::regularData(URL::fileURL(home / "file"));
    EXPECT_EQ(data.bytes, "bytes");
    EXPECT_EQ(data.status.size, 5);
    // `regularData` refuses a link by itself, without `rejectLinks` being called first.
    EXPECT_THROW(StartupControlIdentity::regularData(URL::fileURL(home / "link")), FileReadError);
}

} // namespace
} // namespace sorvel::startup_control_identity_test
