/*
 * Feeds icon files built in memory to the decoder, and then to the provider that answers the
 * engine's image requests from worker threads. IconSource stands where the provider reads a
 * bundle's icon: it records each read and can hold the workers inside it, which lets a test fix
 * the moment at which requests are queued, cancelled or orphaned. Request takes the engine's part
 * and waits for the answer; the last test uses a QML engine itself. A refused icon is throughout
 * an empty answer, not an error, and is not cached.
 */
#include <QBuffer>
#include <QColor>
#include <QEventLoop>
#include <QImage>
#include <QImageWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <app/ui/ApplicationIconDecoder.hpp>
#include <app/ui/ApplicationIconProvider.hpp>
#include <support/IconFixtures.hpp>
#include <support/ReadableBytes.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

using ApplicationIconFile::Picture;
using ApplicationIconFile::PictureFormat;

// Writes the picture to memory in the named format. A failure is recorded without stopping the
// test, and whatever was written is returned, so callers that depend on the bytes check that there
// are some.
std::string encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) {
        ADD_FAILURE() << "cannot write " << format << ": " << writer.errorString().toStdString();
    }
    return bytes.toStdString();
}

// One flat colour, so that scaling does not change it and a single pixel identifies the picture.
QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

std::string png(int side, QColor colour) {
    return encoded(filled(side, side, colour), "png");
}

// Built at the first call and kept, as two tests use this large file.
const std::string& hostileEmptyElements() {
    static const std::string file = emptyElementsFile(1'000'000);
    return file;
}

// A real 5000 × 5000 PNG (grey, so that it is quick to make): 25 MB once decoded.
const std::string& hugePng() {
    // Made once for the whole run, since encoding 25 million pixels for each use would be slow.
    static const std::string file = [] {
        QImage image(5000, 5000, QImage::Format_Grayscale8);
        image.fill(128);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(90); // the fastest compression that still compresses
        // An EXPECT, because the ASSERT macros return without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(writer.write(image));
        return bytes.toStdString();
    }();
    return file;
}

