/*
 * Pins down the look of the window: theme colours, surfaces, buttons, the appearance setting, and
 * the titles of sections and tabs. A Theme carries only the light or dark choice; surfaceLook and
 * buttonLook combine it with a kind and state and return plain values, so no window is needed. The
 * exact colours are repeated here, so a change of palette has to be made in both places.
 */
#include <gtest/gtest.h>

#include <app/presentation/common/Theme.hpp>
#include <app/presentation/window/AppearanceMode.hpp>
#include <app/presentation/window/WorkspaceStyle.hpp>
#include <app/presentation/workspace/WorkspaceSection.hpp>

namespace sorvel {
namespace {

using Kind = WorkspaceSurfaceKind;

// The first colour of a pair is for the light theme, the second for the dark one.
TEST(Theme, PicksThePairMemberMasksHighBitsAndBuildsGradients) {
    const Theme light{false};
    const Theme dark{true};
    // The number is split into bytes: 0x17 is 23, 0x2C is 44 and 0x4A is 74.
    EXPECT_EQ(light.color(0x172C4A, 0xF3F7FC), (Rgb{23, 44, 74}));
    EXPECT_EQ(dark.color(0x172C4A, 0xF3F7FC), (Rgb{243, 247, 252}));
    // Only the low 24 bits count, so the FF byte on top is dropped.
    EXPECT_EQ(light.color(0xFF172C4A, 0), light.color(0x172C4A, 0));

    // Flat surfaces still have a gradient, with two stops of one colour, so they can be painted
    // the same way as the others.
    for (const Kind flat : {Kind::well, Kind::sheet}) {
        for (const Theme& theme : {light, dark}) {
            const auto gradient = theme.surfaceGradient(flat);
            // The stops are indexed next, so a wrong count has to end the test here.
            ASSERT_EQ(gradient.stops.size(), 2U);
            EXPECT_EQ(gradient.stops[0].color, gradient.stops[1].color);
        }
    }
    const auto card = dark.surfaceGradient(Kind::card);
    ASSERT_EQ(card.stops.size(), 3U);
    // Positions run from 0 to 1. The card is the kind with a middle stop, at 0.68; the kinds in
    // the loop below have two stops.
    EXPECT_EQ(card.stops[0], (GradientStop{0, Rgb::fromValue(0x314457)}));
    EXPECT_EQ(card.stops[1], (GradientStop{0.68, Rgb::fromValue(0x26374B)}));
    EXPECT_EQ(card.stops[2], (GradientStop{1, Rgb::fromValue(0x233347)}));
    for (const Kind kind : {Kind::rail, Kind::chrome, Kind::control, Kind::selected, Kind::command}) {
        EXPECT_EQ(light.surfaceGradient(kind).stops.size(), 2U);
    }
    EXPECT_EQ(light.surfaceGradient(Kind::control).direction, LinearGradient::Direction::topToBottom);
    EXPECT_EQ(light.surfaceGradient(Kind::rail).direction,
              LinearGradient::Direction::topLeadingToBottomTrailing);
}

TEST(WorkspaceStyle, SurfacesFollowContrastAndKind) {
    const Theme light{false};
    const Theme dark{true};
    // A well has neither a highlight nor a visible shadow. The missing highlight is an empty
    // optional, not an opacity of 0.
    const SurfaceLook well = surfaceLook(light, Kind::well);
    EXPECT_EQ(well.highlightOpacity, std::nullopt);
    EXPECT_EQ(well.shadow.opacity, 0);
    EXPECT_EQ(surfaceLook(light, Kind::card).shadow, (PaintedColor{Rgb::fromValue(0x1B3E71), 0.08}));
    EXPECT_EQ(surfaceLook(dark, Kind::control).shadow, (PaintedColor{Rgb::fromValue(0x00040D), 0.12}));
    EXPECT_EQ(surfaceLook(dark, Kind::chrome).edge, (PaintedColor{Rgb::fromValue(0x7094B7), 0.45}));
    EXPECT_EQ(surfaceLook(light, Kind::rail).edge, (PaintedColor{Rgb::fromValue(0xFFFFFF), 0.8}));
    EXPECT_EQ(surfaceLook(dark, Kind::card).highlightOpacity, 0.1);
    for (const Kind kind : {Kind::rail, Kind::chrome, Kind::card, Kind::well, Kind::control, Kind::selected,
                            Kind::command, Kind::sheet}) {
        // With both flags on, each kind gets a 2 px edge and no animation. The edge takes one
        // common colour, except on the command surface, which has its own.
        const SurfaceLook look = surfaceLook(dark, kind, {true, true});
        EXPECT_EQ(look.edgeWidth, 2);
        EXPECT_FALSE(look.animated);
        EXPECT_EQ(look.edge.color,
                  kind == Kind::command ? Rgb::fromValue(0x5E86BF) : Rgb::fromValue(0xBDCBDD));
        // Without the flags the edge is 1 px.
        EXPECT_EQ(surfaceLook(dark, kind).edgeWidth, 1);
    }
}

// After the kind come three flags: whether the button lies on the command surface, whether it is
// enabled and whether it is pressed.
TEST(WorkspaceStyle, ButtonsByKindStateAndContrast) {
    const Theme light{false};
    const ButtonLook normal = buttonLook(light, WorkspaceButtonKind::normal, false, true, false);
    EXPECT_EQ(normal.fontSize, 12);
    EXPECT_EQ(normal.minimumHeight, 32);
    EXPECT_EQ(normal.cornerRadius, 10);
    EXPECT_EQ(normal.label.color, Rgb::fromValue(0x172C4A));
    // An ordinary button is filled like the control surface, so the two change together.
    EXPECT_EQ(normal.fill, light.surfaceGradient(Kind::control));
    const ButtonLook primary = buttonLook(light, WorkspaceButtonKind::primary, false, true, false);
    EXPECT_EQ(primary.fontSize, 13);
    EXPECT_EQ(primary.minimumHeight, 36);
    EXPECT_EQ(primary.cornerRadius, 11);
    EXPECT_EQ(primary.label.color, Rgb::fromValue(0xFFFFFF));
    EXPECT_EQ(primary.fill.stops.size(), 3U);
    // On the command surface a normal button gets a light label even in the light theme, a fill at
    // a quarter of its opacity, and the edge colour of that surface.
    const ButtonLook onCommand = buttonLook(light, WorkspaceButtonKind::normal, true, true, false);
    EXPECT_EQ(onCommand.label.color, Rgb::fromValue(0xF4F8FF));
    EXPECT_EQ(onCommand.fillOpacity, 0.25);
    EXPECT_EQ(onCommand.edge.color, Rgb::fromValue(0x5E86BF));
    const ButtonLook destructive =
        buttonLook(Theme{true}, WorkspaceButtonKind::destructive, false, true, false);
    EXPECT_EQ(destructive.edge.color, Rgb::fromValue(0xB93833));
    // Compares only the red parts: the fill gets darker from its first stop to the second.
    EXPECT_GT(destructive.fill.stops[0].color.red, destructive.fill.stops[1].color.red);

    // A disabled button is faded as a whole, and its fill stays that of the enabled one.
    const ButtonLook disabled = buttonLook(light, WorkspaceButtonKind::primary, false, false, false);
    EXPECT_EQ(disabled.opacity, 0.45);
    EXPECT_EQ(disabled.fill, primary.fill);
    const ButtonLook pressed = buttonLook(light, WorkspaceButtonKind::primary, false, true, true);
    // Pressing takes 13 from each channel: 67, 130 and 228 become 54, 117 and 215.
    EXPECT_EQ(pressed.fill.stops[0].color, (Rgb{0x43 - 13, 0x82 - 13, 0xE4 - 13}));
    // The result stops at zero: 5 - 13 gives 0 and does not wrap, while 255 becomes 242.
    EXPECT_EQ(pressedColor(Rgb{5, 255, 128}), (Rgb{0, 242, 115}));
    // The first look flag alone is enough for the wider edge.
    EXPECT_EQ(buttonLook(light, WorkspaceButtonKind::normal, false, true, false, {true, false}).edgeWidth, 2);
}

// The stored text has to match exactly. A missing, empty or unknown value means the system mode,
// and so does Dark with a capital letter.
TEST(AppearanceMode, StoredValuesTitlesAndScheme) {
    struct Case {
        std::optional<std::string_view> stored;
        AppearanceMode expected;
    };
    const Case cases[] = {
        {std::nullopt, AppearanceMode::system}, {"system", AppearanceMode::system},
        {"light", AppearanceMode::light},       {"dark", AppearanceMode::dark},
        {"Dark", AppearanceMode::system},       {"night", AppearanceMode::system},
        {"", AppearanceMode::system},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storedAppearanceMode(c.stored), c.expected) << (c.stored ? *c.stored : "none");
    }
    EXPECT_EQ(shortTitle(AppearanceMode::system), "Авто");
    EXPECT_EQ(title(AppearanceMode::system), "Как в системе");
    EXPECT_EQ(shortTitle(AppearanceMode::dark), "Тёмная");
    EXPECT_EQ(optionsDescription(AppearanceMode::system), "Меняется вместе с системой");
    EXPECT_EQ(optionsDescription(AppearanceMode::light), "Выбранная тема включена постоянно");
    // The second argument is the scheme of the system, and it matters in system mode only: light
    // stays light under a dark system, and dark stays dark under a light one.
    EXPECT_TRUE(schemeIsDark(AppearanceMode::system, true));
    EXPECT_FALSE(schemeIsDark(AppearanceMode::light, true));
    EXPECT_TRUE(schemeIsDark(AppearanceMode::dark, false));
}

TEST(WorkspaceSection, RailAndTabs) {
    const auto rail = railEntries();
    ASSERT_EQ(rail.size(), 7U);
    EXPECT_EQ(rail.back().section, WorkspaceSection::history);
    const RailEntry& maintenance = railEntry(WorkspaceSection::maintenance);
    // The rail text holds a soft hyphen, which marks where the word may be broken and is otherwise
    // not shown. The accessibility label leaves it out.
    EXPECT_EQ(maintenance.text, "Обслужи\u00ADвание");
    EXPECT_EQ(maintenance.accessibilityLabel, "Обслуживание");
    // Overview and history have no tabs, which is an empty list and not an error.
    EXPECT_TRUE(tabTitles(WorkspaceSection::overview).empty());
    EXPECT_TRUE(tabTitles(WorkspaceSection::history).empty());
    const auto system = tabTitles(WorkspaceSection::system);
    // The copy into a vector allows one comparison of both titles and order.
    EXPECT_EQ(std::vector<std::string_view>(system.begin(), system.end()),
              (std::vector<std::string_view>{"Состояние", "Автозапуск", "Расширения"}));
    EXPECT_EQ(title(CleanTab::installers), "Установщики");
    EXPECT_EQ(title(ApplicationsTab::leftovers), "Остатки");
}

} // namespace
} // namespace sorvel
