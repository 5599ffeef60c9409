/*
 * Exercises the path chooser from choose() to its answer. In between, paths are ticked or unticked
 * and folders opened by click, by typing or by going up, and the ticks live apart from the folder
 * shown. add() or cancel() ends the choice and hands the list to the callback given to choose(), a
 * cancelled one being empty. Tests that depend on what is on disk use a small temporary tree; the
 * others get by with a made-up home path.
 */
#include <QDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <app/state/cleanup/PathChoice.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel {
namespace {

// Every answer the chooser gave, as absolute URL texts.
struct Answers {
    // One entry for each answer. An empty entry is a cancelled choice, while no entry at all means
    // that nobody was called.
    std::vector<std::vector<std::string>> received;

    std::function<void(std::vector<URL>)> recorder() {
        // Holds a pointer to this object, so the Answers must live as long as a choice may still
        // answer.
        return [this](std::vector<URL> urls) {
            std::vector<std::string> texts;
            for (const URL& url : urls) {
                // The absolute text keeps the closing slash and the percent encoding, so a folder
                // and a file of the same path compare as different.
                texts.push_back(url.absoluteString());
            }
            received.push_back(std::move(texts));
        };
    }
};

using Texts = std::vector<std::string>;

// A home with folders, a file, a hidden folder and a link to a folder.
class PathChoiceTree : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeFolder(home());
        test::makeFolder(home() + "/Проекты");
        test::makeFolder(home() + "/Проекты/сборка");
        test::makeFolder(home() + "/b");
        test::makeFolder(home() + "/.cache");
        test::writeFile(home() + "/notes.txt");
        test::writeFile(home() + "/Проекты/a.log");
        // The target comes first: "link" points to "Проекты", so a.log can be reached under two
        // paths.
        test::makeSymlink(home() + "/Проекты", home() + "/link");
    }

    std::string home() const { return root / "me"; }
    QString qHome() const { return QString::fromStdString(home()); }
    QString at(const std::string& relative) const { return QString::fromStdString(home() + "/" + relative); }
    // Built as a file's URL, so a test that expects a folder adds the "/" itself.
    std::string url(const std::string& relative) const {
        return URL::fileURL(home() + "/" + relative, false).absoluteString();
    }

    test::TemporaryFolder root;
};

TEST_F(PathChoiceTree, TicksStayAcrossFoldersInTheOrderMade) {
    PathChoice choice(URL::fileURL(home(), true));
    Answers answers;
    choice.choose(answers.recorder());
    EXPECT_TRUE(choice.isOpen());
    EXPECT_EQ(choice.folder(), qHome());
    EXPECT_TRUE(choice.isFolderReadable());
    EXPECT_EQ(choice.countText(), "Выбрано: 0");
    EXPECT_FALSE(choice.canAdd());

    // The second argument says whether the path is a folder, and it decides the closing slash of
    // the URL handed over.
    choice.toggle(at("notes.txt"), false);
    choice.openFolder(at("Проекты"));
    EXPECT_EQ(choice.folder(), at("Проекты"));
    choice.toggle(at("Проекты/сборка"), true);
    choice.toggle(at("Проекты/a.log"), false);
    choice.goUp();
    EXPECT_EQ(choice.folder(), qHome());
    EXPECT_TRUE(choice.isTicked(at("notes.txt")));
    // Unticked and ticked again: it goes last.
    choice.toggle(at("notes.txt"), false);
    EXPECT_FALSE(choice.isTicked(at("notes.txt")));
    choice.toggle(at("notes.txt"), false);
    EXPECT_EQ(choice.tickedPaths(),
              (QStringList{at("Проекты/сборка"), at("Проекты/a.log"), at("notes.txt")}));
    EXPECT_EQ(choice.countText(), "Выбрано: 3");
    EXPECT_TRUE(choice.canAdd());

    choice.add();
    EXPECT_FALSE(choice.isOpen());
    ASSERT_EQ(answers.received.size(), 1U);
    // A folder's URL ends in "/".
    EXPECT_EQ(answers.received[0],
              (Texts{url("Проекты/сборка") + "/", url("Проекты/a.log"), url("notes.txt")}));
    // The expectation above comes from the same URL code as the answer, so this literal checks the
    // encoding on its own: six Cyrillic letters, two UTF-8 bytes each.
    EXPECT_TRUE(answers.received[0][0].ends_with("%D1%81%D0%B1%D0%BE%D1%80%D0%BA%D0%B0/"));
    EXPECT_EQ(choice.count(), 0);
}

