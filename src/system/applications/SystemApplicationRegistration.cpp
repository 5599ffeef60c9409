/*
 * Runs the file policy's owner search once for each configured root and joins the results in one
 * list; a root whose search throws stands in the list itself, and the search goes on with the next
 * root.
 */
#include <core/policy/FilePolicy.hpp>
#include <system/applications/SystemApplicationRegistration.hpp>

namespace sorvel {

SystemApplicationRegistration::SystemApplicationRegistration(ScanConfiguration configuration)
    : m_configuration(std::move(configuration)) {
}

std::vector<URL>
SystemApplicationRegistration::registeredApplicationURLs(const std::string& bundleIdentifier) {
    std::vector<URL> locations;
    for (const URL& root : m_configuration.applicationRoots) {
        // One root at a time, so that a failed search names the root it failed in.
        ScanConfiguration single = m_configuration;
        // Only the roots are narrowed; the rest of the configuration stays as copied.
        single.applicationRoots = {root};
        const FilePolicy policy(std::move(single), ProtectedApplicationAlias::standard());
        try {
            for (const std::string& path : policy.ownerApplicationURLs(bundleIdentifier)) {
                locations.push_back(URL::fileURL(path, true));
            }
        } catch (const Error&) {
            locations.push_back(root);
        }
    }
    return locations;
}

} // namespace sorvel
