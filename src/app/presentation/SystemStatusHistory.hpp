#pragma once

// One point of the status history the status screen draws. A measurement missing
// from the sample stays missing: nothing is filled in.

#include <cstdint>
#include <optional>

#include <core/model/Date.hpp>
#include <core/model/UUID.hpp>

namespace sorvel {

struct SystemStatusHistoryPoint {
    UUID id;
    Date date;
    std::optional<double> cpuPercent;
    std::optional<std::uint64_t> memoryUsed;
    std::optional<std::uint64_t> memoryTotal;
    std::optional<std::uint64_t> diskCapacity;
    std::optional<std::uint64_t> diskAvailable;
    std::optional<std::uint64_t> networkReceivedPerSecond;
    std::optional<std::uint64_t> networkSentPerSecond;
};

} // namespace sorvel