// Samples away from the edges; for a 128 × 128 picture this is pixel (64, 64).
QColor centre(const QImage& image) {
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Runs one table of whole icon files through decode(). Each picture has a colour of its own, so
// the colour of the result tells which element was chosen, and its size whether it was scaled.
TEST(ApplicationIconDecoder, DecodesTheChosenPictureAndRefusesWhatTheWalkRefuses) {
    const QColor red(200, 0, 0), green(0, 180, 0), blue(0, 0, 220), yellow(230, 230, 0);
    const std::string tiff = encoded(filled(128, 128, red), "tiff");
    const std::string webp = encoded(filled(128, 128, red), "webp");
    ASSERT_FALSE(tiff.empty());
    ASSERT_FALSE(webp.empty());
    // A small red picture comes before a large green one: green in the result shows that the
    // choice goes by size and not by order.
    const std::string twoSizes = iconFile({{"ic11", png(32, red)}, {"ic07", png(128, green)}});
    std::string brokenBody = png(128, green);
    // Takes off the 12 bytes of the closing IEND chunk and 8 of the chunk before it. The PNG
    // header stays intact, so the fault lies inside the element, unlike in the "truncated" row,
    // where the icon file itself is cut.
    brokenBody.resize(brokenBody.size() - 20);

    struct Case {
        const char* name;
        std::string file;
        std::optional<QColor> colour; // none: refused
        // The default suits most rows: larger pictures come down to 128. Smaller ones are not
        // enlarged, so the row with a 32 picture expects 32 × 32.
        QSize size = {128, 128};
    };
    // Of 256 and 1024 the nearer to 128 is taken, hence blue. The oblong row keeps its shape, 128
    // × 64, and is not padded to a square.
    const Case cases[] = {
        {"two sizes", twoSizes, green},
        {"two larger sizes, scaled to 128", iconFile({{"ic08", png(256, blue)}, {"ic10", png(1024, yellow)}}),
         blue},
        {"1024 PNG", iconFile({{"ic10", png(1024, yellow)}}), yellow},
        {"oblong PNG", iconFile({{"ic07", encoded(filled(128, 64, blue), "png")}}), blue, {128, 64}},
        {"run-length 128 with its mask",
         iconFile(
             {{"it32", runLengthPicture(128, 200, 0, 0, true)}, {"t8mk", std::string(128 * 128, '\xFF')}}),
         red},
        {"run-length 32", iconFile({{"il32", runLengthPicture(32, 0, 0, 220)}}), blue, {32, 32}},
        {"a million empty elements", hostileEmptyElements(), std::nullopt},
        {"a 5000 PNG", iconFile({{"ic10", hugePng()}}), std::nullopt},
        {"truncated", twoSizes.substr(0, twoSizes.size() - 100), std::nullopt},
        {"lying length", iconFile({{"ic07", png(128, green)}}, 1'000'000), std::nullopt},
        {"TIFF bytes", tiff, std::nullopt},
        {"TIFF in an image element", iconFile({{"ic07", tiff}}), std::nullopt},
        {"WebP in an image element", iconFile({{"ic07", webp}}), std::nullopt},
        {"JPEG 2000 only", iconFile({{"ic07", jpeg2000Header()}, {"ic09", jpeg2000Header()}}), std::nullopt},
        {"PNG cut short", iconFile({{"ic07", brokenBody}}), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const QImage image = ApplicationIconDecoder::decode(c.file);
        // A refusal is a null image, which has no size or colour to compare.
        if (!c.colour) {
            EXPECT_TRUE(image.isNull()) << c.name;
            continue;
        }
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.size(), c.size) << c.name;
        // QColor::rgb() reports full opacity whatever the alpha, so this compares the colour
        // alone; alpha has a test of its own.
        EXPECT_EQ(centre(image).rgb(), c.colour->rgb()) << c.name;
    }
    // The large files the walk refuses reach no decoder: nothing past the page of
    // their headers is read. (What a refusal costs: bench/app/ApplicationIconBenchmark.)
    for (const std::string& large : {hostileEmptyElements(), iconFile({{"ic10", hugePng()}})}) {
        // With a file no longer than the limit, the check below would prove nothing.
        ASSERT_GT(large.size(), 4096U);
        EXPECT_EQ(
            readWithin(large, 4096,
                       [](std::string_view file) { return ApplicationIconDecoder::decode(file).isNull(); }),
            "");
    }
}

// The mask gives each of the 256 pixels the value 0x40, and the same value must come out as alpha,
// neither inverted nor rounded to opaque.
TEST(ApplicationIconDecoder, TakesTheMaskAsTheRunLengthPicturesAlpha) {
    const QImage image = ApplicationIconDecoder::decode(
        iconFile({{"is32", runLengthPicture(16, 0, 0, 220)}, {"s8mk", std::string(16 * 16, '\x40')}}));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(centre(image).alpha(), 0x40);
}

// Gives the decoder contents that differ from the format named with them. Qt could recognise these
// contents by itself, and the decoder must not let it.
TEST(ApplicationIconDecoder, DecodesAPictureAsTheFormatItNamesAndNoOther) {
    const std::string tiff = encoded(filled(64, 64, Qt::red), "tiff");
    const std::string bmp = encoded(filled(64, 64, Qt::red), "bmp");
    // Without this a null result below could just mean that Qt has no TIFF reader here.
    ASSERT_FALSE(QImage::fromData(QByteArray::fromStdString(tiff)).isNull())
        << "Qt reads this TIFF when left to guess";
    EXPECT_TRUE(ApplicationIconDecoder::decodePicture({PictureFormat::png, tiff, 64}).isNull());
    EXPECT_TRUE(ApplicationIconDecoder::decodePicture({PictureFormat::icns, tiff, 64}).isNull());
    // As where the icon-file plugin is not installed: no decoder of the name, and
    // none guessed from the content either.
    ASSERT_FALSE(QImage::fromData(QByteArray::fromStdString(bmp)).isNull());
    EXPECT_TRUE(ApplicationIconDecoder::decodeAs(bmp, "not-installed").isNull());
    // Qt's own allocation cap, behind the walk's header check: refused (from the
    // header, before 25 MB are inflated, as bench/app/ApplicationIconBenchmark times).
    const Picture huge{PictureFormat::png, hugePng(), 5000};
    EXPECT_TRUE(ApplicationIconDecoder::decodePicture(huge).isNull());
    // The counterpart of the refusal above: a 1024 picture is still within the cap.
    EXPECT_FALSE(
        ApplicationIconDecoder::decodePicture({PictureFormat::png, png(1024, Qt::red), 1024}).isNull());
}

// An icon source for the provider: the bytes it gives each path, every call
// recorded with its thread, optionally held until released.
class IconSource {
public:
    // Runs on the provider's workers. The read is counted before it waits, and the wait gives up
    // the mutex, so a second worker can come in and be counted too. The file is looked up after
    // the wait, so what give() sets during a hold is what the held read returns.
    std::optional<std::string> operator()(const URL& bundle) {
        std::unique_lock lock(m_mutex);
        m_paths.push_back(bundle.path());
        m_threads.insert(QThread::currentThread());
        ++m_active;
        // Keeps the peak, which shows an overlap that happened between two looks at active().
        m_mostActive = std::max(m_mostActive, m_active);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_held; });
        --m_active;
        const auto found = m_files.find(bundle.path());
        return found == m_files.end() ? std::nullopt : std::optional(found->second);
    }

    // No file removes the entry, and reads of that path then return nothing, as for a bundle
    // without an icon.
    void give(const std::string& path, std::optional<std::string> file) {
        const std::lock_guard lock(m_mutex);
        if (file) {
            m_files[path] = std::move(*file);
        } else {
            m_files.erase(path);
        }
    }
    // Stops reads inside operator() from now on, until release(). Requests beyond the number of
    // workers then pile up in the provider's queue.
    void hold() {
        const std::lock_guard lock(m_mutex);
        m_held = true;
    }
    // Wakes every held read at once; waking one would leave the other worker waiting.
    void release() {
        const std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }
    int active() const {
        const std::lock_guard lock(m_mutex);
        return m_active;
    }
    int mostActive() const {
        const std::lock_guard lock(m_mutex);
        return m_mostActive;
    }
    // Returns a copy made under the lock, so a test can look through it while workers go on adding
    // paths.
    std::vector<std::string> paths() const {
        const std::lock_guard lock(m_mutex);
        return m_paths;
    }
    std::set<QThread*> threads() const {
        const std::lock_guard lock(m_mutex);
        return m_threads;
    }

    // The function refers to this object, as a mutex cannot be copied. The source must therefore
    // outlive the provider, so the tests declare it first.
    ApplicationIconProvider::IconData function() {
        return [this](const URL& bundle) {
            return (*this)(bundle);
        };
    }

