/*
 * Forwards the view model's scans to a shared scanner or service on the calling thread, moving the
 * job's stop token along, so results and exceptions reach the caller as they were given.
 */
#include <app/state/uninstaller/ModuleScanning.hpp>

namespace sorvel {

// Shares ownership, so the scanner lives at least as long as this adapter. Calls dereference the
// pointer unchecked, so it must not be null.
ApplicationScannerModules::ApplicationScannerModules(std::shared_ptr<ApplicationScanner> scanner)
    : m_scanner(std::move(scanner)) {
}

ApplicationInventory ApplicationScannerModules::scanApplications(std::stop_token stop) {
    return m_scanner->scanApplications(std::move(stop));
}

RelatedFilesReport ApplicationScannerModules::scanRelatedFiles(const ApplicationRecord& application,
                                                               std::stop_token stop) {
    return m_scanner->scanRelatedFiles(application, std::move(stop));
}

// The inventory and the registration check are passed on by reference, so both must stay alive
// until the blocking call returns.
LeftoversReport ApplicationScannerModules::scanLeftovers(const ApplicationInventory& inventory,
                                                         ApplicationRegistrationChecking& registration,
                                                         std::stop_token stop) {
    return m_scanner->scanLeftovers(inventory, registration, std::move(stop));
}

ApplicationRecord ApplicationScannerModules::inspectApplication(const URL& at, std::stop_token stop) {
    return m_scanner->inspectApplication(at, std::move(stop));
}

// As with the application scanner, the service is shared and must not be null.
SystemInventoryModules::SystemInventoryModules(std::shared_ptr<SystemInventoryService> service)
    : m_service(std::move(service)) {
}

SystemInventory SystemInventoryModules::startupItems(const std::vector<ApplicationRecord>& applications,
                                                     std::stop_token stop) {
    return m_service->startupItems(applications, std::move(stop));
}

SystemInventory SystemInventoryModules::extensions(const std::vector<ApplicationRecord>& applications,
                                                   std::stop_token stop) {
    return m_service->extensions(applications, std::move(stop));
}

} // namespace sorvel
