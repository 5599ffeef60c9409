#include <QByteArray>
#include <QImage>
#include <QMetaObject>
#include <QQuickTextureFactory>
#include <exception>
#include <list>
#include <mutex>
#include <unordered_map>

#include <app/ui/ApplicationIconDecoder.hpp>
#include <app/ui/ApplicationIconProvider.hpp>
#include <core/model/UnicodeText.hpp>

namespace sorvel {

// The decoded icons by path, the least recently used dropped first.
class ApplicationIconCache {
public:
    explicit ApplicationIconCache(std::size_t capacity) : m_capacity(capacity) {}

    std::optional<QImage> find(const std::string& path) {
        const std::lock_guard lock(m_mutex);
        const auto found = m_index.find(path);
        if (found == m_index.end()) {
            return std::nullopt;
        }
        m_order.splice(m_order.begin(), m_order, found->second);
        return found->second->second;
    }

    void insert(const std::string& path, const QImage& image) {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_index.find(path); found != m_index.end()) {
            // Two requests for one path may both have decoded it; the later wins.
            found->second->second = image;
            m_order.splice(m_order.begin(), m_order, found->second);
            return;
        }
        m_order.emplace_front(path, image);
        m_index.emplace(path, m_order.begin());
        if (m_order.size() > m_capacity) {
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
    }

    std::size_t size() const {
        const std::lock_guard lock(m_mutex);
        return m_order.size();
    }

private:
    using Entry = std::pair<std::string, QImage>;

    std::size_t m_capacity;
    mutable std::mutex m_mutex;
    // guarded by m_mutex
    std::list<Entry> m_order; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_index;
};

namespace {

class IconResponse;

// What a worker and the engine's response share. The engine may delete a response
// (a cancelled one, or all of them as it shuts down) while its worker still runs,
// so the worker reaches the response only through here, under the lock.
struct IconJob {
    std::mutex mutex;
    // guarded by mutex
    IconResponse* response = nullptr;
    QImage image;

    std::atomic<bool> cancelled{false};
};

class IconResponse final : public QQuickImageResponse {
public:
    explicit IconResponse(std::shared_ptr<IconJob> job) : m_job(std::move(job)) {
        const std::lock_guard lock(m_job->mutex);
        m_job->response = this;
    }
    ~IconResponse() override {
        const std::lock_guard lock(m_job->mutex);
        m_job->response = nullptr;
    }
    IconResponse(const IconResponse&) = delete;
    IconResponse& operator=(const IconResponse&) = delete;

    // None for an empty image: the engine then shows nothing, and the screen its
    // placeholder.
    QQuickTextureFactory* textureFactory() const override {
        const std::lock_guard lock(m_job->mutex);
        return QQuickTextureFactory::textureFactoryForImage(m_job->image);
    }

    void cancel() override { m_job->cancelled = true; }

private:
    std::shared_ptr<IconJob> m_job;
};

// Hands the image over and tells the engine, in the response's own thread: a slot
// of the engine's that asks for the texture at once must not find the job locked.
void finish(IconJob& job, QImage image) {
    const std::lock_guard lock(job.mutex);
    job.image = std::move(image);
    if (job.response != nullptr) {
        IconResponse* response = job.response;
        // Dropped with the response when the engine deletes it first.
        QMetaObject::invokeMethod(
            response, [response] { emit response->finished(); }, Qt::QueuedConnection);
    }
}

} // namespace

ApplicationIconProvider::ApplicationIconProvider(IconData iconData)
    : m_iconData(std::move(iconData)), m_cache(std::make_unique<ApplicationIconCache>(cacheCapacity)) {
    m_workers.setMaxThreadCount(workerCount);
    m_workers.setObjectName(QStringLiteral("ApplicationIconProvider"));
}

ApplicationIconProvider::~ApplicationIconProvider() {
    m_stopping = true;
    m_workers.waitForDone();
}

QQuickImageResponse* ApplicationIconProvider::requestImageResponse(const QString& id, const QSize&) {
    auto job = std::make_shared<IconJob>();
    auto* response = new IconResponse(job);
    m_workers.start([this, job, id] {
        QImage image;
        if (!job->cancelled) {
            image = icon(id);
        }
        finish(*job, std::move(image));
    });
    return response;
}

std::optional<std::string> ApplicationIconProvider::bundlePath(const QString& id) {
    // The engine hands the id over partly decoded already (it shows spaces and
    // letters plainly but keeps "%2F" and "%25"), so one decoding of what is left
    // gives the path; a literal "%" arrives as "%25" either way.
    std::string path = QByteArray::fromPercentEncoding(id.toUtf8()).toStdString();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
        !unicode::isValidUTF8(path)) {
        return std::nullopt;
    }
    return path;
}

std::size_t ApplicationIconProvider::cachedCount() const {
    return m_cache->size();
}

QImage ApplicationIconProvider::icon(const QString& id) {
    const std::optional<std::string> path = bundlePath(id);
    if (!path) {
        return {};
    }
    if (std::optional<QImage> cached = m_cache->find(*path)) {
        return *std::move(cached);
    }
    if (m_stopping) {
        return {};
    }
    std::optional<std::string> bytes;
    try {
        bytes = m_iconData(URL::fileURL(*path, true));
    } catch (const std::exception&) {
        // The service answers none on failure; a source that throws is one more failure.
    }
    if (!bytes) {
        return {};
    }
    QImage image = ApplicationIconDecoder::decode(*bytes);
    if (!image.isNull()) {
        m_cache->insert(*path, image);
    }
    return image;
}

} // namespace sorvel