TEST(PathChoice, CancelAndEmptyAddHandNothingOver) {
    PathChoice choice(URL::fileURL("/home/me", true));
    Answers answers;
    // Before choose() there is no one to answer, so all three calls must leave the object as it
    // is.
    choice.add();
    choice.cancel();
    choice.toggle("/home/me/a", false);
    EXPECT_EQ(choice.count(), 0) << "no tick while closed";

    choice.choose(answers.recorder());
    choice.add();
    EXPECT_TRUE(choice.isOpen()) << "nothing to add";
    EXPECT_TRUE(answers.received.empty());
    choice.toggle("/home/me/a", false);
    // A path that does not start at the root is refused, which keeps the count at 1.
    choice.toggle("relative", false);
    EXPECT_EQ(choice.count(), 1);
    choice.cancel();
    EXPECT_FALSE(choice.isOpen());
    ASSERT_EQ(answers.received.size(), 1U);
    // The tick made before is not handed over: cancelling answers with an empty list.
    EXPECT_TRUE(answers.received[0].empty());
    choice.cancel();
    EXPECT_EQ(answers.received.size(), 1U) << "answered once";
}

TEST_F(PathChoiceTree, EachChoiceStartsAtHomeWithoutTicks) {
    PathChoice choice(URL::fileURL(home(), true));
    Answers first;
    Answers second;
    choice.choose(first.recorder());
    // The path is cleaned before it is kept: the dots and the last slash vanish and "b" under the
    // home remains.
    choice.openFolder(at("./Проекты/../b/"));
    EXPECT_EQ(choice.folder(), at("b"));
    choice.toggle(at("b/c"), false);
    // Asked again while open: the first ends as cancelled.
    choice.choose(second.recorder());
    ASSERT_EQ(first.received.size(), 1U);
    EXPECT_TRUE(first.received[0].empty());
    EXPECT_TRUE(choice.isOpen());
    EXPECT_EQ(choice.folder(), qHome());
    EXPECT_EQ(choice.count(), 0);
    EXPECT_EQ(choice.folderURL(), QUrl::fromLocalFile(qHome()));

    // The bound makes a canGoUp() that never turns false fail the next check instead of hanging
    // the test.
    for (int step = 0; step < 64 && choice.canGoUp(); ++step) {
        choice.goUp();
    }
    EXPECT_EQ(choice.folder(), "/");
    EXPECT_FALSE(choice.canGoUp());
    choice.goUp();
    EXPECT_EQ(choice.folder(), "/");
    choice.goHome();
    EXPECT_EQ(choice.folder(), qHome());
    EXPECT_TRUE(choice.canGoUp());
}

TEST_F(PathChoiceTree, OpensOnlyFoldersAndALinkUnderItsOwnPath) {
    PathChoice choice(URL::fileURL(home(), true));
    Answers answers;
    choice.choose(answers.recorder());
    int moves = 0;
    // Connected after choose(), so the opening at home is not counted as a move.
    QObject::connect(&choice, &PathChoice::folderChanged, [&] { ++moves; });
    // A file, a missing path and a relative one are each refused without a signal.
    choice.openFolder(at("notes.txt"));
    choice.openFolder(at("gone"));
    choice.openFolder("relative");
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(choice.folder(), qHome());

    choice.openFolder(at("link"));
    EXPECT_EQ(choice.folder(), at("link"));
    choice.toggle(at("link/a.log"), false);
    // Up works on the path as shown, not on the link's target: from "me/link" it leads to "me".
    // The answer below keeps "link/a.log" for the same reason.
    choice.goUp();
    EXPECT_EQ(choice.folder(), qHome()) << "up from a link is the link's own folder";
    choice.openFolder(at(".cache"));
    EXPECT_EQ(choice.folder(), at(".cache"));
    choice.add();
    ASSERT_EQ(answers.received.size(), 1U);
    EXPECT_EQ(answers.received[0], (Texts{url("link/a.log")}));
}