private:
    // Guards all the fields below, which workers and the test's thread both use; mutable so that
    // the const readers can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_paths;
    std::set<QThread*> m_threads;
    // Reads now inside operator(), those being held included.
    int m_active = 0;
    int m_mostActive = 0;
    bool m_held = false;
};

// One request as the engine makes it: the response, and whether it finished.
struct Request {
    // The caller owns the response, as the engine would, so destroying a Request deletes it.
    std::unique_ptr<QQuickImageResponse> response;
    // Shared with the connected lambda, so the flag it sets stays valid even when the Request is
    // gone.
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);

    // The empty size asks for no particular one, so the picture comes at the size the decoder
    // gives.
    Request(ApplicationIconProvider& provider, const QString& id)
        : response(provider.requestImageResponse(id, {})) {
        QObject::connect(response.get(), &QQuickImageResponse::finished, [done = finished] { *done = true; });
    }

    // Waits for the answer in an event loop of its own (no polling: the LRU test
    // makes hundreds of requests).
    QImage image() {
        if (!*finished) {
            QEventLoop loop;
            QObject::connect(response.get(), &QQuickImageResponse::finished, &loop, &QEventLoop::quit);
            // Ends the loop if no answer comes; the check after it then fails, where the test
            // would otherwise hang.
            QTimer::singleShot(hungBound, &loop, &QEventLoop::quit);
            // Looked at again once the connection is made: an answer that came between the first
            // look and the connection would not quit the loop.
            if (!*finished) {
                loop.exec();
            }
        }
        EXPECT_TRUE(*finished);
        // The factory belongs to the caller. A refused icon may have none, which gives a null
        // image here.
        const std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        return factory ? factory->image() : QImage();
    }
};

// Slashes are encoded as well, so /A.app becomes %2FA.app. The result is plain ASCII, and Latin-1
// loses nothing of it.
QString idFor(const std::string& path) {
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(path)));
}

// The temporary Request lives to the end of the statement, which is long enough for image() to
// wait for the answer.
QImage requestImage(ApplicationIconProvider& provider, const std::string& path) {
    return Request(provider, idFor(path)).image();
}

