/*
 * Parses the core URL's text strictly as a QUrl and passes only a valid one to QDesktopServices.
 */
#include <QDesktopServices>
#include <QUrl>

#include <app/ui/DesktopURLOpener.hpp>
#include <app/ui/QtText.hpp>

namespace sorvel {

bool openInDesktop(const URL& url) {
    const QUrl page(qText(url.absoluteString()), QUrl::StrictMode);
    if (!page.isValid()) {
        return false;
    }
    return QDesktopServices::openUrl(page);
}

} // namespace sorvel
