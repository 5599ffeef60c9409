#pragma once

// What the application detail column shows of the uninstaller's view model, as
// QML reads it: the header of the selected entry, the files heading and summary
// (grouped or flat, as the related-files rows are), the waiting and empty notes,
// the scan warnings, the dates, the command bar and the empty state. The rows
// themselves are the view model's relatedFiles. prepare() and reveal() forward to
// the view model.

#include <QObject>
#include <QString>
#include <QStringList>

namespace sorvel {

class AppState;

class ApplicationDetail final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    // Its own signal: the view makes a new list per entry, not per change.
    Q_PROPERTY(QString entryID READ entryID NOTIFY entryChanged)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool showsApplication READ showsApplication NOTIFY changed)
    Q_PROPERTY(QString applicationPath READ applicationPath NOTIFY changed)
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY changed)
    Q_PROPERTY(QString leftoverLine READ leftoverLine NOTIFY changed)
    Q_PROPERTY(bool flat READ flat NOTIFY changed)
    Q_PROPERTY(QString filesToggleTitle READ filesToggleTitle NOTIFY changed)
    Q_PROPERTY(QString summaryTitle READ summaryTitle NOTIFY changed)
    Q_PROPERTY(QString summaryCount READ summaryCount NOTIFY changed)
    Q_PROPERTY(bool measuring READ measuring NOTIFY changed)
    Q_PROPERTY(QString emptyNote READ emptyNote NOTIFY changed)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY changed)
    Q_PROPERTY(QString datesText READ datesText NOTIFY changed)
    Q_PROPERTY(QString selectionSize READ selectionSize NOTIFY changed)
    Q_PROPERTY(QString selectionCount READ selectionCount NOTIFY changed)
    Q_PROPERTY(bool canPrepare READ canPrepare NOTIFY changed)
    // What the preparation of a plan waits for; empty while it says nothing.
    Q_PROPERTY(QString waitNote READ waitNote NOTIFY changed)
    Q_PROPERTY(QString emptyStateTitle READ emptyStateTitle NOTIFY changed)

public:
    explicit ApplicationDetail(AppState& state, QObject* parent = nullptr);

    bool hasSelection() const;
    QString entryID() const { return m_entryID; }
    QString name() const { return m_name; }
    bool showsApplication() const { return m_showsApplication; }
    QString applicationPath() const { return m_applicationPath; }
    QString versionLine() const { return m_versionLine; }
    QString leftoverLine() const { return m_leftoverLine; }
    bool flat() const;
    QString filesToggleTitle() const;
    QString summaryTitle() const;
    QString summaryCount() const;
    bool measuring() const { return m_measuring; }
    QString emptyNote() const { return m_emptyNote; }
    QStringList warnings() const { return m_warnings; }
    QString datesText() const { return m_datesText; }
    QString selectionSize() const { return m_selectionSize; }
    QString selectionCount() const { return m_selectionCount; }
    bool canPrepare() const { return m_canPrepare; }
    QString waitNote() const { return m_waitNote; }
    QString emptyStateTitle() const;

    Q_INVOKABLE void toggleFlat();
    Q_INVOKABLE void prepare();
    // Shows the selected application's bundle in the file manager.
    Q_INVOKABLE void revealApplication();
    // The scroll hint's rule, for the column's list.
    Q_INVOKABLE bool hasContentBelow(double distanceBelow, double viewportHeight) const;

signals:
    void changed();
    // Emitted as soon as another entry is selected, before its rows are set.
    void entryChanged();

private:
    void update();

    AppState& m_state;
    QString m_entryID;
    QString m_name;
    bool m_showsApplication = false;
    QString m_applicationPath;
    QString m_versionLine;
    QString m_leftoverLine;
    bool m_measuring = false;
    QString m_emptyNote;
    QStringList m_warnings;
    QString m_datesText;
    QString m_selectionSize;
    QString m_selectionCount;
    bool m_canPrepare = false;
    QString m_waitNote;
};

} // namespace sorvel