// Holds the source so that workers stay in it and can be counted. Six requests against two workers
// leave four queued.
TEST(ApplicationIconProvider, ReadsOnAtMostTwoWorkersAndNeverOnTheGuiThread) {
    IconSource source;
    for (int index = 0; index < 6; ++index) {
        source.give("/Applications/App" + std::to_string(index) + ".app",
                    iconFile({{"ic07", png(128, Qt::blue)}}));
    }
    ApplicationIconProvider provider(source.function());
    // Before the first request, or early reads could finish and fewer than two be seen at a time.
    source.hold();
    std::vector<std::unique_ptr<Request>> requests;
    for (int index = 0; index < 6; ++index) {
        requests.push_back(
            std::make_unique<Request>(provider, idFor("/Applications/App" + std::to_string(index) + ".app")));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.active() == 2; }, hungBound));
    QTest::qWait(50); // time for a third worker to show itself, if there were one
    EXPECT_EQ(source.active(), 2);
    source.release();
    for (const auto& request : requests) {
        EXPECT_FALSE(request->image().isNull());
    }
    // The peak over the whole run, the four reads after the release included.
    EXPECT_EQ(source.mostActive(), 2);
    EXPECT_LE(source.threads().size(), 2u);
    // Neither the thread that made the requests nor the application's own may read, since a slow
    // disk would then freeze the window.
    EXPECT_FALSE(source.threads().contains(QThread::currentThread()));
    EXPECT_FALSE(source.threads().contains(qApp->thread()));
}

// Changes the file behind one path between requests. A colour that no longer matches the file
// shows that the answer came from the cache.
TEST(ApplicationIconProvider, KeepsDecodedIconsButNotTheGenericOne) {
    IconSource source;
    ApplicationIconProvider provider(source.function());
    const std::string path = "/Applications/Later.app";

    source.give(path, std::nullopt);
    EXPECT_TRUE(requestImage(provider, path).isNull());
    source.give(path, "icns broken");
    EXPECT_TRUE(requestImage(provider, path).isNull());
    // Neither the missing file nor the broken one left an entry, so a later request reads again.
    EXPECT_EQ(provider.cachedCount(), 0u);

    // Readable now: shown at once, then served from the cache.
    source.give(path, iconFile({{"ic07", png(128, Qt::green)}}));
    EXPECT_EQ(centre(requestImage(provider, path)).rgb(), QColor(Qt::green).rgb());
    source.give(path, iconFile({{"ic07", png(128, Qt::red)}}));
    // The file is red by now, and green is the picture kept from the first good read.
    EXPECT_EQ(centre(requestImage(provider, path)).rgb(), QColor(Qt::green).rgb());
    // Three reads for four requests: missing, broken and green. The last was answered without one.
    EXPECT_EQ(source.paths().size(), 3u);
}

// Fills the cache, uses its oldest entry again and adds one more. The entry dropped must be the
// one used longest ago, not the one added first.
TEST(ApplicationIconProvider, KeepsThe512IconsUsedLast) {
    IconSource source;
    ApplicationIconProvider provider(source.function());
    const std::string icon = iconFile({{"icp4", png(16, Qt::blue)}});
    const auto path = [](std::size_t index) {
        return "/Applications/A" + std::to_string(index) + ".app";
    };
    // One file more than the cache holds, the last being the newcomer that pushes an entry out.
    for (std::size_t index = 0; index <= ApplicationIconProvider::cacheCapacity; ++index) {
        source.give(path(index), icon);
    }
    for (std::size_t index = 0; index < ApplicationIconProvider::cacheCapacity; ++index) {
        ASSERT_FALSE(requestImage(provider, path(index)).isNull());
    }
    EXPECT_EQ(provider.cachedCount(), ApplicationIconProvider::cacheCapacity);
    ASSERT_FALSE(requestImage(provider, path(0)).isNull()); // now the most recent
    ASSERT_FALSE(requestImage(provider, path(ApplicationIconProvider::cacheCapacity)).isNull());
    EXPECT_EQ(provider.cachedCount(), ApplicationIconProvider::cacheCapacity);
    const std::size_t reads = source.paths().size();
    // With a capacity of 512 this is 513: one read for each icon that filled the cache and one for
    // the newcomer. The second request for path 0 added none.
    ASSERT_EQ(reads, ApplicationIconProvider::cacheCapacity + 1);

    ASSERT_FALSE(requestImage(provider, path(0)).isNull());
    EXPECT_EQ(source.paths().size(), reads) << "the one used again stayed";
    // Path 1 became the oldest when path 0 was used again, so the newcomer took its place and it
    // has to be read anew.
    ASSERT_FALSE(requestImage(provider, path(1)).isNull());
    EXPECT_EQ(source.paths().size(), reads + 1) << "the one used longest ago was dropped";
    EXPECT_EQ(source.paths().back(), path(1));
}

