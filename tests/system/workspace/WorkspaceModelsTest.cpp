/*
 * Checks the values that the workspace passes around and the JSON in which maintenance results are
 * stored. Most cases go through decodeMaintenanceHistory with texts assembled by resultWith, so
 * each one departs from a valid record in a single spot. The last test goes the other way: it pins
 * the exact text that encodeMaintenanceHistory writes, then decodes it and compares. Together they
 * fix what older history files must look like to remain readable.
 */
#include <string>

#include <gtest/gtest.h>

#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel::workspace_models_test {
namespace {

// Kept in upper case because that is how an id is written out, whatever case it was read in.
const std::string someID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Both arguments are pasted in as raw JSON, so a string must bring its own quotes. That lets a
// case pass a number or an unknown word as the task.
std::string resultWith(const std::string& status, const std::string& task = "\"dns\"") {
    return R"({"id":")" + someID + R"(","date":10.5,"task":)" + task + R"(,"status":)" + status + "}";
}

TEST(WorkspaceModels, ItemTakesItsIdAndNameFromTheURLWithoutTheFolderSlash) {
    // The closing slash marks a folder in the URL and must stay there, but it is dropped from id
    // and name. The space is escaped only in the URL text; the id is the plain path.
    const WorkspaceFileItem item(URL::fileURL("/tmp/a b/Folder/", true), WorkspaceFileKind::folder, 3,
                                 std::nullopt, "s", "d", true);
    EXPECT_EQ(item.id, "/tmp/a b/Folder");
    EXPECT_EQ(item.name, "Folder");
    EXPECT_EQ(item.url.absoluteString(), "file:///tmp/a%20b/Folder/");
}

TEST(WorkspaceModels, RawValuesAreExactAndCaseSensitive) {
    // These raw values are also the task names in the stored history, so renaming one would make
    // existing records fail to decode.
    EXPECT_EQ(fromRawValue<MaintenanceTask>("dns"), MaintenanceTask::dns);
    EXPECT_EQ(fromRawValue<MaintenanceTask>("DNS"), std::nullopt);
    EXPECT_EQ(fromRawValue<MaintenanceTask>("pnpmStore"), MaintenanceTask::pnpmStore);
    EXPECT_EQ(fromRawValue<WorkspaceFileKind>("folder"), WorkspaceFileKind::folder);
    EXPECT_EQ(fromRawValue<WorkspaceFileKind>("Folder"), std::nullopt);
    EXPECT_EQ(fromRawValue<WorkspaceFileKind>("projectArtifact"), WorkspaceFileKind::projectArtifact);
}

TEST(WorkspaceModels, StatusesOfOneTextButAnotherCaseDiffer) {
    // The kind of status is compared as well as the text; skipped and failed both carry just a
    // reason.
    EXPECT_NE(MaintenanceStatus::skipped("a"), MaintenanceStatus::failed("a"));
    EXPECT_EQ(MaintenanceStatus::failed("a"), MaintenanceStatus::failed("a"));
}

// One array element and what must come of it: a status, or a refusal of the whole array.
struct DecodingCase {
    std::string name;
    std::string json;
    std::optional<MaintenanceStatus> expected; // nil: a decoding error
    std::string errorText;                     // when not empty, the exact debug text
};

TEST(WorkspaceModels, HistoryDecodingIsStrictAboutContentAndTolerantAboutExtras) {
    // Only known status keys are counted, and there must be exactly one. An extra "note" is
    // therefore ignored, a misspelt case leaves zero, and completed beside failed makes two.
    // Inside, completed needs a message while skipped and failed need a reason; the other word is
    // refused.
    const std::vector<DecodingCase> cases{
        {"extra status member", resultWith(R"({"completed":{"message":"x"},"note":1})"),
         MaintenanceStatus::completed("x"), ""},
        {"extra inner member", resultWith(R"({"failed":{"reason":"r","code":2}})"),
         MaintenanceStatus::failed("r"), ""},
        {"skipped", resultWith(R"({"skipped":{"reason":"r"}})"), MaintenanceStatus::skipped("r"), ""},
        {"two cases", resultWith(R"({"completed":{"message":"x"},"failed":{"reason":"y"}})"), std::nullopt,
         "Invalid number of keys found, expected one."},
        {"no case", resultWith("{}"), std::nullopt, "Invalid number of keys found, expected one."},
        {"a misspelt case", resultWith(R"({"/ompleted":{"message":"x"}})"), std::nullopt,
         "Invalid number of keys found, expected one."},
        {"skipped with a message", resultWith(R"({"skipped":{"message":"x"}})"), std::nullopt, ""},
        {"completed with a reason", resultWith(R"({"completed":{"reason":"x"}})"), std::nullopt, ""},
        {"unknown task", resultWith(R"({"skipped":{"reason":"r"}})", "\"DNS\""), std::nullopt, ""},
        {"task not a string", resultWith(R"({"skipped":{"reason":"r"}})", "1"), std::nullopt, ""},
        {"status not an object", resultWith(R"("skipped")"), std::nullopt, ""},
        {"lower-case id",
         R"({"id":")" + std::string("6f9619ff-8b86-d011-b42d-00c04fc964ff") +
             R"(","date":1,"task":"dns","status":{"skipped":{"reason":"r"}}})",
         MaintenanceStatus::skipped("r"), ""},
        {"bad id", R"({"id":"nope","date":1,"task":"dns","status":{"skipped":{"reason":"r"}}})", std::nullopt,
         ""},
        {"date a string",
         R"({"id":")" + someID + R"(","date":"1","task":"dns","status":{"skipped":{"reason":"r"}}})",
         std::nullopt, ""},
        {"no date", R"({"id":")" + someID + R"(","task":"dns","status":{"skipped":{"reason":"r"}}})",
         std::nullopt, ""},
        {"unknown member",
         R"({"zzz":[],"id":")" + someID + R"(","date":1,"task":"dns","status":{"skipped":{"reason":"r"}}})",
         MaintenanceStatus::skipped("r"), ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A valid element comes first, so the case under test is at index 1 and a refusal shows
        // that the good neighbour is not returned alone.
        const std::string array =
            "[" + resultWith(R"({"skipped":{"reason":"ok"}})") + "," + testCase.json + "]";
        if (testCase.expected) {
            const auto results = decodeMaintenanceHistory(array);
            ASSERT_EQ(results.size(), 2u);
            EXPECT_EQ(results[1].status, *testCase.expected);
            // Also covers the lower-case row, whose id must come back in upper case.
            EXPECT_EQ(results[1].id.string(), someID);
        } else {
            // One bad element refuses the whole array.
            try {
                decodeMaintenanceHistory(array);
                // Reached only if decoding returned normally, which is the failure here.
                ADD_FAILURE() << "decoded";
            } catch (const DecodingError& error) {
                // An empty text means that just the exception type is checked for that row.
                if (!testCase.errorText.empty()) {
                    EXPECT_EQ(error.debugText(), testCase.errorText);
                    EXPECT_STREQ(error.what(), "Неизвестный или неоднозначный вид записи")
                        << "what the user reads";
                }
            }
        }
    }
}

