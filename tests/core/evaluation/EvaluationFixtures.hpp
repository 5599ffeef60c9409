#pragma once

// What the evaluation tests share: dating an entry in the past or the future, and an
// item as one line of text ("kind: reason | decision | size | ..."), with the test
// folder's path replaced by "~", so that a table of cases compares whole verdicts.

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include <core/ScriptedActivityChecker.hpp>
#include <core/model/CleanupModels.hpp>

namespace sorvel::test {

inline constexpr std::int64_t daySeconds = 86'400;

// Sets an entry's access and modification times to `secondsAgo` before now (negative:
// in the future), without following a link.
inline void dateEntry(const std::string& path, std::int64_t secondsAgo) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const timespec when{static_cast<time_t>(now - secondsAgo), 0};
    const timespec times[2] = {when, when};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("utimensat " + path);
    }
}

inline const char* eligibilityName(CleanupEligibility::Kind kind) {
    switch (kind) {
    case CleanupEligibility::Kind::requiresSelection:
        return "requiresSelection";
    case CleanupEligibility::Kind::protected_:
        return "protected";
    case CleanupEligibility::Kind::unavailable:
        return "unavailable";
    case CleanupEligibility::Kind::recommended:
        return "recommended";
    }
    return "?";
}

// Every occurrence of `prefix` in `text` becomes "~".
inline std::string shortened(std::string text, const std::string& prefix) {
    for (auto at = text.find(prefix); !prefix.empty() && at != std::string::npos;
         at = text.find(prefix, at + 1)) {
        text.replace(at, prefix.size(), "~");
    }
    return text;
}

// "kind[: reason] | decision or - | size N or no size"
inline std::string verdict(const CleanupCandidate& item, const std::string& prefix) {
    std::string text = eligibilityName(item.eligibility.kind);
    if (!item.eligibility.reason.empty()) {
        text += ": " + item.eligibility.reason;
    }
    text += " | ";
    text += item.decisionReason ? std::string(rawValue(*item.decisionReason)) : "-";
    text += item.size ? " | size " + std::to_string(*item.size) : " | no size";
    return shortened(text, prefix);
}

// A checker that runs a change once, when it is first asked about open files: for
// every evaluation that is the moment between its two snapshots.
class MeddlingChecker : public ScriptedActivityChecker {
public:
    using ScriptedActivityChecker::openHandleObservation;

    std::function<void()> meddle;

    CleanupHandleObservation openHandleObservation(const URL& url, std::stop_token stop) override {
        if (meddle) {
            std::exchange(meddle, nullptr)();
        }
        return ScriptedActivityChecker::openHandleObservation(url, stop);
    }
};

} // namespace sorvel::test