// Two held reads keep both workers busy, so the third request is certain to be waiting when it is
// cancelled.
TEST(ApplicationIconProvider, AnswersACancelledRequestWithoutReading) {
    IconSource source;
    ApplicationIconProvider provider(source.function());
    source.hold();
    std::vector<std::unique_ptr<Request>> requests;
    for (int index = 0; index < 3; ++index) {
        source.give("/A" + std::to_string(index) + ".app", iconFile({{"ic07", png(128, Qt::blue)}}));
        requests.push_back(std::make_unique<Request>(provider, idFor("/A" + std::to_string(index) + ".app")));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.active() == 2; }, hungBound));
    requests[2]->response->cancel(); // still queued behind the two held reads
    source.release();
    EXPECT_FALSE(requests[0]->image().isNull());
    EXPECT_FALSE(requests[1]->image().isNull());
    // The answer is empty but does come: image() also checks that the response finished, without
    // which the engine would wait for it forever.
    EXPECT_TRUE(requests[2]->image().isNull());
    EXPECT_EQ(source.paths().size(), 2u);
}

// Destroys the provider at its two awkward moments: with reads held and others queued, and after
// the response to a held read has been deleted.
TEST(ApplicationIconProvider, GoesWhileReadsAreUnderWayAndStillAnswersEveryRequest) {
    IconSource source;
    auto provider = std::make_unique<ApplicationIconProvider>(source.function());
    source.hold();
    std::vector<std::unique_ptr<Request>> requests;
    for (int index = 0; index < 8; ++index) {
        source.give("/A" + std::to_string(index) + ".app", iconFile({{"ic07", png(128, Qt::blue)}}));
        requests.push_back(
            std::make_unique<Request>(*provider, idFor("/A" + std::to_string(index) + ".app")));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.active() == 2; }, hungBound));
    // The provider waits for the two held reads; the queued ones are answered,
    // read or (once it is going) empty.
    std::thread destroy([&] { provider.reset(); });
    // Released from this thread because the other may be waiting in the destructor for these very
    // reads; one thread doing both in turn would wait forever.
    source.release();
    destroy.join();
    for (std::size_t index = 0; index < requests.size(); ++index) {
        // The responses belong to the requests and outlive the provider. Each must have finished,
        // the first two with a picture, as their reads had begun.
        const QImage image = requests[index]->image();
        EXPECT_TRUE(*requests[index]->finished) << index;
        if (index < 2) {
            EXPECT_FALSE(image.isNull()) << index;
        }
    }
    // A response the engine deletes before its worker is done is never touched
    // again (the sanitizer build watches this).
    source.hold();
    // The first provider is gone. The files given above remain in the source, so /A0.app still has
    // an icon.
    provider = std::make_unique<ApplicationIconProvider>(source.function());
    {
        // The block deletes the response while its worker is held in the source, so the read ends
        // with nobody to answer.
        Request dropped(*provider, idFor("/A0.app"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return source.active() == 1; }, hungBound));
    }
    source.release();
    // Waits for the worker, so its attempt to answer is over before the test ends.
    provider.reset();
    // Gives events still queued for this thread a turn, should any concern the deleted response.
    QTest::qWait(0);
}

// Checks the decoding by itself, without a source: an id gives an absolute path, or nothing when
// it cannot name one.
TEST(ApplicationIconProvider, TakesTheIdAsTheBundlesPercentEncodedPath) {
    struct Case {
        QString id;
        std::optional<std::string> path;
    };
    // "%2541" must become "%41"; decoding twice would go on to "A" and name another bundle. "%00"
    // would put a NUL in the path, and the byte FF occurs in no UTF-8 text.
    const Case cases[] = {
        {QStringLiteral("%2FApplications%2FSafari.app"), "/Applications/Safari.app"},
        {QStringLiteral("/Applications/Safari.app"), "/Applications/Safari.app"}, // not encoded at all
        {QStringLiteral("%2Fhome%2F%D0%AF%20%D0%B8%20%D1%8F%2FApps%2FA%2B%2B.app"),
         "/home/Я и я/Apps/A++.app"},
        {QStringLiteral("/home/Я и я/A.app"), "/home/Я и я/A.app"}, // decoded by the engine already
        {QStringLiteral("%2FA%2541.app"), "/A%41.app"},             // a literal "%" is decoded once only
        {QStringLiteral("%2FA%23%3F.app"), "/A#?.app"},
        {QStringLiteral("Applications%2FSafari.app"), std::nullopt}, // relative
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("%2FA%00.app"), std::nullopt},
        {QStringLiteral("%2FA%FF.app"), std::nullopt}, // not UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplicationIconProvider::bundlePath(c.id), c.path) << c.id.toStdString();
    }
}

