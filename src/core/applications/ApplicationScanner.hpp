#pragma once

// The uninstaller's finder. It lists the applications in the application roots,
// reads one bundle the user picks, judges an application's files in the Library
// (remembering the ones it confirmed in ownership.json) and finds what departed
// applications left behind.
//
// The scanner is an actor: one mutex, held for each whole operation, so that the
// read-modify-write of ownership.json by one related-files scan is never
// interleaved with another. The providers are called under it; they must not call
// back into the scanner. Every operation takes a stop token; the scans never throw
// (every problem is a warning or a candidate's reason), inspectApplication throws
// CancellationError or the bundle reader's error.

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include <core/model/CoreTexts.hpp>
#include <core/model/LocalizedCollator.hpp>
#include <core/model/Models.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/ProgramClaims.hpp>
#include <core/policy/ScanConfiguration.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view scanLimitReached = "Достигнут предел сканирования";
inline constexpr std::string_view linkNotScanned = "Ссылка не сканировалась";
inline constexpr std::string_view folderBeyondDepth = "Папка вне глубины сканирования";
inline constexpr std::string_view folderUnreadable = "Не удалось прочитать папку: ";
inline constexpr std::string_view protectedBundle = "Защищённый пакет";
inline constexpr std::string_view protectedOrShared = "Защищённый или общий объект";
inline constexpr std::string_view mountPointExcluded = "Точка подключения исключена из удаления";
inline constexpr std::string_view containerOwnerNeedsProof =
    "Владелец sandbox-контейнера требует отдельного подтверждения";
inline constexpr std::string_view registrationUnproven = "Регистрация владельца не подтверждена";
inline constexpr std::string_view sharedByCopies = "Файлы используются несколькими копиями приложения";
inline constexpr std::string_view relatedFilesInventoryIncomplete =
    "Связанные файлы недоступны для удаления: инвентаризация приложений неполная";
inline constexpr std::string_view observationsUnreadable = "Сохранённые подтверждения недоступны: ";
inline constexpr std::string_view observationsNotSaved = "Не удалось сохранить подтверждения: ";
inline constexpr std::string_view sizeUnavailable = "Размер недоступен или сканирование ограничено";
inline constexpr std::string_view scanCancelled = "Сканирование отменено";
inline constexpr std::string_view leftoverScanLimitReached = "Достигнут предел сканирования остатков";
inline constexpr std::string_view absenceUnproven = "Отсутствие приложения не подтверждено";
inline constexpr std::string_view noSavedOwnerProof = "Нет сохранённого подтверждения владельца этого файла";
inline constexpr std::string_view internalScanError = "Внутренняя ошибка сканирования";
} // namespace texts

class ApplicationScanner {
public:
    // The policy trusts the standard system aliases. Either provider may be null.
    // The collation locale orders the inventory; by default the environment's.
    ApplicationScanner(ScanConfiguration configuration,
                       std::shared_ptr<ApplicationMetadataProviding> metadata,
                       std::shared_ptr<ApplicationRegistrationChecking> registration,
                       std::string_view collationLocale = LocalizedCollator::environmentLocale());
    // A ready policy and no providers.
    explicit ApplicationScanner(FilePolicy policy,
                                std::string_view collationLocale = LocalizedCollator::environmentLocale());

    ApplicationScanner(const ApplicationScanner&) = delete;
    ApplicationScanner& operator=(const ApplicationScanner&) = delete;

    // One bundle as a record; never reads or writes the cached inventory.
    ApplicationRecord inspectApplication(const URL& at, std::stop_token stopToken = {});
    // Breadth first over the roots, sorted by name in the collation locale. A scan
    // that was not stopped replaces the cached inventory.
    ApplicationInventory scanApplications(std::stop_token stopToken = {});
    // The bundle and its eight Library entries, judged; records the confirmed ones. An
    // entry another program of the configuration's installed programs claims stays:
    // the list is read once per inventory, and the preparation and the removal read it
    // again, once each.
    RelatedFilesReport scanRelatedFiles(const ApplicationRecord& application, std::stop_token stopToken = {});
    // Entries of the related roots named after identifiers no installed application
    // carries, grouped by identifier in byte order, without the ones an installed
    // program claims unless a departed bundle recorded them. Writes nothing.
    LeftoversReport scanLeftovers(const ApplicationInventory& inventory,
                                  ApplicationRegistrationChecking& registration,
                                  std::stop_token stopToken = {});

    std::optional<ApplicationInventory> cachedInventory() const;
    const FilePolicy& policy() const noexcept { return m_policy; }

private:
    // Each needs m_mutex held by the caller.
    ApplicationRecord inspectLocked(const URL& at, const std::stop_token& stopToken);
    ApplicationInventory scanApplicationsLocked(const std::stop_token& stopToken);
    void relatedFilesLocked(RelatedFilesReport& report, const std::stop_token& stopToken);
    // The installed programs read with the cached inventory, read now when there are none.
    std::shared_ptr<const ProgramClaims> programClaimsLocked(const std::stop_token& stopToken);

    const FilePolicy m_policy;
    const std::shared_ptr<ApplicationMetadataProviding> m_metadata;
    const std::shared_ptr<ApplicationRegistrationChecking> m_registration;
    const LocalizedCollator m_collator;

    mutable std::mutex m_mutex;
    // guarded by m_mutex
    std::optional<ApplicationInventory> m_cachedInventory;
    // Dropped whenever the inventory is replaced; kept only from a reading not stopped.
    std::shared_ptr<const ProgramClaims> m_cachedPrograms;
};

// The URL of the current ownership.json in the configuration's data folder.
URL ownershipFileURL(const ScanConfiguration& configuration);

} // namespace sorvel
