/*
 * Runs a folder request as one asynchronous exchange with a QML dialog. choose() makes the dialog,
 * keeps the caller's callback and returns; the dialog's signal later leads through chosen() or
 * dismissed() to answer(), which clears the shared state and runs the callback. The path kept by
 * chosen() decides where startFolder() opens the next dialog of that kind.
 */
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <app/presentation/common/Theme.hpp>
#include <app/ui/ApplicationScheme.hpp>
#include <app/ui/DialogFolderChooser.hpp>
#include <app/ui/DialogPalette.hpp>
#include <app/ui/QtText.hpp>

namespace sorvel {

DialogFolderChooser::DialogFolderChooser(QQmlEngine& engine, QQuickWindow& window, URL home, QObject* parent)
    : QObject(parent), m_engine(engine), m_window(&window), m_home(std::move(home)) {
}

DialogFolderChooser::DialogFolderChooser(QQmlEngine& engine, URL home, QObject* parent)
    : QObject(parent), m_engine(engine), m_home(std::move(home)) {
}

void DialogFolderChooser::setWindow(QQuickWindow* window) {
    m_window = window;
}

// A dialog still open goes at once, and its pending callback is dropped without an answer.
DialogFolderChooser::~DialogFolderChooser() {
    delete m_dialog;
}

std::string DialogFolderChooser::startFolder(FolderKind kind) const {
    const auto last = m_lastPicked.find(kind);
    if (last == m_lastPicked.end()) {
        return m_home.path();
    }
    QString path = qText(last->second);
    // QFileInfo takes the text after the last slash as the name, so "/home/u/work/app/" would give
    // "/home/u/work/app" itself. Trimmed first, it gives the folder around it, "/home/u/work"; a
    // lone "/" stays.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const QFileInfo picked(path);
    const QString around = picked.absolutePath();
    if (!QFileInfo(around).isDir()) {
        return m_home.path();
    }
    return around.toStdString();
}

void DialogFolderChooser::choose(FolderKind kind, std::function<void(std::optional<URL>)> done) {
    // The pointer is also null once the window has been destroyed. Here the callback runs before
    // choose() returns.
    if (m_dialog || !m_window) {
        done(std::nullopt);
        return;
    }
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Sorvel/FolderChooserDialog.qml")));
    QObject* dialog = component.createWithInitialProperties(
        {{QStringLiteral("parentWindow"), QVariant::fromValue(static_cast<QWindow*>(m_window.data()))},
         {QStringLiteral("title"), qText(folderChooserTitle(kind))},
         {QStringLiteral("currentFolder"), QUrl::fromLocalFile(qText(startFolder(kind)))}});
    if (dialog == nullptr) {
        done(std::nullopt);
        return;
    }
    // Stored only once the dialog exists, so a failed creation leaves nothing open and the next
    // request can try again.
    m_dialog = dialog;
    m_done = std::move(done);
    m_openKind = kind;
    // The signals are declared in QML, so they can only be connected by name, at run time.
    connect(dialog, SIGNAL(chosen(QUrl)), this, SLOT(chosen(QUrl)));
    connect(dialog, SIGNAL(dismissed()), this, SLOT(dismissed()));
    QMetaObject::invokeMethod(dialog, "open");
    // The dialog drawn in the window exists once it is open; a desktop's own dialog
    // has none and keeps its own colours.
    for (QObject* child : m_window->findChildren<QObject*>()) {
        if (child->inherits("QQuickFolderDialogImpl") && child->property("visible").toBool()) {
            m_drawn = child;
        }
    }
    colourDrawnDialog();
    m_schemeFollowed = connect(&ApplicationScheme::instance(), &ApplicationScheme::darkChanged, this,
                               [this] { colourDrawnDialog(); });
}

void DialogFolderChooser::colourDrawnDialog() {
    if (m_drawn) {
        applyDialogPalette(*m_drawn, Theme{ApplicationScheme::instance().dark()});
    }
}

void DialogFolderChooser::chosen(const QUrl& folder) {
    if (!folder.isLocalFile()) {
        answer(std::nullopt);
        return;
    }
    std::string path = folder.toLocalFile().toStdString();
    // Remembered before answering, so a callback that asks again at once already starts from this
    // pick.
    m_lastPicked[m_openKind] = path;
    answer(URL::fileURL(std::move(path), true));
}

void DialogFolderChooser::dismissed() {
    answer(std::nullopt);
}

void DialogFolderChooser::answer(std::optional<URL> folder) {
    // The callback is taken out and the state cleared before it runs: it may call choose() again,
    // and a second signal from the old dialog finds nothing to answer.
    auto done = std::exchange(m_done, nullptr);
    disconnect(m_schemeFollowed);
    m_drawn = nullptr;
    if (m_dialog) {
        // Deleted later, because this runs inside a signal of the dialog itself.
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
    if (done) {
        done(std::move(folder));
    }
}

} // namespace sorvel
