#pragma once

// A refusal of an item for a reason the user is shown. The reason lets the service
// turn it into an eligibility, and tells a refusal that ends a whole walk
// (`enumerationLimit`) from one that marks a single item.

#include <optional>
#include <string>

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>
#include <platform/Error.hpp>

namespace sorvel {

// The node whose metadata caused a refusal.
struct CleanupMetadataProtection {
    enum class Kind { hardLink };

    static CleanupMetadataProtection hardLink(URL url) { return {Kind::hardLink, std::move(url)}; }

    bool operator==(const CleanupMetadataProtection&) const = default;

    Kind kind;
    URL url;
};

class CleanupDecisionError : public Error {
public:
    CleanupDecisionError(CleanupDecisionReason reason, std::string message,
                         std::optional<CleanupMetadataProtection> metadataProtection = std::nullopt)
        : Error(message), m_reason(reason), m_message(std::move(message)),
          m_metadataProtection(std::move(metadataProtection)) {}

    CleanupDecisionReason reason() const noexcept { return m_reason; }
    const std::string& message() const noexcept { return m_message; }
    const std::optional<CleanupMetadataProtection>& metadataProtection() const noexcept {
        return m_metadataProtection;
    }
    void setMetadataProtection(std::optional<CleanupMetadataProtection> protection) {
        m_metadataProtection = std::move(protection);
    }

private:
    CleanupDecisionReason m_reason;
    std::string m_message;
    std::optional<CleanupMetadataProtection> m_metadataProtection;
};

} // namespace sorvel
