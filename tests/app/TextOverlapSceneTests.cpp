#include <QTest>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/state/uninstaller/AppState.hpp>
#include <app/state/workspace/WorkspaceState.hpp>
#include <support/BundleFixtures.hpp>

#include "WindowHarness.hpp"

// No text of a screen drawn over another, in the window at its first size and at its
// smallest: the applications detail with its hint below the list, the exclusion rule
// row with its box beside the path.
namespace sorvel::text_overlap_scene_test {
namespace {

using test::WindowHarness;
using test::WindowOptions;

// A shown text: its box in the scene, cut by the clipping items above it, and whether
// one of them cut it.
struct ShownText {
    QString name;
    QString text;
    QRectF box;
    bool cut = false;
};

void collectTexts(QQuickItem* item, const QRectF& clip, QList<ShownText>& found) {
    if (!item->isVisible() || item->opacity() <= 0) {
        return;
    }
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QString text = item->property("text").toString();
    if ((item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) && !text.isEmpty()) {
        const QRectF shown = box.intersected(clip);
        if (!shown.isEmpty()) {
            found.append({item->objectName(), text, shown, shown != box});
        }
    }
    const QRectF inner = item->clip() ? clip.intersected(box) : clip;
    for (QQuickItem* child : item->childItems()) {
        collectTexts(child, inner, found);
    }
}

// Every pair of texts below `root` that are drawn one over the other. A line a scroll
// area's edge cuts reads as one with a text that touches it, so a cut text keeps 4
// pixels from the others.
QStringList textsDrawnOverEachOther(QQuickItem* root) {
    QList<ShownText> texts;
    collectTexts(root, QRectF(-1e6, -1e6, 2e6, 2e6), texts);
    const auto reach = [](const ShownText& text) {
        return text.cut ? text.box.adjusted(0, -4, 0, 4) : text.box;
    };
    const auto described = [](const ShownText& text) {
        return QStringLiteral("%1 «%2» at %3,%4 %5×%6")
            .arg(text.name, text.text.left(40))
            .arg(text.box.x())
            .arg(text.box.y())
            .arg(text.box.width())
            .arg(text.box.height());
    };
    QStringList pairs;
    for (qsizetype first = 0; first < texts.size(); ++first) {
        for (qsizetype second = first + 1; second < texts.size(); ++second) {
            if (reach(texts[first]).intersects(reach(texts[second]))) {
                pairs << described(texts[first]) + QStringLiteral(" / ") + described(texts[second]);
            }
        }
    }
    return pairs;
}

// The window's first size and its smallest, as its file sets them.
std::vector<QSize> windowSizes(WindowHarness& harness) {
    QQuickWindow& window = harness.window();
    return {window.size(), window.minimumSize()};
}

// An application whose related files make the detail's list longer than it shows at
// the smallest window, with its dates below them.
void toolWithFiles(const std::string& home) {
    test::makeFolder(home + "/Applications", 0755);
    test::makeBundle(home + "/Applications/Tool.app", "org.example.tool", "Tool");
    for (const char* base : {"/.config/", "/.cache/", "/.local/share/"}) {
        test::makeFolder(home + base + "org.example.tool", 0700);
        test::writeFile(home + base + "org.example.tool/data", "data");
    }
}

TEST(TextOverlapScene, TheApplicationDetailsHintStandsApartFromTheCutLine) {
    WindowOptions options;
    options.prepareHome = toolWithFiles;
    WindowHarness harness(std::move(options));
    AppState& state = harness.composition().appState();
    harness.click(harness.find(QStringLiteral("rail-1")));
    ASSERT_TRUE(test::eventually([&] { return !state.loading() && !state.apps().empty(); }));
    state.select(harness.home() + "/Applications/Tool.app");
    ASSERT_TRUE(test::eventually([&] {
        harness.settle();
        QQuickItem* count = harness.findVisible(QStringLiteral("summaryCount"));
        return harness.findVisible(QStringLiteral("datesText")) != nullptr && count &&
               count->property("text").toString() == QStringLiteral("Категорий: 4");
    }));
    int hinted = 0;
    for (const QSize size : windowSizes(harness)) {
        harness.window().resize(size);
        harness.settle();
        QQuickItem* detail = harness.findVisible(QStringLiteral("applicationDetail"));
        ASSERT_TRUE(detail);
        hinted += harness.findVisible(QStringLiteral("moreBelow")) ? 1 : 0;
        const QStringList drawnOver = textsDrawnOverEachOther(detail);
        EXPECT_TRUE(drawnOver.isEmpty()) << size.width() << "×" << size.height() << ": "
                                         << drawnOver.join(QStringLiteral("; ")).toStdString();
        harness.saveScreenshots("detail-texts-" + std::to_string(size.width()) + "x" +
                                std::to_string(size.height()));
    }
    EXPECT_EQ(hinted, 2) << "the hint shows at both sizes";
    harness.expectNoWarnings();
}

TEST(TextOverlapScene, AnExclusionRulesBoxStandsBesideItsPath) {
    WindowOptions options;
    std::string kept;
    options.prepareHome = [&kept](const std::string& home) {
        kept = home + "/Keep";
        test::makeFolder(kept, 0700);
        test::makeFolder(home + "/.local/share/Sorvel", 0700);
        test::writeFile(home + "/.local/share/Sorvel/exclusions.json",
                        R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","url":")" +
                            URL::fileURL(kept, true).absoluteString() +
                            R"(","scope":"clean","isEnabled":true}])");
    };
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_TRUE(test::eventually([&] { return workspace.exclusionsReady(); }));
    ASSERT_EQ(workspace.exclusions().size(), 1u);
    for (const QSize size : windowSizes(harness)) {
        harness.window().resize(size);
        harness.settle();
        harness.click(harness.findVisible(QStringLiteral("exclusionsButton")));
        QQuickItem* path = nullptr;
        ASSERT_TRUE(test::eventually([&] {
            harness.settle();
            path = harness.findVisible(QStringLiteral("rulePath"));
            return path != nullptr;
        }));
        QQuickItem* row = path->parentItem();
        ASSERT_TRUE(row);
        const QStringList drawnOver = textsDrawnOverEachOther(row);
        EXPECT_TRUE(drawnOver.isEmpty()) << size.width() << "×" << size.height() << ": "
                                         << drawnOver.join(QStringLiteral("; ")).toStdString();
        QQuickItem* box = harness.findVisible(QStringLiteral("ruleEnabledBox"));
        ASSERT_TRUE(box);
        EXPECT_LE(box->mapRectToScene(QRectF(0, 0, box->width(), box->height())).right(),
                  path->mapToScene(QPointF(0, 0)).x())
            << "the box ends before the path begins";
        harness.saveScreenshots("exclusions-row-" + std::to_string(size.width()) + "x" +
                                std::to_string(size.height()));
        QTest::keyClick(&harness.window(), Qt::Key_Escape);
        ASSERT_TRUE(test::eventually([&] {
            harness.settle();
            return harness.findVisible(QStringLiteral("rulePath")) == nullptr;
        }));
    }
    harness.expectNoWarnings();
}

} // namespace
} // namespace sorvel::text_overlap_scene_test
