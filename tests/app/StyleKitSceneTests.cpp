/*
 * Loads the style kit's QML components one at a time into small scenes and checks the sizes,
 * colours and visibility that the rest of the interface builds on. Scene properties are passed at
 * creation, and colours are read either from item properties or from a pixel of the grabbed image,
 * inside a SchemeScope that picks the light or dark scheme. Most steps also save screenshots for
 * looks that no number captures.
 */
#include <QQmlProperty>

#include <gtest/gtest.h>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

// Rounds to the nearest whole pixel; the point has to lie inside the image, or the colour comes
// back invalid.
QColor pixelAt(const QImage& image, QPointF point) {
    return image.pixelColor(point.toPoint());
}

// The kind is passed as a plain number, so these values have to stay in step with the order of
// kinds the component knows.
TEST(WorkspaceSurfaceScene, WellIsFlatWithoutHighlightOrShadowAndCardCastsOne) {
    Scene well(QStringLiteral("WorkspaceSurface.qml"),
               {{"kind", 3 /* well */}, {"cornerRadius", 12}, {"width", 200}, {"height", 100}}, {200, 100});
    EXPECT_FALSE(well.find(QStringLiteral("surfaceHighlight"))->isVisible());
    EXPECT_FALSE(well.find(QStringLiteral("surfaceShadow"))->isVisible());
    {
        // The braces end the light scope before the dark one begins. The same scene is grabbed in
        // both, so a surface that is already shown must follow the scheme.
        const SchemeScope light(false);
        EXPECT_EQ(pixelAt(well.grab(), {100, 50}), QColor(0xE8, 0xF0, 0xFB));
    }
    {
        const SchemeScope dark(true);
        EXPECT_EQ(pixelAt(well.grab(), {100, 50}), QColor(0x0C, 0x17, 0x25));
    }
    well.saveScreenshots("surface-well");

    Scene card(QStringLiteral("WorkspaceSurface.qml"), {{"kind", 2 /* card */}}, {200, 100});
    EXPECT_TRUE(card.find(QStringLiteral("surfaceHighlight"))->isVisible());
    EXPECT_TRUE(card.find(QStringLiteral("surfaceShadow"))->isVisible());
    card.saveScreenshots("surface-card");

    Scene sheet(QStringLiteral("WorkspaceSurface.qml"), {{"kind", 7 /* sheet */}}, {200, 100});
    EXPECT_FALSE(sheet.find(QStringLiteral("surfaceShadow"))->isVisible());
    // Made after the sheet scene and kept to the end of the test, so the grab below falls within
    // it.
    const SchemeScope light(false);
    EXPECT_EQ(pixelAt(sheet.grab(), {100, 50}), QColor(0xF7, 0xFA, 0xFF));
}

TEST(WorkspaceButtonScene, KindsSizesAndStates) {
    // The primary kind is the larger one, 36 high with 13 pixel text, against 32 and 12 for a
    // button given no kind.
    Scene primary(QStringLiteral("WorkspaceButton.qml"), {{"text", "Очистить"}, {"kind", 1 /* primary */}},
                  {200, 60});
    EXPECT_EQ(primary.root()->implicitHeight(), 36);
    EXPECT_EQ(primary.root()->property("font").value<QFont>().pixelSize(), 13);
    primary.saveScreenshots("button-primary");

    Scene normal(QStringLiteral("WorkspaceButton.qml"), {{"text", "Отмена"}}, {200, 60});
    EXPECT_EQ(normal.root()->implicitHeight(), 32);
    EXPECT_EQ(normal.root()->property("font").value<QFont>().pixelSize(), 12);
    normal.root()->setEnabled(false);
    normal.settle();
    EXPECT_DOUBLE_EQ(normal.root()->opacity(), 0.45);
    normal.saveScreenshots("button-normal-disabled");

    // A one-character label would leave the button at its normal height of 32 and quite narrow;
    // minimumHitSize must raise both sides to 44.
    Scene hit(QStringLiteral("WorkspaceButton.qml"), {{"text", "·"}, {"minimumHitSize", 44}}, {200, 60});
    EXPECT_GE(hit.root()->implicitHeight(), 44);
    EXPECT_GE(hit.root()->implicitWidth(), 44);

    Scene destructive(QStringLiteral("WorkspaceButton.qml"),
                      {{"text", "Удалить навсегда"}, {"kind", 2 /* destructive */}}, {200, 60});
    destructive.saveScreenshots("button-destructive");
}

