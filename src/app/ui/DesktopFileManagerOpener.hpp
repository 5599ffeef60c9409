#pragma once

// The desktop's file manager for the application services. Files are selected
// through org.freedesktop.FileManager1 on the session bus (ShowItems; a folder is
// opened with ShowFolders), answered within 5 seconds. Without a bus, without a
// file manager that answers, or without an answer in time, the folder that holds
// each file (or the folder itself) is handed to the desktop (QDesktopServices), so
// the user still sees where it lies. There is no settings page for programs
// started at login here.
//
// Every call may wait, up to the time-out for the bus and then on the desktop: the
// application services call it on a worker thread, never on the GUI thread, where
// the wait would freeze the window (and stall the replies the GUI thread delivers).
// The wait for the bus ends as soon as the call's token is stopped, and then no
// fallback is tried: a screen that goes, or the program that ends, never waits for
// a file manager that does not answer. Calls from several threads at once are safe.

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <chrono>
#include <stop_token>
#include <vector>

#include <core/model/URL.hpp>
#include <system/applications/DesktopOpening.hpp>

namespace sorvel {

class DesktopFileManagerOpener final : public DesktopOpening {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    explicit DesktopFileManagerOpener(QDBusConnection connection = QDBusConnection::sessionBus(),
                                      std::chrono::milliseconds timeout = defaultTimeout);

    // True when the file manager selected the files or every folder holding one
    // was opened; false for a list without a file URL.
    bool revealFiles(const std::vector<URL>& urls, std::stop_token stop) override;
    bool openFolder(const URL& folder, std::stop_token stop) override;
    bool openLoginItemsSettings() override { return false; }

private:
    // Whether the file manager answered the call without an error in time; false
    // at once when `stop` is requested meanwhile.
    bool askFileManager(const QString& method, const QStringList& uris, const std::stop_token& stop) const;

    QDBusConnection m_connection;
    std::chrono::milliseconds m_timeout;
};

} // namespace sorvel
