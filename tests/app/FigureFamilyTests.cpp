#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSignalSpy>
#include <chrono>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include <app/ui/StyleKit.hpp>

namespace sorvel::test {
namespace {

// The fonts this machine has draw their digits at one width each, so each keeps
// itself; the rule's refusals are tested in presentation with measured tables.
TEST(StyleKitFigures, TheUIFontDrawsTheFiguresWhenItsDigitsShareOneWidth) {
    for (const char* family : {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif"}) {
        ASSERT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(family))) << family;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(StyleKit::figureFamilyFor(QString::fromLatin1(family)).toStdString(), family);
        const auto took = std::chrono::steady_clock::now() - start;
        std::cout << family << ": measured in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    }

    StyleKit kit;
    const QFont original = QGuiApplication::font();
    EXPECT_EQ(kit.figureFamily(), StyleKit::figureFamilyFor(original.family()));
    QSignalSpy changed(&kit, &StyleKit::figureFamilyChanged);
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Serif")));
    QCoreApplication::processEvents();
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(kit.figureFamily(), QStringLiteral("DejaVu Serif"));
    QGuiApplication::setFont(original);
    QCoreApplication::processEvents();
    EXPECT_EQ(kit.figureFamily(), StyleKit::figureFamilyFor(original.family()));
}

// The program measures the figures on a worker before the window asks: the worker
// must choose what the GUI thread would. (Every font here keeps its figures; the
// rule's refusals are the presentation tests'.)
TEST(StyleKitFigures, AWorkerChoosesTheFamilyTheGUIThreadWould) {
    const QStringList families = {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif"),
                                  QStringLiteral("Nimbus Roman"), QStringLiteral("No Such Family")};
    QStringList onTheGUIThread;
    for (const QString& family : families) {
        onTheGUIThread.append(StyleKit::measureFigureFamily(family));
    }
    QStringList onAWorker;
    std::thread([&] {
        for (const QString& family : families) {
            onAWorker.append(StyleKit::measureFigureFamily(family));
        }
    }).join();
    EXPECT_EQ(onAWorker, onTheGUIThread);
    EXPECT_EQ(onTheGUIThread.value(0), QStringLiteral("DejaVu Sans"));
}

} // namespace
} // namespace sorvel::test
