#include <core/policy/FilePolicy.hpp>
#include <platform/BirthTime.hpp>
#include <platform/SystemCall.hpp>
#include <system/applications/SystemApplicationMetadata.hpp>

namespace sorvel {

ApplicationDates SystemApplicationMetadata::dates(const URL& bundleURL) {
    ApplicationDates dates;
    try {
        dates.addedAt = platform::birthTime(standardizedPath(bundleURL));
    } catch (const platform::SystemCallError&) {
        // Missing dates are not an error; the record simply shows none.
    }
    return dates;
}

} // namespace sorvel
