#pragma once

// The icons of application bundles for QML: "image://appicon/" followed by the
// bundle's absolute path, percent-encoded (encodeURIComponent). Every request is
// answered on one of the provider's own two worker threads, which read the icon
// file through the function given (the bytes of MacSystemService::iconData) and
// decode it (ApplicationIconDecoder); nothing of it runs on the GUI thread, and the
// engine's own loader thread only queues the request.
//
// Decoded icons are kept per path, the 512 used last. A path whose icon cannot be
// read or decoded answers an empty image (the Image is Ready with no size), which
// is not kept: the screen shows its placeholder, and the next request for that path
// reads the bundle again, so an icon that becomes readable later appears then. For
// that, an Image of this provider sets `cache: false`: the engine's own image cache
// would keep the empty answer and never ask again (this cache serves the repeats).

#include <QQuickAsyncImageProvider>
#include <QThreadPool>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLatin1String>

#include <core/model/URL.hpp>

namespace sorvel {

class ApplicationIconCache;

class ApplicationIconProvider final : public QQuickAsyncImageProvider {
public:
    static constexpr QLatin1String providerId{"appicon"};
    static constexpr std::size_t cacheCapacity = 512;
    static constexpr int workerCount = 2;

    // May wait on the disk; called only on the provider's workers.
    using IconData = std::function<std::optional<std::string>(const URL& bundleURL)>;

    explicit ApplicationIconProvider(IconData iconData);
    // Queued requests are answered empty; a read under way is waited for.
    ~ApplicationIconProvider() override;
    ApplicationIconProvider(const ApplicationIconProvider&) = delete;
    ApplicationIconProvider& operator=(const ApplicationIconProvider&) = delete;

    QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override;

    // The bundle path a request names: the id percent-decoded once, which must be
    // an absolute path of valid UTF-8 without a NUL; none otherwise.
    static std::optional<std::string> bundlePath(const QString& id);

    std::size_t cachedCount() const;

private:
    QImage icon(const QString& id);

    IconData m_iconData;
    std::unique_ptr<ApplicationIconCache> m_cache;
    std::atomic<bool> m_stopping{false};
    // Last, so that it is gone before what its jobs use.
    QThreadPool m_workers;
};

} // namespace sorvel
