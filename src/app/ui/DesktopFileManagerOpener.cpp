#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QEventLoop>
#include <QUrl>
#include <algorithm>

#include <app/ui/DesktopFileManagerOpener.hpp>
#include <app/ui/QtText.hpp>

namespace sorvel {
namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString fileManagerInterface = QStringLiteral("org.freedesktop.FileManager1");

// The item itself, without a folder's trailing "/": ShowItems selects what it is
// given, and a folder URL would be opened instead.
QString itemURI(const URL& url) {
    return qText(URL::fileURL(url.path(), false).absoluteString());
}

bool openFolderInDesktop(const std::string& folderPath) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(qText(folderPath)));
}

} // namespace

DesktopFileManagerOpener::DesktopFileManagerOpener(QDBusConnection connection,
                                                   std::chrono::milliseconds timeout)
    : m_connection(std::move(connection)), m_timeout(timeout) {
}

bool DesktopFileManagerOpener::revealFiles(const std::vector<URL>& urls, std::stop_token stop) {
    QStringList uris;
    std::vector<std::string> folders;
    for (const URL& url : urls) {
        if (!url.isFileURL()) {
            continue;
        }
        uris << itemURI(url);
        std::string folder = url.deletingLastPathComponent().path();
        if (std::ranges::find(folders, folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    if (uris.isEmpty()) {
        return false;
    }
    if (askFileManager(QStringLiteral("ShowItems"), uris, stop)) {
        return true;
    }
    if (stop.stop_requested()) {
        return false;
    }
    bool opened = true;
    for (const std::string& folder : folders) {
        opened = openFolderInDesktop(folder) && opened;
    }
    return opened;
}

bool DesktopFileManagerOpener::openFolder(const URL& folder, std::stop_token stop) {
    if (!folder.isFileURL()) {
        return false;
    }
    if (askFileManager(QStringLiteral("ShowFolders"),
                       {qText(URL::fileURL(folder.path(), true).absoluteString())}, stop)) {
        return true;
    }
    return !stop.stop_requested() && openFolderInDesktop(folder.path());
}

bool DesktopFileManagerOpener::askFileManager(const QString& method, const QStringList& uris,
                                              const std::stop_token& stop) const {
    if (!m_connection.isConnected() || stop.stop_requested()) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerInterface, method);
    // No startup notification: the application does not take part in one.
    call << uris << QString();
    // Waited for in an event loop of this worker, which the answer, the bus's
    // time-out or a stop ends; a blocking call could only run out its time-out.
    const QDBusPendingCall pending = m_connection.asyncCall(call, static_cast<int>(m_timeout.count()));
    QEventLoop loop;
    const QDBusPendingCallWatcher watcher(pending);
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // Queued, so that a stop that comes before the loop runs still ends it.
    const std::stop_callback wake(
        stop, [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    if (!watcher.isFinished()) {
        loop.exec();
    }
    return !stop.stop_requested() && watcher.isFinished() && !watcher.isError() &&
           watcher.reply().type() == QDBusMessage::ReplyMessage;
}

} // namespace sorvel