TEST(WorkspaceCardScene, ToneColoursOnlyTheValue) {
    Scene card(QStringLiteral("WorkspaceCard.qml"),
               {{"title", "Кэши"},
                {"value", "1,23\u00A0ГБ"},
                {"detail", "3 объекта · Можно пересоздать"},
                {"tone", QColor(0x1C, 0x6B, 0x46)}},
               {320, 150});
    const SchemeScope light(false);
    // The value takes exactly the tone passed in, while title and detail keep colours of their
    // own.
    EXPECT_EQ(card.find(QStringLiteral("cardValue"))->property("color").value<QColor>(),
              QColor(0x1C, 0x6B, 0x46));
    EXPECT_EQ(card.find(QStringLiteral("cardTitle"))->property("color").value<QColor>(),
              QColor(0x17, 0x2C, 0x4A));
    EXPECT_EQ(card.find(QStringLiteral("cardDetail"))->property("color").value<QColor>(),
              QColor(0x4B, 0x60, 0x7E));
    card.saveScreenshots("card");

    // No tone, an empty detail and a value too long for the card: the value may take two lines and
    // shrink, but not below the size checked here.
    Scene plain(QStringLiteral("WorkspaceCard.qml"),
                {{"title", "Журналы"},
                 {"value", "Не менее 12 345,6 очень длинное значение карточки"},
                 {"detail", ""}},
                {240, 150});
    QQuickItem* value = plain.find(QStringLiteral("cardValue"));
    EXPECT_EQ(value->property("maximumLineCount").toInt(), 2);
    EXPECT_EQ(value->property("minimumPixelSize").toInt(), 19); // 0.75 of 25, rounded up
    {
        // Without a tone the value takes its colour from the scheme, read here in dark.
        const SchemeScope dark(true);
        EXPECT_EQ(value->property("color").value<QColor>(), QColor(0xF3, 0xF7, 0xFC));
    }
    plain.saveScreenshots("card-long");
}

TEST(WorkspaceTextScene, HeadingNoteFieldAndPicker) {
    Scene heading(QStringLiteral("WorkspaceHeading.qml"),
                  {{"title", "Очистка"}, {"subtitle", "Кэши, журналы и файлы разработки"}}, {400, 80});
    heading.saveScreenshots("heading");
    Scene note(QStringLiteral("WorkspaceNote.qml"),
               {{"text", "Объекты проверяются повторно перед удалением."}}, {400, 80});
    // Lives to the end of the test, so the colours of both the note and the command zone are read
    // within it.
    const SchemeScope light(false);
    // The outline item exists but is fully transparent in the light scheme.
    EXPECT_EQ(note.find(QStringLiteral("noteOutline"))->property("color").value<QColor>().alpha(), 0);
    note.saveScreenshots("note");
    // The text contains markup characters, so the screenshot shows how the field draws them; only
    // the height is asserted.
    Scene field(QStringLiteral("WorkspaceTextField.qml"), {{"text", "<b>файл</b>"}}, {300, 40});
    EXPECT_EQ(field.root()->implicitHeight(), 32);
    field.saveScreenshots("text-field");
    Scene picker(QStringLiteral("WorkspacePicker.qml"), {{"model", QStringList{"По имени", "По размеру"}}},
                 {200, 40});
    EXPECT_EQ(picker.root()->implicitHeight(), 32);
    picker.saveScreenshots("picker");
    Scene zone(QStringLiteral("WorkspaceCommandZone.qml"), {}, {300, 60});
    EXPECT_EQ(zone.root()->property("labelColor").value<QColor>(), QColor(0xF4, 0xF8, 0xFF));
    zone.saveScreenshots("command-zone");
    Scene backdrop(QStringLiteral("WorkspaceBackdrop.qml"), {}, {300, 200});
    // A disabled item takes no mouse or key input, so the backdrop cannot catch clicks meant for
    // the content over it.
    EXPECT_FALSE(backdrop.root()->isEnabled());
    backdrop.saveScreenshots("backdrop");
}

// The rows are delegates made when the menu opens: each shows its title and
// choosing one makes it the current choice.
TEST(WorkspacePickerScene, OpensItsRowsAndTakesTheChosenOne) {
    Scene picker(QStringLiteral("WorkspacePicker.qml"), {{"model", QStringList{"По имени", "По размеру"}}},
                 {240, 160});
    picker.click(picker.root());
    // The rows are numbered from 0, so pickerRow1 is the second entry. It is looked up after the
    // click because it does not exist before the menu opens.
    QQuickItem* row = picker.find(QStringLiteral("pickerRow1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("modelData").toString(), QStringLiteral("По размеру"));
    EXPECT_EQ(row->width(), picker.root()->width());
    picker.saveScreenshots("picker-open");
    picker.click(row);
    // Both the index and the text must follow the choice, as the closed picker shows the text.
    EXPECT_EQ(picker.root()->property("currentIndex").toInt(), 1);
    EXPECT_EQ(picker.root()->property("displayText").toString(), QStringLiteral("По размеру"));
}

} // namespace
} // namespace sorvel::test
