#pragma once

// Stand-in for the system's application registry: a real search of the
// application roots for bundles that carry the identifier (the owner search of
// the file policy, breadth first within its depth and count limits).
//
// Its answer is what absence proofs rest on, so it never answers "none" for a root
// it could not search to the end: such a root is answered itself. The root is a
// folder, not a bundle, so it never proves itself: the related-files scan then
// marks the application's files unproven, and no leftover counts as proven absent.

#include <core/model/Models.hpp>
#include <core/policy/ScanConfiguration.hpp>

namespace sorvel {

class SystemApplicationRegistration final : public ApplicationRegistrationChecking {
public:
    explicit SystemApplicationRegistration(
        ScanConfiguration configuration = ScanConfiguration::currentUser());

    // Never fails. Roots in their order; within a root, paths in byte order.
    std::vector<URL> registeredApplicationURLs(const std::string& bundleIdentifier) override;

private:
    ScanConfiguration m_configuration;
};

} // namespace sorvel
