/*
 * Drives the exclusions editor with a rules source and a path chooser that finish only when the
 * test says so. The source calls sourceChanged() after each move of its state, and the editor
 * answers by seeding its working copy, by unlocking it or by ending a save. This lets a test put a
 * read, a save and a chooser's answer in an exact order, also an awkward one. What is checked is
 * the working copy, the error text and the number of close requests.
 */
#include <functional>

#include <gtest/gtest.h>

#include <app/state/cleanup/ExclusionsEditor.hpp>

namespace sorvel {
namespace {

// The rules as the workspace holds them, moved by the test; a save is recorded
// and ended by the test.
struct FakeRules final : ExclusionRulesSource {
    std::vector<ExclusionRule> rules;
    // The fake starts as a source whose first read is still under way: loading, not ready and
    // without rules.
    bool ready = false;
    bool loading = true;
    bool saving = false;
    std::optional<std::string> loadError;
    std::optional<std::string> saveError;
    std::vector<std::vector<ExclusionRule>> saves;
    int reloads = 0;
    // Not owned, and null until open() sets it. It has to be cleared when the editor is destroyed
    // before the source's next move, or notify() would call into a dead object.
    ExclusionsEditor* editor = nullptr;

    const std::vector<ExclusionRule>& exclusions() const override { return rules; }
    bool exclusionsReady() const override { return ready; }
    bool exclusionsLoading() const override { return loading; }
    bool exclusionsSaving() const override { return saving; }
    const std::optional<std::string>& exclusionsLoadError() const override { return loadError; }
    const std::optional<std::string>& exclusionsSaveError() const override { return saveError; }
    void saveExclusions(std::vector<ExclusionRule> list) override {
        saves.push_back(std::move(list));
        // The state is complete before notify(), because the editor reads it back through the
        // getters during that call. The save then stays open until the test calls saved().
        saving = true;
        saveError.reset();
        notify();
    }
    void reloadExclusions() override {
        ++reloads;
        // The old rules stay in place during the reload; only the flags say that they are not to
        // be relied on.
        loading = true;
        ready = false;
        loadError.reset();
        notify();
    }

    void loaded(std::vector<ExclusionRule> read) {
        rules = std::move(read);
        ready = true;
        loading = false;
        notify();
    }
    // The save job's end: what the store now holds, or its failure.
    void saved(std::optional<std::vector<ExclusionRule>> read, std::optional<std::string> failure = {}) {
        // Without a list the stored rules stay as they were, which stands both for a refused save
        // and for a failed read after it.
        if (read) {
            rules = std::move(*read);
        }
        // Assigned even when there is no failure, so an earlier error does not linger.
        saveError = std::move(failure);
        saving = false;
        notify();
    }
    void notify() {
        // Tests may call loaded() before open(), when there is nobody to tell yet.
        if (editor) {
            editor->sourceChanged();
        }
    }
};

// Answers later, when the test says.
struct HeldChooser final : PathChoosing {
    // Empty while no question is open, so tests also use it to see whether the chooser was asked
    // at all.
    std::function<void(std::vector<URL>)> pending;
    void choose(std::function<void(std::vector<URL>)> done) override { pending = std::move(done); }
    // The callback is taken out before it runs, so a new question asked from inside it would not
    // be wiped. Call this only while one is pending: an empty std::function throws.
    void answer(std::vector<URL> urls) { std::exchange(pending, nullptr)(std::move(urls)); }
};

UUID id(int number) {
    return *UUID::parse("00000000-0000-4000-8000-0000000000" + std::to_string(10 + number));
}

ExclusionRule rule(int number, const std::string& path, ExclusionScope scope = ExclusionScope::all) {
    return {id(number), URL::fileURL(path, false), scope, true};
}

class ExclusionsEditorTest : public ::testing::Test {
protected:
    void open() {
        // The source learns of the editor only after construction, so rules that are already read
        // have to be picked up by the constructor itself.
        editor = std::make_unique<ExclusionsEditor>(source, chooser);
        source.editor = editor.get();
        QObject::connect(editor.get(), &ExclusionsEditor::closeRequested, [this] { ++closes; });
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> result;
        // Reads the working copy, not the source's rules, so a difference between the two shows
        // up.
        for (const ExclusionRule& each : editor->rules()->rules()) {
            result.push_back(each.url().path());
        }
        return result;
    }

