#pragma once

// Stands in for the desktop's browser: registered as the handler of a scheme, it
// keeps every page it is asked to open, so that no test starts a real program.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace sorvel::test {

class PageRecorder : public QObject {
    Q_OBJECT

public:
    explicit PageRecorder(const QString& scheme) : m_scheme(scheme) {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    ~PageRecorder() override { QDesktopServices::unsetUrlHandler(m_scheme); }
    PageRecorder(const PageRecorder&) = delete;
    PageRecorder& operator=(const PageRecorder&) = delete;

    const QList<QUrl>& pages() const noexcept { return m_pages; }

public slots:
    void open(const QUrl& page) { m_pages.append(page); }

private:
    QString m_scheme;
    QList<QUrl> m_pages;
};

} // namespace sorvel::test
