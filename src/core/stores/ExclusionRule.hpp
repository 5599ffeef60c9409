#pragma once

// One exclusion rule: a file or folder that no operation of the rule's scope may
// touch. Its URL is stored lexically normalised whichever way the rule was made,
// decoding included.
//
// JSON: {"id": UUID text, "url": absolute URL text, "scope": scope text,
// "isEnabled": Boolean}, all required.

#include <core/model/CleanupModels.hpp>
#include <core/model/Json.hpp>
#include <core/model/URL.hpp>
#include <core/model/UUID.hpp>

namespace sorvel {

class ExclusionRule {
public:
    ExclusionRule(UUID id, const URL& url, ExclusionScope scope, bool isEnabled);

    // Fixed at creation.
    const UUID& id() const noexcept { return m_id; }
    const URL& url() const noexcept { return m_url; }

    ExclusionScope scope;
    // A disabled rule never matches.
    bool isEnabled;

    // A plain absolute file URL other than "/" without "." or ".." components, a
    // foreign host, a query, a fragment or a NUL byte, of at most 1,023 bytes.
    bool isValid() const;

    bool operator==(const ExclusionRule&) const = default;

private:
    UUID m_id;
    URL m_url;
};

void to_json(Json& json, const ExclusionRule& rule);
template <>
ExclusionRule fromJson<ExclusionRule>(const Json& json);

} // namespace sorvel
