#pragma once

// What the cleanup confirmation sheet shows of the workspace view model, as QML
// reads it: open while a plan is present, its heading and buttons, and one list
// for everything that may be long: the card of skipped items (its label a row, its
// items rows while it is open), the plan's notes and the plan's items, each row's
// texts read from the plan in place when a delegate asks (a plan may hold 100,000
// items). A re-published plan (after a row was taken out) moves the rows by what it
// took out and added, so that the list keeps its rows and its place. What reads
// every item (the notes, what a new plan took out, whether its skips hold the ones
// shown) comes made with the plan from its preparation's worker, so that a new plan
// costs the GUI thread no walk over its items. The sheet's buttons call cancel(),
// execute() and remove(id); only the view model sets and drops the plan.

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <app/presentation/cleanup/CleanupConfirmationPresentation.hpp>
#include <app/state/workspace/PreparedPlan.hpp>
#include <core/model/CleanupModels.hpp>

namespace sorvel {

class WorkspaceState;

// Not final: registered for QML, which derives from a type it can make.
class CleanupConfirmationRows : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(bool skippedExpanded READ skippedExpanded NOTIFY countChanged)

public:
    enum Role {
        kindRole = Qt::UserRole + 1, // "skippedHeader", "skipped", "note", "item"
        idRole,
        nameRole,
        pathRole,
        sizeRole,
        messageRole, // of a skipped item
        textRole,    // of the skipped card's label and of a note
        removeLabelRole,
        firstRole, // the first row of its kind (the skipped card's top, the plan card's top)
        lastRole,  // the last row of its kind
    };
    Q_ENUM(Role)

    explicit CleanupConfirmationRows(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    using SharedSkips = std::shared_ptr<const std::vector<CleanupPreparationSkip>>;

    bool skippedExpanded() const noexcept { return m_expanded; }
    const std::shared_ptr<const CleanupRemovalPlan>& plan() const noexcept { return m_plan; }
    const SharedSkips& skipped() const noexcept { return m_skipped; }
    // The plan, the skips and the notes shown. A plan that is the one shown less one
    // run of its items, with the skips shown and perhaps more after them, moves the
    // rows by that removal and those insertions; anything else starts the rows over,
    // with the card closed for a new sheet. `facts` (none: compared here) tell that
    // without reading every item, where they were made against what is shown.
    void show(std::shared_ptr<const CleanupRemovalPlan> plan, SharedSkips skipped,
              std::vector<std::string> notes, const CleanupPlanFacts* facts = nullptr);
    // The skipped card's disclosure.
    Q_INVOKABLE void toggleSkipped();

signals:
    void countChanged();
    // Rows came in at once, after the model told them: a new sheet's plan (or one that
    // is not the shown one less a run of it), or the skipped card opened.
    void rowsCame();

private:
    enum class Kind { skippedHeader, skipped, note, item };
    struct Place {
        Kind kind;
        std::size_t index;
    };
    Place place(int row) const;
    // Whether `skipped` holds the skips shown first, in the same order.
    bool keepsSkips(const SharedSkips& skipped, const CleanupPlanFacts* facts) const;
    // itemsTakenOut of the plan shown and `plan`.
    std::optional<ItemRun> takenOut(const CleanupRemovalPlan& plan, const CleanupPlanFacts* facts) const;
    void reset(std::shared_ptr<const CleanupRemovalPlan> plan, SharedSkips skipped,
               std::vector<std::string> notes, bool collapse);
    // show() for a plan that keeps the rows' plan less the items in [first, end).
    void trim(std::shared_ptr<const CleanupRemovalPlan> plan, std::size_t first, std::size_t end,
              SharedSkips skipped, std::vector<std::string> notes);
    void showNotes(std::vector<std::string> notes);
    void showSkips(SharedSkips skipped);
    std::size_t skippedCount() const noexcept { return m_skipped ? m_skipped->size() : 0; }
    int skippedRows() const noexcept;

    std::shared_ptr<const CleanupRemovalPlan> m_plan;
    SharedSkips m_skipped;
    std::vector<std::string> m_notes;
    bool m_expanded = false;
};

class CleanupConfirmationState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspace NOTIFY workspaceChanged)
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(bool keepsBody READ keepsBody NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
    Q_PROPERTY(bool cancelEnabled READ cancelEnabled NOTIFY changed)
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY changed)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY changed)
    Q_PROPERTY(bool removeEnabled READ removeEnabled NOTIFY changed)
    Q_PROPERTY(bool showsWarning READ showsWarning NOTIFY changed)
    Q_PROPERTY(bool showsClosingNote READ showsClosingNote NOTIFY changed)
    Q_PROPERTY(sorvel::CleanupConfirmationRows* rows READ rows CONSTANT)

public:
    explicit CleanupConfirmationState(QObject* parent = nullptr);
    ~CleanupConfirmationState() override;

    QObject* workspaceObject() const;
    void setWorkspace(QObject* workspace);
    void setWorkspace(WorkspaceState* workspace);

    bool open() const;
    // Whether the sheet's body is wanted: while open, and while a plan is prepared, so
    // that its body is made ahead (hidden) and the plan's arrival only fills it.
    bool keepsBody() const;
    const CleanupConfirmationFace& face() const noexcept { return m_face; }
    QString title() const;
    QString subtitle() const;
    bool showsProgress() const noexcept { return m_face.showsProgress; }
    QString cancelText() const;
    bool cancelEnabled() const noexcept { return m_face.cancelEnabled; }
    bool dismissible() const noexcept { return m_face.dismissible; }
    bool deleteEnabled() const noexcept { return m_face.deleteEnabled; }
    bool removeEnabled() const noexcept { return m_face.removeEnabled; }
    bool showsWarning() const noexcept { return m_face.showsWarning; }
    bool showsClosingNote() const noexcept { return m_face.showsClosingNote; }
    CleanupConfirmationRows* rows() noexcept { return &m_rows; }

    // "Отмена"/"Закрыть" and the sheet's dismissal: the view model drops the plan.
    Q_INVOKABLE void cancel();
    // "Удалить навсегда", while its button acts.
    Q_INVOKABLE void execute();
    // A row's remove button, while it acts.
    Q_INVOKABLE void remove(const QString& id);

signals:
    void workspaceChanged();
    void changed();

private:
    void refresh(bool planMoved);

    QPointer<WorkspaceState> m_workspace;
    CleanupConfirmationRows m_rows;
    CleanupConfirmationFace m_face;
    std::uint64_t m_refreshes = 0;
    // The notes of the plan, taken once per plan.
    std::shared_ptr<const CleanupRemovalPlan> m_notesPlan;
    std::vector<std::string> m_notes;
};

} // namespace sorvel