TEST(WorkspaceModels, HistoryIsWrittenCompactWithEscapedSlashesAndReadsBack) {
    const UUID id = *UUID::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    // 12.25 is exact in binary and so prints without rounding noise; -3 lies before the reference
    // date, so negative seconds must work too. The first message mixes a slash, a backslash,
    // quotes, a newline and Cyrillic letters.
    const std::vector<MaintenanceResult> results{
        {id, dateFromReferenceSeconds(12.25), MaintenanceTask::quickLook,
         MaintenanceStatus::completed("готово: /usr/bin \\ \"x\"\nи всё")},
        {id, dateFromReferenceSeconds(-3), MaintenanceTask::pnpmStore, MaintenanceStatus::skipped("нет")},
    };
    const std::string text = encodeMaintenanceHistory(results);
    // Pins the member order, the slash written as \/, the newline written as backslash and n, and
    // Cyrillic left unescaped. A whole number of seconds keeps its fraction, -3.0, and the id
    // parsed from lower case comes out in upper case.
    EXPECT_EQ(
        text,
        R"([{"id":")" + someID +
            R"(","date":12.25,"task":"quickLook","status":{"completed":{"message":"готово: \/usr\/bin \\ \"x\"\nи всё"}}},)"
            R"({"id":")" +
            someID + R"(","date":-3.0,"task":"pnpmStore","status":{"skipped":{"reason":"нет"}}}])");
    EXPECT_EQ(decodeMaintenanceHistory(text), results);
    // No results still give a valid JSON array, not an empty text.
    EXPECT_EQ(encodeMaintenanceHistory({}), "[]");
}

} // namespace
} // namespace sorvel::workspace_models_test