    FakeRules source;
    HeldChooser chooser;
    // Declared after the source and the chooser, so it is destroyed before the two objects it was
    // given.
    std::unique_ptr<ExclusionsEditor> editor;
    int closes = 0;
};

TEST_F(ExclusionsEditorTest, SeedsOnceWhenTheRulesAreReadAndNeverAgain) {
    open();
    EXPECT_FALSE(editor->didSeed());
    EXPECT_FALSE(editor->canEdit());
    EXPECT_FALSE(editor->showsEmptyText()) << "no empty text before the rules are read";
    editor->choose();
    EXPECT_FALSE(chooser.pending) << "no chooser before the rules are read";

    source.loaded({rule(1, "/srv/a")});
    EXPECT_TRUE(editor->didSeed());
    EXPECT_TRUE(editor->canEdit());
    EXPECT_EQ(paths(), std::vector<std::string>{"/srv/a"});

    // A later read does not overwrite the working copy.
    editor->reload();
    EXPECT_EQ(source.reloads, 1);
    // A reload takes the ready flag away, which locks the copy until the next read ends; didSeed()
    // is what keeps that read from replacing it.
    EXPECT_FALSE(editor->canEdit());
    source.loaded({rule(2, "/srv/b")});
    EXPECT_EQ(paths(), std::vector<std::string>{"/srv/a"});

    // Works only because the second read has unlocked the copy again. The empty text then follows
    // the working copy, although the source still holds /srv/b.
    editor->rules()->remove(0);
    EXPECT_TRUE(editor->showsEmptyText());
}

TEST_F(ExclusionsEditorTest, ChosenFilesJoinAndAnAnswerDuringASaveIsDropped) {
    source.loaded({rule(1, "/srv/a")});
    open();
    ASSERT_TRUE(editor->didSeed()) << "seeded at once from rules already read";
    editor->choose();
    ASSERT_TRUE(chooser.pending);
    // /srv/a is known already, even written as a folder, so only /srv/b joins.
    chooser.answer({URL::fileURL("/srv/a", true), URL::fileURL("/srv/b", false)});
    EXPECT_EQ(paths(), (std::vector<std::string>{"/srv/a", "/srv/b"}));

    // The chooser answers after "Сохранить": the pick would make a good save read as failed.
    editor->choose();
    editor->save();
    ASSERT_EQ(source.saves.size(), 1U);
    chooser.answer({URL::fileURL("/srv/c", false)});
    EXPECT_EQ(paths(), (std::vector<std::string>{"/srv/a", "/srv/b"}));
    // Hands back exactly the list that was saved, so the stored rules equal the working copy and
    // the editor asks to close.
    source.saved(source.saves[0]);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(editor->saveError(), "");
}

TEST_F(ExclusionsEditorTest, ASaveEndsClosedOrWithItsOwnFailure) {
    struct Case {
        const char* name;
        bool stores;                      // the store took the list and the read after it succeeded
        std::optional<std::string> error; // the save's own failure
        std::optional<std::string> loadError;
        bool closes;
        std::string saveError;
    };
    const Case cases[] = {
        {"saved", true, std::nullopt, std::nullopt, true, ""},
        {"the store refused", false, "Не удалось сохранить исключения: диск заполнен", std::nullopt, false,
         "Не удалось сохранить исключения: диск заполнен"},
        {"no text at all", false, std::nullopt, std::nullopt, false,
         "Не удалось сохранить исключения. Ваши изменения остаются в этом окне."},
        {"saved, read after it failed", false, std::nullopt, "Не удалось прочитать исключения: нет доступа",
         false, ""},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A fresh source also drops the pointer to the previous case's editor, so loaded() does
        // not reach that one before open() makes the next.
        source = FakeRules{};
        closes = 0;
        source.loaded({rule(1, "/srv/a")});
        open();
        // Makes the copy differ from the stored rule. Without this a failed save would find both
        // equal and close.
        editor->rules()->setScopeIndex(0, 2);
        editor->save();
        EXPECT_FALSE(editor->canEdit()) << "nothing is edited while saving";
        // Set before saved(), since the editor judges the outcome inside that call. In the last
        // case this error is what leaves the save's own text empty in place of the fallback.
        source.loadError = entry.loadError;
        source.saved(entry.stores ? std::optional(source.saves.back()) : std::nullopt, entry.error);
        EXPECT_EQ(closes, entry.closes ? 1 : 0);
        EXPECT_EQ(editor->saveError().toStdString(), entry.saveError);
        // The request ends with every outcome, so a later change of the source is not taken for
        // the end of this save.
        EXPECT_FALSE(editor->didRequestSave());
        EXPECT_EQ(editor->rules()->rules()[0].scope, ExclusionScope::projects) << "the working copy stays";
    }
}

TEST_F(ExclusionsEditorTest, AnotherOperationsMessageIsNeverTheSavesError) {
    source.loaded({rule(1, "/srv/a")});
    open();
    editor->rules()->setEnabled(0, false);
    editor->save();
    // Whatever the window's banner says meanwhile, the save had no failure of its own
    // and the stored rules differ: the fallback, not the banner.
    source.saved(std::nullopt);
    EXPECT_EQ(editor->saveError(), "Не удалось сохранить исключения. Ваши изменения остаются в этом окне.");

    // Pressing "Сохранить" again clears the text at once; an unchanged copy that
    // failed to save still closes, the stored rules being equal to it.
    source.saves.clear();
    // Brings the copy back to the stored rule, so the failure below finds nothing unsaved.
    editor->rules()->setEnabled(0, true);
    editor->save();
    EXPECT_EQ(editor->saveError(), "");
    source.saved(std::nullopt, "Не удалось сохранить исключения: нет места");
    EXPECT_EQ(closes, 1);
}

TEST_F(ExclusionsEditorTest, AChoiceAnsweredAfterTheSheetIsGoneIsDropped) {
    source.loaded({});
    open();
    editor->choose();
    // The chooser still holds the callback when its editor dies.
    editor.reset();
    source.editor = nullptr;
    // There is no value to compare: the callback must find out that the editor is gone and return
    // without touching it.
    chooser.answer({URL::fileURL("/srv/a", false)});
    SUCCEED();
}

} // namespace
} // namespace sorvel
