/*
 * Puts text on the desktop clipboard and reports success only when the same text reads back;
 * without a clipboard object the copy fails.
 */
#include <QClipboard>
#include <QGuiApplication>

#include <app/state/common/QtStrings.hpp>
#include <app/ui/SystemClipboard.hpp>

namespace sorvel {

bool SystemClipboard::replaceText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return false;
    }
    const QString value = qString(text);
    clipboard->setText(value);
    return clipboard->text() == value;
}

} // namespace sorvel