// An icon as the screens load it: asynchronous, and outside the engine's own
// image cache, which would keep an empty answer and never ask again.
QObject* makeIcon(QObject* scene, const std::string& path) {
    // Calls the scene's own make() function, which takes and returns QVariants as functions
    // written in QML do. The new image has the scene as its parent and goes with it.
    QVariant icon;
    QMetaObject::invokeMethod(scene, "make", Q_RETURN_ARG(QVariant, icon),
                              Q_ARG(QVariant, QString::fromStdString(path)));
    return icon.value<QObject*>();
}

// Waits for the status to leave Loading. An error ends the wait too, so callers still check the
// size and the warnings. A null object, from a failed creation, counts as not loaded.
bool loaded(QObject* image) {
    constexpr int loading = 2; // Image.Loading
    return image != nullptr &&
           QTest::qWaitFor([&] { return image->property("status").toInt() != loading; }, hungBound);
}

// Takes the whole way from an Image element to the source and back, with one readable icon and one
// that is refused first and readable later.
TEST(ApplicationIconProvider, ServesQmlImagesByEncodedPathAndAnswersRefusalsWithoutAWarning) {
    IconSource source;
    // Holds the characters that could go wrong in a URL: a space, "#", "?", "+", letters outside
    // ASCII and "%41", which must not turn into "A".
    const std::string readable = "/home/Я и я/Apps/A%41 #1?+.app";
    const std::string later = "/Applications/Later.app";
    source.give(readable, iconFile({{"ic07", png(128, Qt::green)}}));
    source.give(later, hostileEmptyElements());

    // Made before the engine, so that warnings from loading the scene are collected as well.
    WarningCollector warnings;
    QQmlEngine engine;
    // The engine owns the provider from here and deletes it; the source was declared earlier and
    // outlives both.
    engine.addImageProvider(ApplicationIconProvider::providerId,
                            new ApplicationIconProvider(source.function()));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "Item {\n"
                      "  id: scene\n"
                      "  Component {\n"
                      "    id: icon\n"
                      "    Image {\n"
                      "      property string path\n"
                      "      asynchronous: true\n"
                      "      cache: false\n"
                      "      source: \"image://appicon/\" + encodeURIComponent(path)\n"
                      "    }\n"
                      "  }\n"
                      "  function make(path) { return icon.createObject(scene, { path: path }) }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/scene/IconScene.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> scene(component.create());
    ASSERT_TRUE(scene);

    QObject* shown = makeIcon(scene.get(), readable);
    QObject* refused = makeIcon(scene.get(), later);
    ASSERT_TRUE(loaded(shown));
    ASSERT_TRUE(loaded(refused));
    // The source finds a file under the exact path alone, so this size shows that the path came
    // through the URL unchanged.
    EXPECT_EQ(shown->property("sourceSize").toSize(), QSize(128, 128));
    // Ready, but empty: the screen shows its placeholder.
    EXPECT_EQ(refused->property("sourceSize").toSize(), QSize(0, 0));

    source.give(later, iconFile({{"ic07", png(128, Qt::green)}}));
    // A new element for the same path, as the first keeps the empty answer it got.
    QObject* again = makeIcon(scene.get(), later);
    ASSERT_TRUE(loaded(again));
    EXPECT_EQ(again->property("sourceSize").toSize(), QSize(128, 128));
    const std::vector<std::string> asked = source.paths();
    // The counts show which requests reached the source: the refusal was not kept, so the later
    // path was read twice.
    EXPECT_EQ(std::ranges::count(asked, readable), 1);
    EXPECT_EQ(std::ranges::count(asked, later), 2);
    // An answer reported as an error would have made the Image element warn, so the refusal must
    // have arrived as an ordinary empty picture.
    EXPECT_EQ(warnings.take(), QStringList());
}

} // namespace
} // namespace sorvel::test
