#pragma once

// The small model behind the buttons that guide the user when the system refuses a
// cleanup folder: there the folder's owner or mode bits are at fault (typically a
// cache left owned by root after a run through sudo), so the way out is to show the
// refused places in the file manager, where their owner and rights can be read.
// showInFileManager() selects the first three places; when the file manager cannot,
// it opens the folder that holds the first one; when neither happens, `error` says so.
// The desktop call may wait for the session bus (up to five seconds): it runs on a
// worker of its own, never on the GUI thread, and the destructor stops that wait
// instead of sitting it out. GUI thread only otherwise.
//
// The same file declares FileAccessInstructionsPresentation, whether the strip's
// instructions sheet is shown and whether the check is to run again once it closed.

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <app/state/common/Jobs.hpp>
#include <app/state/common/QtStrings.hpp>
#include <core/model/URL.hpp>
#include <system/applications/DesktopOpening.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view fileManagerUnavailable =
    "Не удалось открыть файловый менеджер. Откройте эти папки вручную.";
} // namespace texts

// Not final: QML makes its own through a subclass.
class FileAccessController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)

public:
    // The places shown at once; the rest are left to the list.
    static constexpr std::size_t shownPlaces = 3;

    // Over the application's opener (setApplicationDesktop), as every screen makes it.
    explicit FileAccessController(QObject* parent = nullptr);
    explicit FileAccessController(std::shared_ptr<DesktopOpening> desktop, QObject* parent = nullptr);
    ~FileAccessController() override;

    const std::optional<std::string>& error() const noexcept { return m_error; }
    // A request is on its way to the desktop; another one meanwhile is ignored.
    bool opening() const noexcept { return m_opening; }

    // Nothing for an empty list (the button is hidden then).
    void showInFileManager(std::vector<URL> places);
    Q_INVOKABLE void showInFileManager(const QStringList& paths);

    // The opener of every controller made afterwards without one; until the program
    // entry sets it, nothing can be shown and the controller says so.
    static void setApplicationDesktop(std::shared_ptr<DesktopOpening> desktop);
    static std::shared_ptr<DesktopOpening> applicationDesktop();

    // A test's seam: runs until the request on its way has been answered.
    bool settle(int milliseconds);

    QString errorText() const { return qOptionalString(m_error); }

signals:
    void errorChanged();
    void openingChanged();

private:
    void setError(std::optional<std::string> error);
    void setOpening(bool opening);

    std::shared_ptr<DesktopOpening> m_desktop;
    std::optional<std::string> m_error;
    bool m_opening = false;
    // Last: joined before anything above goes.
    JobRunner m_jobs;
};

// Not final: QML makes its own through a subclass.
class FileAccessInstructionsPresentation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(bool retryAfterDismissal READ retryAfterDismissal NOTIFY retryAfterDismissalChanged)

public:
    explicit FileAccessInstructionsPresentation(QObject* parent = nullptr) : QObject(parent) {}

    bool isPresented() const noexcept { return m_isPresented; }
    void setPresented(bool presented);
    bool retryAfterDismissal() const noexcept { return m_retryAfterDismissal; }
    // The sheet's retry: the check runs again once the sheet has closed. Nothing
    // while the sheet is not shown.
    Q_INVOKABLE void requestRetry();
    // Once the sheet has closed: whether to run the check again, which is asked
    // only once per retry.
    Q_INVOKABLE bool takeRetryAfterDismissal();

signals:
    void isPresentedChanged();
    void retryAfterDismissalChanged();

private:
    bool m_isPresented = false;
    bool m_retryAfterDismissal = false;
};

} // namespace sorvel
