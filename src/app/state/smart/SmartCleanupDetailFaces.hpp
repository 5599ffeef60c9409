#pragma once

// Every text the one-click cleanup screen shows outside its lists, beside the
// workspace view model: the heading of the run's state, the block of the main page,
// the command bar, the file-access check's page, the live card of a running
// session (removed so far, category rows, the journal, the activity line) and the
// summary card of a finished one. Made again in one pass whenever the run's state,
// progress, result, the window's message or the plan's state changes; every
// assignment is announced. While the access check's page is shown, the application
// becoming active again runs the pending check once more.
//
// Maps and lists hold texts only; tones are CleanupTone values, symbols names of
// the icon table.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace sorvel {

class WorkspaceState;

class SmartCleanupDetailFaces final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY facesChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY facesChanged)
    // SmartCleanupBlock as its integer value: ready, note, progress, result, nothing.
    Q_PROPERTY(int block READ block NOTIFY facesChanged)
    Q_PROPERTY(QString note READ note NOTIFY facesChanged)
    // {title, subtitle, busy, stopText, stopEnabled, reportButton, startText, startEnabled}
    Q_PROPERTY(QVariantMap footer READ footer NOTIFY facesChanged)
    // {title, subtitle, checkingCard, checkingPath, errorNote, settingsCard, revealButton, retryButton}
    Q_PROPERTY(QVariantMap access READ access NOTIFY facesChanged)
    // {removedBytes, removedLine, activity, currentPath (empty: none),
    //  categories: [{symbol, title, counts, removed, complete}],
    //  journal: [{name, path, status, size}]}; empty without progress.
    Q_PROPERTY(QVariantMap live READ live NOTIFY facesChanged)
    // {title, symbol, tone, removedBytes, dataLine, metrics: [{value, title}], errorNote,
    //  limitedNote, date, manualCount}; empty without a result.
    Q_PROPERTY(QVariantMap outcome READ outcome NOTIFY facesChanged)

public:
    explicit SmartCleanupDetailFaces(WorkspaceState& state, QObject* parent = nullptr);

    const QString& title() const noexcept { return m_title; }
    const QString& subtitle() const noexcept { return m_subtitle; }
    int block() const noexcept { return m_block; }
    const QString& note() const noexcept { return m_note; }
    const QVariantMap& footer() const noexcept { return m_footer; }
    const QVariantMap& access() const noexcept { return m_access; }
    const QVariantMap& live() const noexcept { return m_live; }
    const QVariantMap& outcome() const noexcept { return m_outcome; }

signals:
    void facesChanged();

private:
    void refresh();

    WorkspaceState& m_state;
    QString m_title;
    QString m_subtitle;
    int m_block = 0;
    QString m_note;
    QVariantMap m_footer;
    QVariantMap m_access;
    QVariantMap m_live;
    QVariantMap m_outcome;
};

} // namespace sorvel
