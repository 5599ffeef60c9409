#pragma once

// What the uninstaller's view model asks of its scanners, so that a test can stand
// in for them: the applications with their related files and leftovers, and the
// startup items and extensions. Every call blocks, runs off the GUI thread and
// takes the job's stop token; none throws but inspectApplication, which throws the
// scanner's error for a bundle it refuses, or CancellationError.

#include <memory>
#include <stop_token>
#include <vector>

#include <core/applications/ApplicationScanner.hpp>
#include <core/model/Models.hpp>
#include <system/startup/SystemInventoryService.hpp>
#include <system/startup/SystemItem.hpp>

namespace sorvel {

class ModuleScanning {
public:
    virtual ~ModuleScanning() = default;
    virtual ApplicationInventory scanApplications(std::stop_token stop) = 0;
    virtual RelatedFilesReport scanRelatedFiles(const ApplicationRecord& application,
                                                std::stop_token stop) = 0;
    virtual LeftoversReport scanLeftovers(const ApplicationInventory& inventory,
                                          ApplicationRegistrationChecking& registration,
                                          std::stop_token stop) = 0;
    virtual ApplicationRecord inspectApplication(const URL& at, std::stop_token stop) = 0;
};

class SystemModuleScanning {
public:
    virtual ~SystemModuleScanning() = default;
    virtual SystemInventory startupItems(const std::vector<ApplicationRecord>& applications,
                                         std::stop_token stop) = 0;
    virtual SystemInventory extensions(const std::vector<ApplicationRecord>& applications,
                                       std::stop_token stop) = 0;
};

// The application scanner as the view model's scanner.
class ApplicationScannerModules final : public ModuleScanning {
public:
    explicit ApplicationScannerModules(std::shared_ptr<ApplicationScanner> scanner);

    ApplicationInventory scanApplications(std::stop_token stop) override;
    RelatedFilesReport scanRelatedFiles(const ApplicationRecord& application, std::stop_token stop) override;
    LeftoversReport scanLeftovers(const ApplicationInventory& inventory,
                                  ApplicationRegistrationChecking& registration,
                                  std::stop_token stop) override;
    ApplicationRecord inspectApplication(const URL& at, std::stop_token stop) override;

private:
    std::shared_ptr<ApplicationScanner> m_scanner;
};

// The system inventory as the view model's startup and extension scanner.
class SystemInventoryModules final : public SystemModuleScanning {
public:
    explicit SystemInventoryModules(std::shared_ptr<SystemInventoryService> service);

    SystemInventory startupItems(const std::vector<ApplicationRecord>& applications,
                                 std::stop_token stop) override;
    SystemInventory extensions(const std::vector<ApplicationRecord>& applications,
                               std::stop_token stop) override;

private:
    std::shared_ptr<SystemInventoryService> m_service;
};

} // namespace sorvel
