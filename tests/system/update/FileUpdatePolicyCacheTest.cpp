/*
 * Exercises FileUpdatePolicyCache on real files: what load() accepts, how it refuses special files
 * and oversized ones, and what save() leaves on disk. Entries come from entry(), with a fixed
 * time, so results can be compared for equality. An absent file is a normal nullopt, while
 * anything present but unusable is an exception.
 */
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/stores/StoreError.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/update/FileUpdatePolicyCache.hpp>
#include <system/update/UpdatePolicyFixtures.hpp>

namespace sorvel::file_update_policy_cache_test {
namespace {

using namespace std::chrono_literals;

CachedUpdatePolicy entry() {
    return CachedUpdatePolicy{.policy = test::updatePolicy(), .fetchedAt = test::updateTestNow()};
}

// A valid cache file padded with spaces to exactly `size` bytes.
std::string paddedEntry(std::size_t size) {
    std::string text = toJson(entry()).dump();
    // JSON allows trailing spaces, so the length changes and the meaning does not. The size must
    // not be below the length of the text, or the unsigned subtraction wraps to a huge count.
    text.append(size - text.size(), ' ');
    return text;
}

TEST(FileUpdatePolicyCache, LoadsWhatIsThereWithinItsBound) {
    const test::TemporaryFolder folder;
    const std::string path = folder / "entry.json";
    FileUpdatePolicyCache cache(path);

    EXPECT_EQ(cache.load(), std::nullopt) << "absent";

    test::writeFile(path, "");
    // A file that exists without content counts as damaged, not as absent.
    EXPECT_THROW(cache.load(), DecodingError) << "empty";

    // The limit of 65,536 bytes is inclusive: this size still loads and one byte more is refused.
    test::writeFile(path, paddedEntry(65'536));
    EXPECT_EQ(cache.load(), entry()) << "65,536 bytes";

    test::writeFile(path, paddedEntry(65'537));
    try {
        cache.load();
        // Reached only if nothing was thrown; an exception of another type escapes the handler and
        // fails the test as well.
        ADD_FAILURE() << "65,537 bytes read";
    } catch (const UpdatePolicyError& error) {
        EXPECT_EQ(error.kind(), UpdatePolicyError::Kind::payloadTooLarge);
    }
}

TEST(FileUpdatePolicyCache, RefusesAFifoAtOnceAndALink) {
    const test::TemporaryFolder folder;
    const std::string path = folder / "entry.json";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    FileUpdatePolicyCache fifo(path);
    // A blocking open would wait here for a writer for good.
    try {
        fifo.load();
        ADD_FAILURE() << "a FIFO was read";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), EINVAL);
        EXPECT_EQ(error.description(), "Файл «" + path + "» является именованным каналом");
    }

    // The target is a valid entry, so the link itself must be what is refused.
    test::writeFile(folder / "real.json", toJson(entry()).dump());
    test::makeSymlink(folder / "real.json", folder / "link.json");
    FileUpdatePolicyCache link(folder / "link.json");
    try {
        link.load();
        ADD_FAILURE() << "a link was followed";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.code(), ELOOP);
        EXPECT_EQ(error.description(),
                  "Файл «" + (folder / "link.json") + "» является символической ссылкой");
    }
}

TEST(FileUpdatePolicyCache, SaveCreatesTheFoldersAndRoundTripsInWholeSeconds) {
    const test::TemporaryFolder folder;
    const std::string path = folder / "cache/Sorvel/UpdatePolicies/key.json";
    FileUpdatePolicyCache cache(path);
    CachedUpdatePolicy saved = entry();
    // 1,700 ms is stored as 1 s: the fraction is cut off, where rounding would give 2 s.
    saved.fetchedAt += 1700ms;
    // Text outside ASCII has to survive the round trip too.
    saved.policy.message = "Сообщение";
    cache.save(saved);
    EXPECT_EQ(test::permissionBits(path), 0600u);
    const std::optional<CachedUpdatePolicy> loaded = cache.load();
    ASSERT_TRUE(loaded.has_value());
    CachedUpdatePolicy expected = saved;
    expected.fetchedAt = test::updateTestNow() + 1s;
    EXPECT_EQ(*loaded, expected);
}

TEST(FileUpdatePolicyCache, AnOversizedEntryLeavesTheFileAsItWas) {
    const test::TemporaryFolder folder;
    const std::string path = folder / "entry.json";
    FileUpdatePolicyCache cache(path);
    cache.save(entry());
    const std::string before = test::readFile(path);
    CachedUpdatePolicy large = entry();
    // 70,000 characters exceed the limit on their own, whatever the rest of the entry adds.
    large.policy.message = std::string(70'000, 'x');
    try {
        cache.save(large);
        ADD_FAILURE() << "an oversized entry was saved";
    } catch (const UpdatePolicyError& error) {
        EXPECT_EQ(error.kind(), UpdatePolicyError::Kind::payloadTooLarge);
    }
    // The size has to be checked before the old file is touched, so its bytes must be unchanged.
    EXPECT_EQ(test::readFile(path), before);
}

} // namespace
} // namespace sorvel::file_update_policy_cache_test
