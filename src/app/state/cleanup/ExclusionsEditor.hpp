#pragma once

// The exclusions sheet's own state, made for each opening of the sheet: the
// working copy of the rules, seeded once from the rules the first time they are
// read in full, edited in memory, and handed whole to a save. The sheet asks to
// close (closeRequested) when a save it started ends with the stored rules equal
// to the working copy; otherwise it shows the save's own failure. Files and
// folders come from the chooser; an answer that arrives when editing is no longer
// allowed (a save or a read began) is dropped.

#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include <app/state/cleanup/ExclusionRulesSource.hpp>
#include <app/state/cleanup/ExclusionWorkingCopyModel.hpp>
#include <app/state/cleanup/PathChoosing.hpp>

namespace sorvel {

class ExclusionsEditor final : public QObject {
    Q_OBJECT
    Q_PROPERTY(sorvel::ExclusionWorkingCopyModel* rules READ rules CONSTANT)
    Q_PROPERTY(bool didSeed READ didSeed NOTIFY stateChanged)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY stateChanged)
    Q_PROPERTY(QString saveError READ saveError NOTIFY stateChanged)
    Q_PROPERTY(bool showsEmptyText READ showsEmptyText NOTIFY stateChanged)

public:
    // Both outlive the editor. Seeds at once when the rules are ready.
    ExclusionsEditor(ExclusionRulesSource& source, PathChoosing& chooser, QObject* parent = nullptr);

    ExclusionWorkingCopyModel* rules() noexcept { return &m_rules; }
    bool didSeed() const noexcept { return m_didSeed; }
    bool didRequestSave() const noexcept { return m_didRequestSave; }
    bool canEdit() const;
    bool loading() const { return m_source.exclusionsLoading(); }
    bool saving() const { return m_source.exclusionsSaving(); }
    QString loadError() const;
    QString saveError() const;
    const std::optional<std::string>& saveErrorText() const noexcept { return m_saveError; }
    bool showsEmptyText() const;

    // "Добавить…": opens the chooser while editing is allowed.
    Q_INVOKABLE void choose();
    // "Сохранить": the whole working copy, while editing is allowed.
    Q_INVOKABLE void save();
    // "Повторить загрузку".
    Q_INVOKABLE void reload();

    // The source's rules or flags changed: seeds, and ends a save this editor asked for.
    void sourceChanged();

signals:
    void stateChanged();
    void closeRequested();

private:
    ExclusionRulesSource& m_source;
    PathChoosing& m_chooser;
    ExclusionWorkingCopyModel m_rules;
    bool m_didSeed = false;
    bool m_didRequestSave = false;
    bool m_lastSaving = false;
    std::optional<std::string> m_saveError;
};

} // namespace sorvel
