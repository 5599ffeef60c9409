#include <QDBusMessage>
#include <QDesktopServices>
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

bool DesktopFileManagerOpener::revealFiles(const std::vector<URL>& urls) {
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
    if (askFileManager(QStringLiteral("ShowItems"), uris)) {
        return true;
    }
    bool opened = true;
    for (const std::string& folder : folders) {
        opened = openFolderInDesktop(folder) && opened;
    }
    return opened;
}

bool DesktopFileManagerOpener::openFolder(const URL& folder) {
    if (!folder.isFileURL()) {
        return false;
    }
    if (askFileManager(QStringLiteral("ShowFolders"),
                       {qText(URL::fileURL(folder.path(), true).absoluteString())})) {
        return true;
    }
    return openFolderInDesktop(folder.path());
}

bool DesktopFileManagerOpener::askFileManager(const QString& method, const QStringList& uris) const {
    if (!m_connection.isConnected()) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerInterface, method);
    // No startup notification: the application does not take part in one.
    call << uris << QString();
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, static_cast<int>(m_timeout.count()));
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace sorvel
