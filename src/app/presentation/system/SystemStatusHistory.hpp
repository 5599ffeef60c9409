#pragma once

// One point of the status history the status screen draws: a report's date and
// seven measurements under an identity of its own, made when the point is made:
// `SystemStatusHistoryPoint{report, UUID::random()}`. The report's interval, power
// text, processes and warnings are not kept; a measurement missing from the sample
// stays missing, nothing is filled in.

#include <core/model/UUID.hpp>
#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

struct SystemStatusHistoryPoint : SystemStatusMeasurements {
    UUID id;
};

} // namespace sorvel
