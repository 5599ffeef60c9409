/*
 * Runs one editing session over a working copy of rules owned by a source. Calls from the source,
 * and the editor's own calls after a save or reload, meet in sourceChanged, which seeds the copy,
 * watches the saving flag for a change and settles a requested save. Views re-read everything on
 * the single stateChanged signal.
 */
#include <QPointer>
#include <utility>

#include <app/presentation/cleanup/ExclusionsPresentation.hpp>
#include <app/state/cleanup/ExclusionsEditor.hpp>
#include <app/state/common/QtStrings.hpp>

namespace sorvel {

// The saving flag is taken from the source at the start, so a save already running is not mistaken
// for a change. The connection precedes sourceChanged so that an immediate seed is also announced.
ExclusionsEditor::ExclusionsEditor(ExclusionRulesSource& source, PathChoosing& chooser, QObject* parent)
    : QObject(parent), m_source(source), m_chooser(chooser), m_rules([this] { return canEdit(); }),
      m_lastSaving(source.exclusionsSaving()) {
    connect(&m_rules, &ExclusionWorkingCopyModel::rulesChanged, this, &ExclusionsEditor::stateChanged);
    sourceChanged();
}

bool ExclusionsEditor::canEdit() const {
    return ExclusionsPresentation::canEdit(m_didSeed, m_source.exclusionsReady(),
                                           m_source.exclusionsLoading(), m_source.exclusionsSaving());
}

QString ExclusionsEditor::loadError() const {
    return qOptionalString(m_source.exclusionsLoadError());
}

QString ExclusionsEditor::saveError() const {
    return qOptionalString(m_saveError);
}

bool ExclusionsEditor::showsEmptyText() const {
    return ExclusionsPresentation::showsEmptyText(m_didSeed, m_rules.rules().size());
}

void ExclusionsEditor::choose() {
    if (!canEdit()) {
        return;
    }
    // The sheet may be gone before the user answers.
    m_chooser.choose([editor = QPointer<ExclusionsEditor>(this)](std::vector<URL> chosen) {
        if (editor) {
            // No check here: add() asks canEdit() again, as the answer may come long after
            // choose() checked it.
            editor->m_rules.add(chosen);
        }
    });
}

void ExclusionsEditor::save() {
    if (!canEdit()) {
        return;
    }
    // The old error and the request flag are set before the source is called, because it may
    // report back through sourceChanged before saveExclusions returns.
    m_saveError.reset();
    m_didRequestSave = true;
    emit stateChanged();
    m_source.saveExclusions(m_rules.rules());
    sourceChanged();
}

void ExclusionsEditor::reload() {
    m_source.reloadExclusions();
    sourceChanged();
}

void ExclusionsEditor::sourceChanged() {
    if (ExclusionsPresentation::seeds(m_didSeed, m_source.exclusionsReady())) {
        // Set before seeding, since seed() emits signals whose listeners may already read didSeed
        // or canEdit.
        m_didSeed = true;
        m_rules.seed(m_source.exclusions());
    }
    const bool saving = m_source.exclusionsSaving();
    bool close = false;
    // Only a flip of the flag counts, so repeated calls with the same value merely emit
    // stateChanged.
    if (saving != m_lastSaving) {
        m_lastSaving = saving;
        const ExclusionsPresentation::SaveFinish finish = ExclusionsPresentation::finishSave({
            .didRequestSave = m_didRequestSave,
            .saving = saving,
            .stored = m_source.exclusions(),
            .working = m_rules.rules(),
            .saveError = &m_source.exclusionsSaveError(),
            .loadError = &m_source.exclusionsLoadError(),
        });
        if (finish.ended) {
            m_didRequestSave = false;
            m_saveError = finish.saveError;
            close = finish.dismiss;
        }
    }
    emit stateChanged();
    // Asked last, so that whoever closes the sheet finds the error and flags already settled.
    if (close) {
        emit closeRequested();
    }
}

} // namespace sorvel
