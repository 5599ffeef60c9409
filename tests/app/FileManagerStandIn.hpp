/*
 * Lets tests see what was asked of the desktop while no real file manager takes part. A D-Bus call
 * lands in a slot of the service, which notes it under a lock and then either returns, which sends
 * the reply, or leaves the caller waiting. FileManagerStandIn publishes that service on a
 * connection, and registered() has to be checked before relying on it. Both recorders hand out
 * copies, so a test can poll while calls still arrive.
 */
#pragma once

// Stand-ins for the desktop's file manager. FileManagerService is
// org.freedesktop.FileManager1 on a private bus: it keeps every call it gets and
// answers it, or never answers. FolderRecorder takes the desktop's handling of
// file URLs, so that a fallback opens nothing real; it is called on the opener's
// thread, hence its lock.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <mutex>
#include <utility>

namespace sorvel::test {

class FileManagerService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FileManagerService(bool answers) : m_answers(answers) {}

    QList<std::pair<QString, QStringList>> calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        take(QStringLiteral("ShowItems"), uris, startupId);
    }
    void ShowFolders(const QStringList& uris, const QString& startupId) {
        take(QStringLiteral("ShowFolders"), uris, startupId);
    }

private:
    void take(const QString& method, const QStringList& uris, const QString& startupId) {
        {
            const std::lock_guard lock(m_mutex);
            m_calls.append({method, uris});
            m_startupIds.append(startupId);
        }
        if (!m_answers) {
            // Tells Qt not to send its automatic reply when the slot returns, so the caller waits
            // until its own time-out.
            setDelayedReply(true); // and never reply
        }
    }

    bool m_answers;
    mutable std::mutex m_mutex;
    QList<std::pair<QString, QStringList>> m_calls;
    QStringList m_startupIds;
};

class FileManagerStandIn {
public:
    FileManagerStandIn(QDBusConnection connection, bool answers = true)
        : m_connection(std::move(connection)), m_service(answers) {
        // The object goes first, so whoever sees the name can already call it. If that fails, &&
        // leaves the name unclaimed.
        m_registered = m_connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                                   &m_service, QDBusConnection::ExportAllSlots) &&
                       m_connection.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    bool registered() const { return m_registered; }
    QList<std::pair<QString, QStringList>> calls() const { return m_service.calls(); }

private:
    QDBusConnection m_connection;
    FileManagerService m_service;
    bool m_registered = false;
};

class FolderRecorder : public QObject {
    Q_OBJECT

public:
    // The handler is process-wide for the scheme and is found by slot name, so "open" must match
    // the slot below. The destructor removes it before the object is gone.
    FolderRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FolderRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    FolderRecorder(const FolderRecorder&) = delete;
    FolderRecorder& operator=(const FolderRecorder&) = delete;

    QList<QUrl> folders() const {
        const std::lock_guard lock(m_mutex);
        return m_folders;
    }

public slots:
    void open(const QUrl& folder) {
        const std::lock_guard lock(m_mutex);
        m_folders.append(folder);
    }

private:
    mutable std::mutex m_mutex;
    QList<QUrl> m_folders;
};

} // namespace sorvel::test
