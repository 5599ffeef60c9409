// What an application icon costs: decoding on a worker (the provider's threads),
// the whole request through the provider, and the refusal of hostile files. The
// GUI thread only queues a request, so its share is measured on its own.
//
//   build/release/bench/app/ApplicationIconBenchmark
//
// The tests prove only that a hostile file is refused and which bytes its refusal
// reads; what the refusals cost is read here.

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QQuickImageResponse>
#include <QQuickTextureFactory>
#include <QThreadPool>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include <app/presentation/uninstaller/ApplicationIconFile.hpp>
#include <app/ui/ApplicationIconDecoder.hpp>
#include <app/ui/ApplicationIconProvider.hpp>

namespace {

void appendBigEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

std::string iconFile(const std::vector<std::pair<std::string, std::string>>& elements) {
    std::string body;
    for (const auto& [type, data] : elements) {
        body += type;
        appendBigEndian32(body, static_cast<std::uint32_t>(8 + data.size()));
        body += data;
    }
    std::string file = "icns";
    appendBigEndian32(file, static_cast<std::uint32_t>(8 + body.size()));
    return file + body;
}

// A picture with the detail of a real icon (gradients, edges, text), so that the
// PNG stream is as large as a real one rather than a flat fill.
std::string iconPng(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, QColor(30, 90, 200));
    gradient.setColorAt(1, QColor(240, 160, 40));
    painter.setBrush(gradient);
    painter.setPen(QPen(Qt::black, side / 64.0));
    painter.drawRoundedRect(QRectF(side * 0.08, side * 0.08, side * 0.84, side * 0.84), side * 0.2,
                            side * 0.2);
    for (int ring = 1; ring < 12; ++ring) {
        painter.setPen(QPen(QColor::fromHsv(ring * 30, 200, 230), side / 128.0));
        painter.drawEllipse(QPointF(side / 2.0, side / 2.0), side * ring / 30.0, side * ring / 40.0);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes.toStdString();
}

// Runs each decode on one long-lived worker thread and times it there, as the
// provider's workers run it. On the main thread glibc gives the 4 MB picture back
// to the system after every decode, and the figure would count page faults.
template <class Work>
void timeOnWorker(benchmark::State& state, Work work) {
    QThreadPool worker;
    worker.setMaxThreadCount(1);
    worker.setExpiryTimeout(-1);
    for (auto _ : state) {
        std::promise<double> seconds;
        worker.start([&] {
            const auto start = std::chrono::steady_clock::now();
            work();
            seconds.set_value(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        });
        state.SetIterationTime(seconds.get_future().get());
    }
}

void BM_Decode1024OnlyIcon(benchmark::State& state) {
    const std::string file = iconFile({{"ic10", iconPng(1024)}});
    state.counters["file_bytes"] = static_cast<double>(file.size());
    bool decoded = true;
    timeOnWorker(state, [&] {
        QImage image = sorvel::ApplicationIconDecoder::decode(file);
        decoded = decoded && !image.isNull();
        benchmark::DoNotOptimize(image);
    });
    if (!decoded) {
        state.SkipWithError("not decoded");
    }
}
BENCHMARK(BM_Decode1024OnlyIcon)->Unit(benchmark::kMillisecond)->UseManualTime();

// The peer: Qt's own reader on the same PNG stream, guessing the format, without
// the walk and without scaling, on the same kind of worker.
void BM_QtAloneDecode1024Png(benchmark::State& state) {
    const QByteArray png = QByteArray::fromStdString(iconPng(1024));
    timeOnWorker(state, [&] {
        QImage image = QImage::fromData(png);
        benchmark::DoNotOptimize(image);
    });
}
BENCHMARK(BM_QtAloneDecode1024Png)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_DecodeFullSetIcon(benchmark::State& state) {
    const std::string file = iconFile({{"icp4", iconPng(16)},
                                       {"icp5", iconPng(32)},
                                       {"icp6", iconPng(64)},
                                       {"ic07", iconPng(128)},
                                       {"ic08", iconPng(256)},
                                       {"ic09", iconPng(512)},
                                       {"ic10", iconPng(1024)}});
    state.counters["file_bytes"] = static_cast<double>(file.size());
    timeOnWorker(state, [&] {
        QImage image = sorvel::ApplicationIconDecoder::decode(file);
        benchmark::DoNotOptimize(image);
    });
}
BENCHMARK(BM_DecodeFullSetIcon)->Unit(benchmark::kMillisecond)->UseManualTime();

// An icon file of a million elements without a picture.
std::string millionEmptyElements() {
    std::string file = "icns";
    appendBigEndian32(file, 8 + 8 * 1'000'000);
    for (int index = 0; index < 1'000'000; ++index) {
        file += "icnV";
        appendBigEndian32(file, 8);
    }
    return file;
}

void BM_RefuseMillionEmptyElements(benchmark::State& state) {
    const std::string file = millionEmptyElements();
    for (auto _ : state) {
        QImage image = sorvel::ApplicationIconDecoder::decode(file);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_RefuseMillionEmptyElements)->Unit(benchmark::kMicrosecond);

void BM_Refuse5000Png(benchmark::State& state) {
    const std::string file = iconFile({{"ic10", iconPng(5000)}});
    for (auto _ : state) {
        QImage image = sorvel::ApplicationIconDecoder::decode(file);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_Refuse5000Png)->Unit(benchmark::kMicrosecond);

// The walk alone over the million empty elements: it ends at the 65th.
void BM_WalkRefusesMillionEmptyElements(benchmark::State& state) {
    const std::string file = millionEmptyElements();
    for (auto _ : state) {
        auto chosen = sorvel::ApplicationIconFile::choose(file);
        benchmark::DoNotOptimize(chosen);
    }
}
BENCHMARK(BM_WalkRefusesMillionEmptyElements)->Unit(benchmark::kMicrosecond);

// Qt's allocation cap alone, behind the walk: a 5000 PNG handed to the decoder as a
// chosen picture is refused from its header, before 25 MB are inflated.
void BM_CapRefuses5000Png(benchmark::State& state) {
    const sorvel::ApplicationIconFile::Picture picture{sorvel::ApplicationIconFile::PictureFormat::png,
                                                       iconPng(5000), 5000};
    for (auto _ : state) {
        QImage image = sorvel::ApplicationIconDecoder::decodePicture(picture);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_CapRefuses5000Png)->Unit(benchmark::kMicrosecond);

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One request for a path not yet cached, from the request to the finished answer
// (the 1024-only icon, so every request decodes it); and the processor time the
// request takes on the requesting thread (the engine's loader thread, never the
// GUI thread), which only queues it.
void BM_ProviderRequest1024(benchmark::State& state) {
    const std::string file = iconFile({{"ic10", iconPng(1024)}});
    sorvel::ApplicationIconProvider provider([&](const sorvel::URL&) { return std::optional(file); });
    std::int64_t index = 0;
    double requestingSeconds = 0;
    for (auto _ : state) {
        const QString id =
            QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("/A%1.app").arg(index++)));
        const double start = threadCpuSeconds();
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, {}));
        requestingSeconds += threadCpuSeconds() - start;
        std::atomic<bool> done = false;
        QObject::connect(response.get(), &QQuickImageResponse::finished, [&] { done = true; });
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        std::unique_ptr<QQuickTextureFactory> texture(response->textureFactory());
        benchmark::DoNotOptimize(texture);
    }
    state.counters["requesting_thread_cpu_us"] =
        benchmark::Counter(requestingSeconds * 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ProviderRequest1024)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
