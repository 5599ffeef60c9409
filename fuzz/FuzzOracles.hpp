#pragma once

// The oracles every target applies beyond "no crash":
// - a reader refuses only with the project's own error types (sorvel::Error); any
//   other exception, a library's own among them, is a finding;
// - a reader takes less than a second on an input of a few KiB;
// - a list that was refused is never reported as empty: a reader that returns an
//   empty list must have been given an empty list.
// A finding aborts, so that libFuzzer keeps the input.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <core/model/Json.hpp>
#include <platform/Error.hpp>

namespace sorvel::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] inline void finding(const char* what, const char* detail = "") {
    std::fprintf(stderr, "fuzz finding: %s %s\n", what, detail);
    std::abort();
}

inline constexpr std::size_t timedInputBytes = 8'192;

// Runs `read`; a project error is an accepted refusal and gives false.
template <class Read>
bool accepts(std::size_t inputSize, Read&& read) {
    const auto started = std::chrono::steady_clock::now();
    bool accepted = false;
    try {
        read();
        accepted = true;
    } catch (const Error&) {
        // A refusal in the project's own terms.
    } catch (const std::exception& error) {
        finding("foreign exception:", error.what());
    } catch (...) {
        finding("exception of unknown type");
    }
    if (inputSize <= timedInputBytes &&
        std::chrono::steady_clock::now() - started > std::chrono::seconds(1)) {
        finding("a reader took more than a second");
    }
    return accepted;
}

// The input is a JSON array with no element; the only input an empty list may come
// from.
inline bool isEmptyJsonArray(std::string_view input) {
    const Json parsed = Json::parse(input.begin(), input.end(), nullptr, false);
    return parsed.is_array() && parsed.empty();
}

template <class List>
void requireNotFalselyEmpty(const List& list, std::string_view input) {
    if (list.empty() && !isEmptyJsonArray(input)) {
        finding("a list that was not empty was read as empty");
    }
}

// What was read writes back to a document that reads the same: the record read
// again from its own written form writes the same text. `write` gives the JSON of
// a record, `read` a record from a text.
template <class Record, class Write, class Read>
void requireRoundTrip(const Record& record, Write&& write, Read&& read) {
    std::string written;
    std::string rewritten;
    try {
        written = json::serialize(write(record));
    } catch (const std::exception& error) {
        finding("a record that was read cannot be written:", error.what());
    }
    try {
        rewritten = json::serialize(write(read(written)));
    } catch (const std::exception& error) {
        finding("a written record cannot be read back:", error.what());
    }
    if (rewritten != written) {
        finding("a written record reads back differently:", (written + "\n" + rewritten).c_str());
    }
}

// A JSON record family read as a store or a peer reads it, then round-tripped.
template <class Record>
void checkRecord(std::string_view input) {
    std::optional<Record> record;
    if (!accepts(input.size(), [&] { record = fromJson<Record>(json::parse(input)); })) {
        return;
    }
    requireRoundTrip(
        *record, [](const Record& value) { return Json(value); },
        [](const std::string& text) { return fromJson<Record>(json::parse(text)); });
}

} // namespace sorvel::fuzz
