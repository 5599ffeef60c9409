/*
 * Lets the user choose an application bundle, inspects it in the background and hands the record
 * to the caller's function, or without one adds it to the list and shows it. The three methods run
 * in that order, each started by the result of the one before.
 */
#include <QPointer>

#include <app/state/common/FolderChoosing.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <core/model/CoreError.hpp>

namespace sorvel {

void AppState::pickApplication(std::function<void(const ApplicationRecord&)> onSelection) {
    if (!m_folders) {
        return;
    }
    m_folders->choose(FolderKind::application,
                      [self = QPointer<AppState>(this),
                       onSelection = std::move(onSelection)](std::optional<URL> folder) mutable {
                          if (self && folder) {
                              self->inspectPickedApplication(*folder, std::move(onSelection));
                          }
                      });
}

void AppState::inspectPickedApplication(const URL& folder,
                                        std::function<void(const ApplicationRecord&)> onSelection) {
    m_jobs.run(
        std::stop_source(),
        [scanner = m_scanner, folder](std::stop_token stop) {
            return scanner->inspectApplication(folder, stop);
        },
        [this, onSelection = std::move(onSelection)](JobOutcome<ApplicationRecord> application) {
            if (!application) {
                setMessage(errorText(application.error()));
                return;
            }
            if (onSelection) {
                onSelection(*application);
            } else {
                acceptPickedApplication(*application);
            }
        });
}

void AppState::acceptPickedApplication(const ApplicationRecord& application) {
    if (!m_applications.index.contains(application.id)) {
        std::vector<ApplicationRecord> apps = *m_applications.records;
        std::vector<ApplicationKeys> keys = m_applications.keys;
        apps.push_back(application);
        // Keys and records run parallel, so only the new record's keys are computed.
        keys.push_back(applicationKeys(application, m_collator));
        setApps(keyedApplications(std::move(apps), std::move(keys)));
        // The leftovers and the startup items are judged against the list.
        m_leftoversCache.reset();
        m_systemCaches.clear();
    }
    navigate(Module::applications);
    // navigate may have started a load whose inventory would replace the list and could lose the
    // picked record. It is stopped and made stale, and loading is cleared, because
    // refreshMeasurements does nothing while it is set.
    if (m_moduleTask) {
        m_moduleTask->request_stop();
    }
    m_moduleGeneration.renew();
    setLoading(false);
    select(application.id);
    refreshMeasurements();
}

} // namespace sorvel
