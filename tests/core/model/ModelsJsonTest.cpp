/*
 * Fixes the JSON form of the stored models: which documents are read, which are refused, and what
 * is written back. Tables of documents go through reads, which turns a DecodingError into false,
 * while roundTrip writes a value, reads it and writes it again. The same rules recur across the
 * types: unknown keys are ignored, a required key that is missing or of the wrong type refuses the
 * document, and null stands for absence only where a field is optional. The later tests cover sums
 * and counts kept beside those models, which must not wrap around.
 */
#include <limits>
#include <optional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/model/CleanupModels.hpp>
#include <core/model/Models.hpp>

namespace sorvel::models_json_test {
namespace {

// Parsing and decoding both happen inside the try, so malformed text and an unfitting document
// alike give false. Only DecodingError counts as a refusal: any other exception leaves the
// function and fails the test.
template <class T>
bool reads(const std::string& text) {
    try {
        (void)fromJson<T>(json::parse(text));
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

// Returns the text of the second writing. Callers compare it with the text of the first, so keys,
// their order and their values must all survive, and the type needs no equality operator.
template <class T>
std::string roundTrip(const T& value) {
    const Json written = value;
    const T read = fromJson<T>(json::parse(json::serialize(written)));
    return json::serialize(Json(read));
}

struct Case {
    const char* document;
    bool accepted;
};

TEST(ModelsJson, CandidateEligibilityDocuments) {
    // Exactly one known case must be present, and its value must be an object. A key that names no
    // case, such as "note", is not counted, but "confirmed" beside "protected" is two and is
    // refused. A case with a reason needs it as a string: missing, null and 5 are all refused.
    const Case cases[] = {
        {R"({"confirmed":{}})", true},
        {R"({"confirmed":{"x":1}})", true},
        {R"({"confirmed":true})", false},
        {R"({})", false},
        {R"({"confirmed":{},"protected":{"reason":"a"}})", false},
        {R"({"confirmed":{},"note":1})", true},
        {R"({"protected":{"reason":"a"}})", true},
        {R"({"protected":{}})", false},
        {R"({"protected":{"reason":null}})", false},
        {R"({"ambiguous":{"reason":5}})", false},
        {R"("confirmed")", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reads<CandidateEligibility>(c.document), c.accepted) << c.document;
    }
}

// The user reads Russian; the decoder's English stays the debug text. Two cases and
// an unknown one alike.
TEST(ModelsJson, TaggedRefusalIsRussianAndKeepsTheKeyCountAsItsDebugText) {
    // The first document names two known cases. The second names none, because "delted" is
    // deliberately misspelt and so counts as an unknown key; correcting it would make the document
    // valid.
    for (const char* document : {R"({"deleted":{},"failed":{"reason":"x"}})", R"({"delted":{}})"}) {
        try {
            (void)fromJson<RemovalStatus>(json::parse(document));
            // Without this, a document that was accepted would throw nothing and the test would
            // pass unnoticed.
            ADD_FAILURE() << document << " was accepted";
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), "Неизвестный или неоднозначный вид записи") << document;
            EXPECT_EQ(error.debugText(), "Invalid number of keys found, expected one.") << document;
        }
    }
}

TEST(ModelsJson, RemovalStatusAndIdentityDocuments) {
    // "deleted" carries nothing, while "skipped" cannot be read without its reason. Extra keys
    // inside a case are ignored, as they are beside it.
    const Case statuses[] = {
        {R"({"deleted":{}})", true},
        {R"({"skipped":{}})", false},
        {R"({"skipped":{"reason":"r"}})", true},
        {R"({"failed":{"reason":"r","extra":[]}})", true},
    };
    for (const auto& c : statuses) {
        EXPECT_EQ(reads<RemovalStatus>(c.document), c.accepted) << c.document;
    }
    // Device and inode take the full unsigned 64-bit range: 18446744073709551615 is the largest
    // value and one more is refused, not rounded. Negative, fractional and quoted numbers are
    // refused too. The kind must match its raw string exactly, so "File" is not "file".
    const Case identities[] = {
        {R"({"device":1,"inode":2,"kind":"file"})", true},
        {R"({"device":18446744073709551615,"inode":0,"kind":"directory"})", true},
        {R"({"device":18446744073709551616,"inode":0,"kind":"directory"})", false},
        {R"({"device":-1,"inode":2,"kind":"file"})", false},
        {R"({"device":1.5,"inode":2,"kind":"file"})", false},
        {R"({"device":"1","inode":2,"kind":"file"})", false},
        {R"({"device":1,"inode":2,"kind":"socket"})", false},
        {R"({"device":1,"inode":2,"kind":"File"})", false},
        {R"({"device":1,"kind":"file"})", false},
        {R"({"device":1,"inode":null,"kind":"file"})", false},
    };
    for (const auto& c : identities) {
        EXPECT_EQ(reads<FileIdentity>(c.document), c.accepted) << c.document;
    }
}

TEST(ModelsJson, FileCandidateOptionalKeysAreOmittedAndNullMeansAbsent) {
    // Size, evidence and identity start out empty; the checks below expect their keys to be left
    // out, not written as null.
    FileCandidate candidate{"/Users/u/Library/Caches/app",
                            URL::fileURL("/Users/u/Library/Caches/app", true),
                            "app",
                            "com.example.app",
                            FileCategory::cache,
                            std::nullopt,
                            false,
                            CandidateEligibility::confirmed(),
                            std::nullopt,
                            std::nullopt};
    const Json written = candidate;
    EXPECT_FALSE(written.contains("size"));
    EXPECT_FALSE(written.contains("evidence"));
    EXPECT_FALSE(written.contains("identity"));
    EXPECT_EQ(written["url"], "file:///Users/u/Library/Caches/app/");

    // The other direction is more lenient: null in an optional field reads as absent, and a key
    // the model does not know is skipped.
    Json withNulls = written;
    withNulls["size"] = nullptr;
    withNulls["evidence"] = nullptr;
    withNulls["identity"] = nullptr;
    withNulls["unknown"] = 42;
    const auto read = fromJson<FileCandidate>(withNulls);
    EXPECT_FALSE(read.size);
    EXPECT_FALSE(read.evidence);
    EXPECT_FALSE(read.identity);
    // The folder flag has no key of its own; it comes back from the trailing slash in the URL's
    // text.
    EXPECT_TRUE(read.url.hasDirectoryPath());

    // Now the three optional fields are filled and the eligibility carries a reason, so the round
    // trip passes through the nested objects as well.
    candidate.size = 12;
    candidate.evidence = OwnershipEvidence::exactBundleIDPath(
        "com.example.app", URL::fileURL("/Users/u/Library/Caches", true), "app");
    candidate.identity = FileIdentity{7, 9, FileKind::directory};
    candidate.eligibility = CandidateEligibility::ambiguous("Неясно");
    EXPECT_EQ(roundTrip(candidate), json::serialize(Json(candidate)));
}

TEST(ModelsJson, FolderURLsKeepTheirTrailingSlashAndInvalidURLsAreRefused) {
    // The two documents differ in the final slash only. It decides hasDirectoryPath(), while
    // path() gives the same text for both, so comparing paths cannot tell a folder's URL from a
    // file's.
    const auto withSlash =
        fromJson<RemovalItemResult>(json::parse(R"({"originalURL":"file:///a/b/","status":{"deleted":{}}})"));
    const auto withoutSlash =
        fromJson<RemovalItemResult>(json::parse(R"({"originalURL":"file:///a/b","status":{"deleted":{}}})"));
    EXPECT_TRUE(withSlash.originalURL.hasDirectoryPath());
    EXPECT_FALSE(withoutSlash.originalURL.hasDirectoryPath());
    EXPECT_EQ(withSlash.originalURL.path(), withoutSlash.originalURL.path());
    EXPECT_FALSE(reads<RemovalItemResult>(R"({"originalURL":"not a url","status":{"deleted":{}}})"));
    // A bare path is refused although it is absolute: the stored text must be a URL with its
    // scheme.
    EXPECT_FALSE(reads<RemovalItemResult>(R"({"originalURL":"/a/b","status":{"deleted":{}}})"));
}

TEST(ModelsJson, RemovalResultUUIDReadsInEitherCaseAndIsWrittenUpperCase) {
    // Holds a lower-case id, a fractional date and an escaped space, so that each conversion
    // shows: the id is kept in upper case, 12.5 keeps its fraction, and "%20" becomes a space in
    // path().
    const auto result = fromJson<RemovalResult>(json::parse(
        R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","date":12.5,"items":[{"originalURL":"file:///x%20y","size":3,"status":{"skipped":{"reason":"r"}}}]})"));
    EXPECT_EQ(result.id.string(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    const Json written = result;
    EXPECT_EQ(written["id"], "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    EXPECT_DOUBLE_EQ(written["date"].get<double>(), 12.5);
    EXPECT_EQ(result.items.at(0).originalURL.path(), "/x y");
    EXPECT_EQ(roundTrip(result), json::serialize(written));
    // One refused element refuses the whole list.
    EXPECT_FALSE(reads<RemovalResult>(
        R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","date":0,"items":[{"originalURL":"file:///a","status":{"deleted":{}}},{"originalURL":"file:///b","status":{}}]})"));
    EXPECT_FALSE(reads<RemovalResult>(R"({"id":"not-a-uuid","date":0,"items":[]})"));
}

TEST(ModelsJson, EvidenceEqualityNeedsTheSameCase) {
    const URL root = URL::fileURL("/L", true);
    // The same three values under a different case are different evidence: how ownership was
    // established is part of the equality, not only the fields.
    EXPECT_NE(OwnershipEvidence::exactBundleIDPath("a", root, "n"),
              OwnershipEvidence::previouslyObserved("a", root, "n"));
    EXPECT_EQ(OwnershipEvidence::exactBundleIDPath("a", root, "n"),
              OwnershipEvidence::exactBundleIDPath("a", root, "n"));
    EXPECT_NE(CandidateEligibility::protected_("a"), CandidateEligibility::protected_("b"));
    EXPECT_NE((FileIdentity{1, 2, FileKind::file}), (FileIdentity{1, 2, FileKind::directory}));
    const auto evidence = OwnershipEvidence::previouslyObserved("a", root, "n");
    EXPECT_EQ(roundTrip(evidence), json::serialize(Json(evidence)));
}

TEST(ModelsJson, ApplicationRecordRoundTripAndPlanTotals) {
    // Has two empty optional fields and a date at a fixed distance from the start of Date, so the
    // result does not depend on the clock.
    ApplicationRecord record{
        "/Applications/A.app", URL::fileURL("/Applications/A.app", true), "com.a",      "A",  "1.0",
        std::nullopt,          Date{} + std::chrono::seconds(5),          std::nullopt, false};
    EXPECT_EQ(roundTrip(record), json::serialize(Json(record)));

    // Only the size varies, as totalSize is what the candidates are built for.
    auto item = [](std::optional<std::uint64_t> size) {
        return FileCandidate{"/x",
                             URL::fileURL("/x"),
                             "x",
                             "o",
                             FileCategory::other,
                             size,
                             false,
                             CandidateEligibility::confirmed(),
                             std::nullopt,
                             std::nullopt};
    };
    // One unknown size makes the whole total unknown, instead of counting as 0. A sum past the
    // largest value, here UINT64_MAX + 1, also gives no total, where unsigned arithmetic would
    // wrap to 0.
    EXPECT_EQ(totalSize({item(1), item(2)}), 3u);
    EXPECT_FALSE(totalSize({item(1), item(std::nullopt)}));
    EXPECT_FALSE(totalSize({item(UINT64_MAX), item(1)}));
}

// An item deleted in part keeps its exact count in the form earlier histories hold; a
// lower bound adds "atLeast", which is read as false where it is missing.
TEST(ModelsJson, APartialDeletionWritesItsLowerBoundOnlyWhenItIsOne) {
    EXPECT_EQ(json::serialize(Json(PartialDeletion{3101, 3'200'000})), R"({"entries":3101,"bytes":3200000})");
    EXPECT_EQ(json::serialize(Json(PartialDeletion{598, 1'210'000, true})),
              R"({"entries":598,"bytes":1210000,"atLeast":true})");
    // An empty `read` means the document must be refused. "atLeast" may be missing or null, both
    // read as false, but 1 is not accepted for true; "bytes" has no such default.
    const struct {
        const char* document;
        std::optional<PartialDeletion> read;
    } cases[] = {
        {R"({"entries":598,"bytes":1210000})", PartialDeletion{598, 1'210'000, false}},
        {R"({"entries":598,"bytes":1210000,"atLeast":true})", PartialDeletion{598, 1'210'000, true}},
        {R"({"entries":0,"bytes":0,"atLeast":true})", PartialDeletion{0, 0, true}},
        {R"({"entries":598,"bytes":1210000,"atLeast":false})", PartialDeletion{598, 1'210'000, false}},
        {R"({"entries":598,"bytes":1210000,"atLeast":null})", PartialDeletion{598, 1'210'000, false}},
        {R"({"entries":598,"bytes":1210000,"atLeast":1})", std::nullopt},
        {R"({"entries":598,"atLeast":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        // Stays empty when decoding throws, so a refusal compares equal to the empty expectation
        // in the table. The catch needs no body for that reason.
        std::optional<PartialDeletion> read;
        try {
            read = fromJson<PartialDeletion>(json::parse(c.document));
        } catch (const DecodingError&) {
        }
        EXPECT_EQ(read, c.read);
    }
}

// Each count of what a removal deleted holds at its largest value rather than wrap.
TEST(ModelsJson, TheCountsOfDeletedEntriesHoldAtTheirLargest) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    // Each call adds one entry and the freed bytes, and the two numbers stop at their limit
    // separately. From largest - 3, adding 5 would pass the limit by 2, so the bytes hold at
    // largest while the entries still go from 2 to 3. Reaching the limit does not turn the count
    // into a lower bound, and an existing lower bound stays one.
    const struct {
        const char* name;
        PartialDeletion before;
        std::uint64_t freed;
        PartialDeletion after;
    } cases[] = {
        {"a file", {2, 10}, 5, {3, 15}},
        {"a folder", {2, 10}, 0, {3, 10}},
        {"bytes past the largest", {2, largest - 3}, 5, {3, largest}},
        {"bytes at the largest", {2, largest}, largest, {3, largest}},
        {"entries at the largest", {largest, 10}, 5, {largest, 15}},
        {"a lower bound stays one", {2, 10, true}, 5, {3, 15, true}},
    };
    for (const auto& c : cases) {
        // Counting changes its argument in place, so it is given a copy and the table's row stays
        // as written.
        PartialDeletion deleted = c.before;
        countDeletedEntry(deleted, c.freed);
        EXPECT_EQ(deleted, c.after) << c.name;
    }
}

// An unlink frees a regular file's bytes with its last link only.
TEST(ModelsJson, AnUnlinkFreesTheBytesOfAFileWithItsLastLink) {
    // The last argument is the number of links left after the unlink: with 0 the whole 5,242,880
    // bytes are freed, with 1 another name still holds them.
    EXPECT_EQ(freedBytes(S_IFREG | 0644, 5'242'880, 0), 5'242'880u);
    EXPECT_EQ(freedBytes(S_IFREG | 0644, 5'242'880, 1), 0u);
    EXPECT_EQ(freedBytes(S_IFREG | 0644, 0, 0), 0u);
    // A negative size gives 0; converted straight to unsigned it would become an enormous count.
    EXPECT_EQ(freedBytes(S_IFREG | 0644, -1, 0), 0u);
    // Folders and symbolic links free nothing, even though their sizes, 4,096 and 12, are not zero
    // and no link is left.
    EXPECT_EQ(freedBytes(S_IFDIR | 0755, 4'096, 0), 0u);
    EXPECT_EQ(freedBytes(S_IFLNK | 0777, 12, 0), 0u);
}

TEST(ModelsJson, ScopesAndModesUseTheirRawStrings) {
    // Raw strings are matched by exact case, and one that names no case gives an empty result. In
    // a document the same mismatch is a refusal, as "everything" shows.
    EXPECT_EQ(fromRawValue<CleanupScanMode>("smart"), CleanupScanMode::smart);
    EXPECT_FALSE(fromRawValue<CleanupScanMode>("Smart"));
    EXPECT_EQ(Json(ExclusionScope::installers), "installers");
    EXPECT_EQ(fromJson<CleanupCategory>(Json("largeFiles")), CleanupCategory::largeFiles);
    EXPECT_FALSE(reads<ExclusionScope>(R"("everything")"));
}

} // namespace
} // namespace sorvel::models_json_test
