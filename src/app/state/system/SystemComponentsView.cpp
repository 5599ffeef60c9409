/*
 * Feeds the startup and extensions screen from AppState and sends the user's actions back to it.
 * AppState's items, applications and module are pushed into the list model, while its other
 * changes and the list's own signals are relayed as `changed`, after which the getters are read
 * again. The getters compute on each call, and those about the selected item ask the list for it
 * each time, so nothing shown is stored here. The exception is m_confirming, a copy of the item
 * awaiting an answer. Switching runs from switchSelected() either straight to AppState or through
 * that copy and confirmDisable().
 */
#include <app/presentation/common/SearchText.hpp>
#include <app/presentation/system/StartupControlPresentation.hpp>
#include <app/presentation/system/SystemItemPresentation.hpp>
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/system/SystemComponentsView.hpp>

namespace sorvel {
namespace {

constexpr const char* copyFailed = "Не удалось скопировать путь.";

// The order is fixed: text light, text dark, background light, background dark. Readers have only
// the position to go by, so badgeColorValues() returns four entries even without a selection.
QVariantList colorValues(const BadgeColors& colors) {
    return {static_cast<int>(colors.text.light), static_cast<int>(colors.text.dark),
            static_cast<int>(colors.background.light), static_cast<int>(colors.background.dark)};
}

} // namespace

SystemComponentsView::SystemComponentsView(AppState& state, std::shared_ptr<TextClipboard> clipboard,
                                           QObject* parent)
    : QObject(parent), m_state(state), m_clipboard(std::move(clipboard)),
      m_list(new SystemComponentListModel(this)) {
    // The list is filled by hand first, because the signals connected below report only later
    // changes. Any module but extensions puts the list in startup mode, while startup() is true
    // for Module::startup alone.
    m_list->setStartup(m_state.module() != Module::extensions);
    m_list->setApplications(m_state.apps());
    m_list->setItems(m_state.systemItems());
    connect(&m_state, &AppState::systemItemsChanged, this, &SystemComponentsView::itemsArrived);
    connect(&m_state, &AppState::appsChanged, this, [this] { m_list->setApplications(m_state.apps()); });
    // The list learns the new mode before `changed` goes out, so a reader of title() or content()
    // finds module and list in agreement.
    connect(&m_state, &AppState::moduleChanged, this, [this] {
        m_list->setStartup(m_state.module() != Module::extensions);
        emit changed();
    });
    // Signal is connected to signal, with no slot between. A braced list needs one element type,
    // so only AppState signals with the same signature can be added to this loop.
    for (const auto signal : {&AppState::loadingChanged, &AppState::hasModuleContentChanged,
                              &AppState::systemInventoryNoticeChanged, &AppState::startupBusyItemIDChanged,
                              &AppState::startupActionResultsChanged}) {
        connect(&m_state, signal, this, &SystemComponentsView::changed);
    }
    // The getters read the query, the groups and the selected item from the list, so its changes
    // must reach the screen as `changed` too.
    for (const auto signal :
         {&SystemComponentListModel::selectionChanged, &SystemComponentListModel::queryChanged,
          &SystemComponentListModel::contentChanged}) {
        connect(m_list, signal, this, &SystemComponentsView::changed);
    }
}

// The rows are replaced before the signal, so the getters already see the new items. An open
// confirmation is left alone, since m_confirming is a copy and not a pointer into the list.
void SystemComponentsView::itemsArrived() {
    m_list->setItems(m_state.systemItems());
    emit changed();
}

// Null when nothing is selected. The pointer comes from the list, whose items can be replaced, so
// callers use it within one call and copy the item if they must keep it.
const SystemItem* SystemComponentsView::selected() const {
    return m_list->selectedItem();
}

// Results are kept by item id, so an item finds its result again after the selection has moved
// away and back. Null means either no selection or no result for the selected item; hasResult()
// doesn't tell the two apart.
const StartupControlResult* SystemComponentsView::selectedResult() const {
    const SystemItem* item = selected();
    if (item == nullptr) {
        return nullptr;
    }
    const auto found = m_state.startupActionResults().find(item->id);
    return found == m_state.startupActionResults().end() ? nullptr : &found->second;
}

// Asks about a switch on whichever item, selected or not. busy() is the narrower question about
// the selected one.
bool SystemComponentsView::anySwitchRunning() const {
    return m_state.startupBusyItemID().has_value();
}

QString SystemComponentsView::query() const {
    return qString(m_list->query());
}

// Emits nothing itself: the list's queryChanged comes back as `changed` through the constructor's
// connection.
void SystemComponentsView::setQuery(const QString& query) {
    m_list->setQuery(utf8(query));
}

bool SystemComponentsView::startup() const {
    return m_state.module() == Module::startup;
}

QString SystemComponentsView::title() const {
    return qString(rawValue(m_state.module()));
}

QString SystemComponentsView::subtitle() const {
    return qString(browserSubtitle(startup()));
}

bool SystemComponentsView::loading() const {
    return m_state.loading();
}

// A running switch blocks the refresh only on the startup screen. With a switch running and
// nothing loading, the extensions screen still offers it.
bool SystemComponentsView::refreshEnabled() const {
    return !m_state.loading() && !(startup() && anySwitchRunning());
}

QString SystemComponentsView::noticeSummary() const {
    return qString(texts::browserNoticeSummary);
}

// A notice from AppState takes precedence. The standard text is the fallback and depends on the
// screen and on whether switching is available.
QString SystemComponentsView::noticeDetails() const {
    if (const auto& notice = m_state.systemInventoryNotice()) {
        return qString(*notice);
    }
    return qString(browserNotice(startup(), m_state.startupSwitchAvailable()));
}

QString SystemComponentsView::countText() const {
    return qString(componentCount(m_state.loading(), static_cast<std::size_t>(m_list->componentCount())));
}

// Loading takes over the screen only while there is nothing to show. When a reload runs over
// existing content, three groups still give "browser" and no groups give "empty".
QString SystemComponentsView::content() const {
    if (m_state.loading() && !m_state.hasModuleContent()) {
        return QStringLiteral("loading");
    }
    return m_list->groupCount() == 0 ? QStringLiteral("empty") : QStringLiteral("browser");
}

// A query that isBlank() accepts doesn't count as a search, though query() still returns it as
// typed.
bool SystemComponentsView::searching() const {
    return !isBlank(m_list->query());
}

QString SystemComponentsView::footer() const {
    return qString(browserFooter(startup(), m_state.startupSwitchAvailable()));
}

QString SystemComponentsView::footerTrailing() const {
    return qString(texts::browserFooterTrailing);
}

bool SystemComponentsView::hasSelection() const {
    return selected() != nullptr;
}

QString SystemComponentsView::selectedName() const {
    const SystemItem* item = selected();
    return item ? qString(item->name) : QString();
}

QString SystemComponentsView::selectedPath() const {
    const SystemItem* item = selected();
    return item ? qString(item->url.path()) : QString();
}

bool SystemComponentsView::selectedHasApplication() const {
    return m_list->selectedApplication() != nullptr;
}

QString SystemComponentsView::selectedApplicationPath() const {
    const ApplicationRecord* application = m_list->selectedApplication();
    return application ? qString(application->url.path()) : QString();
}

QString SystemComponentsView::badgeText() const {
    const SystemItem* item = selected();
    return item ? qString(statusText(*item, startup())) : QString();
}

// Four zeros stand for no selection, so reading indexes 0 to 3 works in both cases.
QVariantList SystemComponentsView::badgeColorValues() const {
    const SystemItem* item = selected();
    return item ? colorValues(badgeColors(*item, startup())) : QVariantList{0, 0, 0, 0};
}

// Keeps the order componentFacts() gives. The keys title, value and path are what the screen reads
// by name, so renaming one here means renaming it there.
QVariantList SystemComponentsView::facts() const {
    QVariantList list;
    if (const SystemItem* item = selected()) {
        for (const ComponentFact& fact : componentFacts(*item)) {
            list.append(QVariantMap{{QStringLiteral("title"), qString(fact.title)},
                                    {QStringLiteral("value"), qString(fact.value)},
                                    {QStringLiteral("path"), fact.path}});
        }
    }
    return list;
}

QString SystemComponentsView::note() const {
    return qString(componentNote(startup()));
}

bool SystemComponentsView::showsPanel() const {
    return startup() && hasSelection();
}

QString SystemComponentsView::stateText() const {
    const SystemItem* item = selected();
    return item ? qString(StartupControlPresentation::stateText(item->startupControl.state)) : QString();
}

bool SystemComponentsView::hasResult() const {
    return selectedResult() != nullptr;
}

QString SystemComponentsView::resultTitle() const {
    const StartupControlResult* result = selectedResult();
    return result ? qString(StartupControlPresentation::resultTitle(*result)) : QString();
}

QString SystemComponentsView::resultMessage() const {
    const StartupControlResult* result = selectedResult();
    return result ? qString(result->message) : QString();
}

// Only the light variant is published. Without a result it is 0, which is also the value of black,
// so hasResult() has to be asked to tell the cases apart.
int SystemComponentsView::resultColor() const {
    const StartupControlResult* result = selectedResult();
    return result ? static_cast<int>(StartupControlPresentation::resultColor(result->verification).light) : 0;
}

QString SystemComponentsView::reason() const {
    const SystemItem* item = selected();
    return item ? qOptionalString(item->startupControl.reason) : QString();
}

// An empty optional never equals an id, so no running switch means not busy. If item A is being
// switched while B is selected, this is false for B although anySwitchRunning() is true.
bool SystemComponentsView::busy() const {
    const SystemItem* item = selected();
    return item != nullptr && m_state.startupBusyItemID() == item->id;
}

// Where nothing can be switched the button would only ever fail: it does not show.
bool SystemComponentsView::showsSwitch() const {
    // The switch disappears while the selected item itself is being switched. A switch running on
    // another item leaves it visible, and switchEnabled() then disables it.
    const SystemItem* item = selected();
    return item != nullptr && !busy() && m_state.startupSwitchAvailable() &&
           StartupControlPresentation::canControl(*item);
}

bool SystemComponentsView::switchEnabled() const {
    return !anySwitchRunning() && !m_state.loading();
}

QString SystemComponentsView::switchTitle() const {
    const SystemItem* item = selected();
    return item ? qString(StartupControlPresentation::switchTitle(item->startupControl.state)) : QString();
}

QString SystemComponentsView::actionNote() const {
    const SystemItem* item = selected();
    return item ? qString(StartupControlPresentation::actionNote(item->startupControl,
                                                                 m_state.startupSwitchAvailable()))
                : QString();
}

// The confirmation's texts come from the stored copy, so they stay the same when the selection or
// the list changes while it is open.
QString SystemComponentsView::confirmingName() const {
    return m_confirming ? qString(m_confirming->name) : QString();
}

QString SystemComponentsView::confirmingLabel() const {
    return m_confirming ? qString(StartupControlPresentation::labelLine(*m_confirming)) : QString();
}

QString SystemComponentsView::confirmingPath() const {
    return m_confirming ? qString(m_confirming->url.path()) : QString();
}

void SystemComponentsView::refresh() {
    m_state.refresh();
}

// Checks visibility and enablement again, because the call may arrive after the state that allowed
// the click has changed.
void SystemComponentsView::switchSelected() {
    const SystemItem* item = selected();
    if (item == nullptr || !showsSwitch() || !switchEnabled()) {
        return;
    }
    if (StartupControlPresentation::switchNeedsConfirmation(item->startupControl.state)) {
        // The whole item is copied, since the list may replace its items before the user answers.
        m_confirming = *item;
        emit confirmingChanged();
        return;
    }
    // Reached only for states that need no confirmation, and these are switched on. Switching off
    // goes through confirmDisable() alone.
    m_state.setStartupEnabled(true, *item);
}

// Signals only if a confirmation was open, so a repeated call does nothing. AppState isn't told,
// as no request was made yet.
void SystemComponentsView::cancelDisable() {
    if (m_confirming) {
        m_confirming.reset();
        emit confirmingChanged();
    }
}

void SystemComponentsView::confirmDisable() {
    if (!m_confirming) {
        return;
    }
    // Moving out leaves the optional engaged with a moved-from item, hence the reset that follows.
    // The confirmation is closed before AppState is called, so changes announced during the call
    // find `confirming` already false, and a second call returns early.
    const SystemItem item = std::move(*m_confirming);
    m_confirming.reset();
    emit confirmingChanged();
    m_state.setStartupEnabled(false, item);
}

void SystemComponentsView::revealSelected() {
    if (const SystemItem* item = selected()) {
        m_state.reveal(qString(item->url.path()));
    }
}

void SystemComponentsView::copySelectedPath() {
    const SystemItem* item = selected();
    if (item == nullptr) {
        return;
    }
    // A null clipboard is accepted and ends in the same message as a copy that didn't succeed.
    if (!m_clipboard || !m_clipboard->replaceText(item->url.path())) {
        m_state.setMessage(copyFailed);
    }
}

void SystemComponentsView::shown() {
    m_list->startFresh();
}

} // namespace sorvel
