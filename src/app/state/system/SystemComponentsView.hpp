#pragma once

// The view model of the startup and extensions screen: the grouped list (one flat
// SystemComponentListModel kept in step with AppState's items, applications and
// module), the texts of the header, notice, count, content state and footer, the
// details pane of the selected item with its startup panel, and the pane's
// actions: switching, the disable confirmation, showing the file and copying its
// path. The application makes one beside AppState; QML never does.
//
// Every published text is recomputed when AppState or the list announces a change
// that may touch it (one `changed` signal): the screen reads a few dozen values,
// none of them costly.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

#include <app/state/common/TextClipboard.hpp>
#include <app/state/system/SystemComponentListModel.hpp>
#include <app/state/uninstaller/AppState.hpp>

namespace sorvel {

class SystemComponentsView final : public QObject {
    Q_OBJECT
    Q_PROPERTY(sorvel::SystemComponentListModel* list READ listObject CONSTANT)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
    Q_PROPERTY(bool startup READ startup NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY changed)
    Q_PROPERTY(QString noticeSummary READ noticeSummary CONSTANT)
    Q_PROPERTY(QString noticeDetails READ noticeDetails NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    // "loading", "empty" or "browser".
    Q_PROPERTY(QString content READ content NOTIFY changed)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(QString footer READ footer NOTIFY changed)
    Q_PROPERTY(QString footerTrailing READ footerTrailing CONSTANT)
    // The details pane.
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY changed)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY changed)
    Q_PROPERTY(QString selectedPath READ selectedPath NOTIFY changed)
    Q_PROPERTY(bool selectedHasApplication READ selectedHasApplication NOTIFY changed)
    Q_PROPERTY(QString selectedApplicationPath READ selectedApplicationPath NOTIFY changed)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    // 0xRRGGBB, light and dark.
    Q_PROPERTY(QVariantList badgeColors READ badgeColorValues NOTIFY changed)
    // Each {title, value, path}.
    Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    // The startup panel of the selected item.
    Q_PROPERTY(bool showsPanel READ showsPanel NOTIFY changed)
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY changed)
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY changed)
    Q_PROPERTY(int resultColor READ resultColor NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool showsSwitch READ showsSwitch NOTIFY changed)
    Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
    Q_PROPERTY(QString switchTitle READ switchTitle NOTIFY changed)
    Q_PROPERTY(QString actionNote READ actionNote NOTIFY changed)
    // The disable confirmation, open while an item waits for the user's answer.
    Q_PROPERTY(bool confirming READ confirming NOTIFY confirmingChanged)
    Q_PROPERTY(QString confirmingName READ confirmingName NOTIFY confirmingChanged)
    Q_PROPERTY(QString confirmingLabel READ confirmingLabel NOTIFY confirmingChanged)
    Q_PROPERTY(QString confirmingPath READ confirmingPath NOTIFY confirmingChanged)

public:
    SystemComponentsView(AppState& state, std::shared_ptr<TextClipboard> clipboard,
                         QObject* parent = nullptr);

    SystemComponentListModel& listModel() noexcept { return *m_list; }
    SystemComponentListModel* listObject() const { return m_list; }
    QString query() const;
    void setQuery(const QString& query);
    bool startup() const;
    QString title() const;
    QString subtitle() const;
    bool loading() const;
    bool refreshEnabled() const;
    QString noticeSummary() const;
    QString noticeDetails() const;
    QString countText() const;
    QString content() const;
    bool searching() const;
    QString footer() const;
    QString footerTrailing() const;
    bool hasSelection() const;
    QString selectedName() const;
    QString selectedPath() const;
    bool selectedHasApplication() const;
    QString selectedApplicationPath() const;
    QString badgeText() const;
    QVariantList badgeColorValues() const;
    QVariantList facts() const;
    QString note() const;
    bool showsPanel() const;
    QString stateText() const;
    bool hasResult() const;
    QString resultTitle() const;
    QString resultMessage() const;
    int resultColor() const;
    QString reason() const;
    bool busy() const;
    bool showsSwitch() const;
    bool switchEnabled() const;
    QString switchTitle() const;
    QString actionNote() const;
    bool confirming() const noexcept { return m_confirming.has_value(); }
    QString confirmingName() const;
    QString confirmingLabel() const;
    QString confirmingPath() const;

    // The header's refresh and the panel's "Проверить снова".
    Q_INVOKABLE void refresh();
    // The panel's switch: switching on at once, switching off after the confirmation.
    Q_INVOKABLE void switchSelected();
    Q_INVOKABLE void cancelDisable();
    // Switches off the item as the confirmation showed it.
    Q_INVOKABLE void confirmDisable();
    Q_INVOKABLE void revealSelected();
    // Failure: "Не удалось скопировать путь." as the window's message.
    Q_INVOKABLE void copySelectedPath();
    // The screen was made anew: it starts with an empty search and the first item of
    // the first group selected.
    Q_INVOKABLE void shown();

signals:
    void changed();
    void confirmingChanged();

private:
    const SystemItem* selected() const;
    const StartupControlResult* selectedResult() const;
    bool anySwitchRunning() const;
    void itemsArrived();

    AppState& m_state;
    std::shared_ptr<TextClipboard> m_clipboard;
    SystemComponentListModel* m_list = nullptr;
    std::optional<SystemItem> m_confirming;
};

} // namespace sorvel