TEST_F(PathChoiceTree, ATypedPathOpensItsFolderOrSaysWhyNot) {
    PathChoice choice(URL::fileURL(home(), true));
    Answers answers;
    choice.choose(answers.recorder());
    // Blank input opens nothing, yet it is not an error to report.
    EXPECT_FALSE(choice.enterPath("   "));
    EXPECT_EQ(choice.pathError(), "");

    EXPECT_FALSE(choice.enterPath("нет/такой"));
    // A relative path is taken from the folder shown, and the message names the full path that was
    // tried.
    EXPECT_EQ(choice.pathError(), "Папка не найдена: " + at("нет/такой"));
    EXPECT_EQ(choice.folder(), qHome());
    EXPECT_FALSE(choice.enterPath(at("notes.txt")));
    EXPECT_EQ(choice.pathError(), "Папка не найдена: " + at("notes.txt"));

    // Spaces around the text and the closing slash are dropped before the folder is opened.
    EXPECT_TRUE(choice.enterPath(" Проекты/сборка/ "));
    EXPECT_EQ(choice.folder(), at("Проекты/сборка"));
    EXPECT_EQ(choice.pathError(), "") << "a folder opened clears the error";
    // "~" stands for the chooser's home and not for the folder shown, which is "Проекты/сборка" at
    // this point.
    EXPECT_TRUE(choice.enterPath("~/b"));
    EXPECT_EQ(choice.folder(), at("b"));
    EXPECT_TRUE(choice.enterPath(".."));
    EXPECT_EQ(choice.folder(), qHome());
    EXPECT_TRUE(choice.enterPath("/"));
    EXPECT_EQ(choice.folder(), "/");
    EXPECT_TRUE(choice.enterPath("~"));
    EXPECT_EQ(choice.folder(), qHome());
}

TEST_F(PathChoiceTree, AFolderTheUserMayNotListSaysSo) {
    test::makeFolder(home() + "/закрыта", 0700);
    // Another user has to be able to pass through the temporary root; otherwise the home itself
    // would read as closed and the check would prove nothing.
    ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
    // A home that is gone: shown, and said to be unreadable.
    PathChoice gone(URL::fileURL(home() + "/нет", true));
    gone.choose([](std::vector<URL>) {});
    EXPECT_EQ(gone.folder(), at("нет"));
    EXPECT_FALSE(gone.isFolderReadable());

    // The checks above need no second user, so they come before the point where the test may be
    // skipped.
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    // The steps inside report by returning a text, which is compared afterwards; an empty text
    // means that all of them held.
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        PathChoice choice(URL::fileURL(home(), true));
        choice.choose([](std::vector<URL>) {});
        if (!choice.isFolderReadable()) {
            return "the home folder reads as closed";
        }
        choice.openFolder(at("закрыта"));
        // A closed folder is still entered, and only its readable flag turns false. Going up must
        // then work the flag out anew.
        if (choice.folder() != at("закрыта") || choice.isFolderReadable()) {
            return "a closed folder reads as listable";
        }
        choice.goUp();
        return choice.isFolderReadable() ? "" : "the home folder reads as closed after up";
    });
    EXPECT_EQ(verdict, "");
}

TEST(PathChoice, TheOneWhoAskedMayAskAgainFromTheAnswer) {
    PathChoice choice(URL::fileURL("/home/me", true));
    Answers again;
    bool reopened = false;
    choice.choose([&](std::vector<URL>) {
        // Asks from inside the answer, so add() must have closed the choice and let go of the old
        // callback before calling it. Clearing up afterwards would destroy the new choice.
        choice.choose(again.recorder());
        reopened = true;
    });
    choice.toggle("/home/me/a", false);
    int openChanges = 0;
    QObject::connect(&choice, &PathChoice::openChanged, [&] { ++openChanges; });
    choice.add();
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(choice.isOpen());
    EXPECT_EQ(choice.count(), 0);
    EXPECT_TRUE(again.received.empty());
    // One change for the closing by add() and one for the reopening; the first opening came before
    // the connection.
    EXPECT_EQ(openChanges, 2);
}

} // namespace
} // namespace sorvel
