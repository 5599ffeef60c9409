/*
 * Asks the desktop to show places in the file manager and publishes how that went through two
 * values, opening and error. A request goes from showInFileManager to a job on m_jobs, which holds
 * the desktop and the places themselves and not the controller; its outcome then clears opening
 * and, on failure, sets the error text. The default desktop is read from a process-wide slot at
 * construction, so setApplicationDesktop has to run first and does not reach controllers already
 * made. The instructions presentation is separate state: a retry is noted while the sheet is shown
 * and handed out once.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <utility>

#include <app/state/smart/FileAccessController.hpp>

namespace sorvel {
namespace {

// Set by the program entry before any screen is made; GUI thread only.
std::shared_ptr<DesktopOpening>& applicationOpener() {
    static std::shared_ptr<DesktopOpening> opener;
    return opener;
}

} // namespace

void FileAccessController::setApplicationDesktop(std::shared_ptr<DesktopOpening> desktop) {
    applicationOpener() = std::move(desktop);
}

std::shared_ptr<DesktopOpening> FileAccessController::applicationDesktop() {
    return applicationOpener();
}

FileAccessController::FileAccessController(QObject* parent)
    : FileAccessController(applicationOpener(), parent) {
}

// A null desktop is replaced by NoDesktopOpener, so the job can call m_desktop without a check.
FileAccessController::FileAccessController(std::shared_ptr<DesktopOpening> desktop, QObject* parent)
    : QObject(parent), m_desktop(desktop ? std::move(desktop) : std::make_shared<NoDesktopOpener>()),
      m_jobs(*this, 1) {
}

FileAccessController::~FileAccessController() {
    m_jobs.stopAndJoin();
}

void FileAccessController::showInFileManager(std::vector<URL> places) {
    if (places.empty() || m_opening) {
        return;
    }
    setError(std::nullopt);
    setOpening(true);
    if (places.size() > shownPlaces) {
        places.erase(places.begin() + static_cast<std::ptrdiff_t>(shownPlaces), places.end());
    }
    m_jobs.run(
        std::stop_source(),
        [desktop = m_desktop, places = std::move(places)](std::stop_token stop) {
            // The folder is tried only after revealFiles returned false and while no stop is
            // requested, so that a controller being destroyed does not begin a second wait.
            // front() is valid because an empty list returned early.
            return desktop->revealFiles(places, stop) ||
                   (!stop.stop_requested() &&
                    desktop->openFolder(places.front().deletingLastPathComponent(), stop));
        },
        [this](JobOutcome<bool> shown) {
            // Cleared before the error is set, so a handler of errorChanged can already start a
            // new request. An outcome without a value counts as a failure, just like false.
            setOpening(false);
            if (!shown || !*shown) {
                setError(std::string(texts::fileManagerUnavailable));
            }
        });
}

void FileAccessController::showInFileManager(const QStringList& paths) {
    std::vector<URL> places;
    places.reserve(static_cast<std::size_t>(paths.size()));
    for (const QString& path : paths) {
        if (!path.isEmpty()) {
            places.push_back(URL::fileURL(utf8(path)));
        }
    }
    showInFileManager(std::move(places));
}

bool FileAccessController::settle(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    while (m_jobs.unfinished() > 0) {
        if (deadline.hasExpired()) {
            return false;
        }
        // No event loop runs while this waits, so events posted to this object are delivered by
        // hand between short waits.
        m_jobs.waitForIdle(10);
        QCoreApplication::sendPostedEvents(this);
    }
    return true;
}

void FileAccessController::setError(std::optional<std::string> error) {
    m_error = std::move(error);
    emit errorChanged();
}

void FileAccessController::setOpening(bool opening) {
    m_opening = opening;
    emit openingChanged();
}

void FileAccessInstructionsPresentation::setPresented(bool presented) {
    if (presented == m_isPresented) {
        return;
    }
    m_isPresented = presented;
    emit isPresentedChanged();
}

void FileAccessInstructionsPresentation::requestRetry() {
    if (!m_isPresented) {
        return;
    }
    // Set before the sheet is hidden, so a handler of isPresentedChanged already finds the retry
    // to take.
    m_retryAfterDismissal = true;
    emit retryAfterDismissalChanged();
    setPresented(false);
}

bool FileAccessInstructionsPresentation::takeRetryAfterDismissal() {
    if (!m_retryAfterDismissal) {
        return false;
    }
    m_retryAfterDismissal = false;
    emit retryAfterDismissalChanged();
    return true;
}

} // namespace sorvel
