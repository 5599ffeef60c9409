#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <privileged/RemovalTransport.hpp>

#include <support/PolicyFixtures.hpp>

namespace sorvel::removal_frame_corpus_test {
namespace {

constexpr const char* nonce = "6F1C2B4E-8D7A-4C3B-9E2F-1A2B3C4D5E6F";

// Every input the fuzzer keeps ends in a message or a PrivilegedRemovalError.
TEST(RemovalFrameCorpusTest, EveryInputEndsInAMessageOrARefusal) {
    std::size_t replayed = 0;
    std::size_t accepted = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SORVEL_FUZZ_CORPUS "/RemovalFrame")) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        try {
            static_cast<void>(RemovalTransport::readFrame(bytes, nonce));
            ++accepted;
        } catch (const PrivilegedRemovalError&) {
            // the expected refusal
        } catch (const std::exception& error) {
            ADD_FAILURE() << entry.path() << ": " << error.what();
        }
        ++replayed;
    }
    EXPECT_GE(replayed, 7u);
    EXPECT_GE(accepted, 2u); // the seeds "ready" and "failure" at least
}

TEST(RemovalFrameCorpusTest, WholeFramesInMemory) {
    const RemovalMessage ready{RemovalOpcode::ready, nonce, std::nullopt, std::nullopt};
    const std::string bytes = RemovalTransport::frame(json::serialize(encodeRemovalMessage(ready)));
    EXPECT_EQ(RemovalTransport::readFrame(bytes + "trailing", nonce).opcode, RemovalOpcode::ready);
    EXPECT_EQ(test::failureOf([&] { RemovalTransport::readFrame(bytes.substr(0, 3), nonce); }),
              "Защищённый канал закрыт или истёк срок ожидания");
    try {
        RemovalTransport::readFrame(bytes.substr(0, bytes.size() - 1), nonce);
        ADD_FAILURE() << "a short body was accepted";
    } catch (const PrivilegedRemovalError& error) {
        EXPECT_STREQ(error.what(), "Некорректный ответ защищённого канала");
    }
}

} // namespace
} // namespace sorvel::removal_frame_corpus_test
