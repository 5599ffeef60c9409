/*
 * Builds exclusion rules, checks them and converts them to and from JSON. Decoding ends in the
 * constructor, and neither calls `isValid`, so a rule that fails the check can still exist.
 */
#include <core/stores/ExclusionRule.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/policy/PathSpelling.hpp>

namespace sorvel {

ExclusionRule::ExclusionRule(UUID id, const URL& url, ExclusionScope ruleScope, bool enabled)
    : scope(ruleScope), isEnabled(enabled), m_id(id), m_url(PathSpelling::lexicalURL(url)) {
}

bool ExclusionRule::isValid() const {
    const auto& host = m_url.host();
    const std::string path = m_url.path();
    const auto components = m_url.pathComponents();
    // An absent or empty host counts as local, like "localhost". The NUL search covers the whole
    // string because a C-style system call would end the path at that byte.
    return m_url.isFileURL() && (!host || host->empty() || *host == "localhost") && !m_url.query() &&
           !m_url.fragment() && path != "/" && !components.empty() && components.front() == "/" &&
           components == PathSpelling::lexicalComponents(m_url) &&
           path.size() <= PathSafety::maximumPathBytes && path.find('\0') == std::string::npos;
}

void to_json(Json& json, const ExclusionRule& rule) {
    json = Json::object();
    json["id"] = json::writeUUID(rule.id());
    json["url"] = json::writeURL(rule.url());
    json["scope"] = std::string(rawValue(rule.scope));
    json["isEnabled"] = rule.isEnabled;
}

template <>
ExclusionRule fromJson<ExclusionRule>(const Json& json) {
    json::requireObject(json);
    // C++ leaves the order of these arguments open, so with several bad fields the one reported
    // first may vary.
    return ExclusionRule(json::readUUID(json::require(json, "id")), json::readURL(json::require(json, "url")),
                         fromJson<ExclusionScope>(json::require(json, "scope")),
                         json::readBool(json::require(json, "isEnabled")));
}

} // namespace sorvel
