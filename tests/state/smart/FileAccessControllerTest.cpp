#include <mutex>

#include <gtest/gtest.h>
#include <state/common/EventWaits.hpp>
#include <state/smart/RecordingOpener.hpp>

#include <app/state/smart/FileAccessController.hpp>

namespace sorvel {
namespace {

const std::string unavailable = "Не удалось открыть файловый менеджер. Откройте эти папки вручную.";

using test::RecordingOpener;

std::vector<URL> places(int count) {
    std::vector<URL> urls;
    for (int index = 1; index <= count; ++index) {
        urls.push_back(URL::fileURL("/home/u/.cache/place" + std::to_string(index)));
    }
    return urls;
}

TEST(FileAccessController, RevealsTheFirstThreePlacesElseOpensTheFirstOnesFolder) {
    struct Case {
        std::string name;
        int count;
        bool reveal;
        bool open;
        std::vector<std::vector<std::string>> revealed;
        std::vector<std::string> opened;
        std::optional<std::string> error;
    };
    const std::vector<std::string> one = {"/home/u/.cache/place1"};
    const std::vector<std::string> three = {"/home/u/.cache/place1", "/home/u/.cache/place2",
                                            "/home/u/.cache/place3"};
    const std::vector<Case> cases = {
        {"one place", 1, true, true, {one}, {}, std::nullopt},
        {"four places", 4, true, true, {three}, {}, std::nullopt},
        {"reveal refused", 4, false, true, {three}, {"/home/u/.cache"}, std::nullopt},
        {"both refused",
         2,
         false,
         false,
         {{"/home/u/.cache/place1", "/home/u/.cache/place2"}},
         {"/home/u/.cache"},
         unavailable},
        {"none known", 0, true, true, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto opener = std::make_shared<RecordingOpener>();
        opener->revealAnswer = c.reveal;
        opener->openAnswer = c.open;
        FileAccessController controller(opener);
        controller.showInFileManager(places(c.count));
        EXPECT_EQ(controller.opening(), c.count > 0) << c.name;
        ASSERT_TRUE(controller.settle(test::hungBound)) << c.name;
        EXPECT_FALSE(controller.opening()) << c.name;
        EXPECT_EQ(opener->revealed, c.revealed) << c.name;
        EXPECT_EQ(opener->opened, c.opened) << c.name;
        EXPECT_EQ(controller.error(), c.error) << c.name;
    }
}

TEST(FileAccessController, AnotherAttemptClearsTheError) {
    auto opener = std::make_shared<RecordingOpener>();
    opener->revealAnswer = false;
    opener->openAnswer = false;
    FileAccessController controller(opener);
    controller.showInFileManager(QStringList{"/home/u/.cache/place1"});
    ASSERT_TRUE(controller.settle(test::hungBound));
    EXPECT_EQ(controller.errorText().toStdString(), unavailable);
    {
        const std::lock_guard lock(opener->mutex);
        opener->revealAnswer = true;
    }
    controller.showInFileManager(QStringList{"/home/u/.cache/place1"});
    EXPECT_FALSE(controller.error()) << "cleared as the attempt begins";
    ASSERT_TRUE(controller.settle(test::hungBound));
    EXPECT_FALSE(controller.error());
    EXPECT_EQ(opener->revealed.size(), 2u);
}

TEST(FileAccessInstructionsPresentation, ARetryClosesTheSheetAndIsTakenOnce) {
    FileAccessInstructionsPresentation presentation;
    presentation.requestRetry();
    EXPECT_FALSE(presentation.isPresented());
    EXPECT_FALSE(presentation.retryAfterDismissal()) << "not shown: nothing changes";

    presentation.setPresented(true);
    presentation.requestRetry();
    EXPECT_FALSE(presentation.isPresented());
    EXPECT_TRUE(presentation.retryAfterDismissal());
    EXPECT_TRUE(presentation.takeRetryAfterDismissal());
    EXPECT_FALSE(presentation.takeRetryAfterDismissal());
}

} // namespace
} // namespace sorvel
