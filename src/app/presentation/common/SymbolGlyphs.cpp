/*
 * Turns a symbol name into a code point of the icon font by searching a fixed table from its
 * start. The table is built at compile time and holds no state, so a lookup depends on nothing but
 * the name.
 */
#include <algorithm>
#include <array>
#include <utility>

#include <app/presentation/common/SymbolGlyphs.hpp>

namespace sorvel {
namespace {

// The size is written out and must follow the rows. With too many rows the array does not compile;
// with too few the rest are filled with an empty name and code point 0, which a lookup of an empty
// name would then find. Keep names unique, since only the first match is returned; code points may
// repeat, as "app" and "app.fill" share 0xE069. The names are also written as plain strings
// elsewhere, such as "stop.circle" in the outcome of a cleanup, so renaming a row here breaks
// those uses without a compile error.
constexpr std::array<std::pair<std::string_view, char32_t>, 47> glyphs{{
    {"square.grid.2x2", 0xE9B0},          // grid_view
    {"app.badge", 0xE5C3},                // apps
    {"sparkles", 0xE65F},                 // auto_awesome
    {"internaldrive", 0xE1DB},            // storage
    {"waveform.path.ecg", 0xEAA2},        // monitor_heart
    {"wrench.and.screwdriver", 0xF10B},   // handyman
    {"clock.arrow.circlepath", 0xE889},   // history
    {"arrow.clockwise", 0xE5D5},          // refresh
    {"slider.horizontal.3", 0xE429},      // tune
    {"info.circle", 0xE88F},              // info_outline
    {"xmark", 0xE5CD},                    // close
    {"circle.lefthalf.filled", 0xEB37},   // contrast
    {"chevron.down", 0xE5CF},             // expand_more
    {"chevron.up", 0xE5CE},               // expand_less
    {"app.fill", 0xE069},                 // web_asset
    {"shippingbox", 0xE1A1},              // inventory_2
    {"arrow.up", 0xE5D8},                 // arrow_upward
    {"arrow.down", 0xE5DB},               // arrow_downward
    {"lock.fill", 0xE897},                // lock
    {"square", 0xE835},                   // check_box_outline_blank
    {"checkmark.square.fill", 0xE834},    // check_box
    {"minus.square.fill", 0xE909},        // indeterminate_check_box
    {"circle", 0xE836},                   // radio_button_unchecked
    {"largecircle.fill.circle", 0xE837},  // radio_button_checked
    {"arrow.up.forward.square", 0xE89E},  // open_in_new
    {"lock", 0xE899},                     // lock_outline
    {"folder", 0xE2C7},                   // folder
    {"checkmark.circle", 0xE92D},         // check_circle_outline
    {"exclamationmark.triangle", 0xF083}, // warning_amber
    {"stop.circle", 0xEF71},              // stop_circle
    {"doc.on.doc", 0xE173},               // file_copy
    {"trash", 0xE872},                    // delete
    {"macwindow", 0xE30C},                // desktop_windows
    {"doc.text", 0xE873},                 // description
    {"chevron.right", 0xE5CC},            // chevron_right
    {"doc", 0xE24D},                      // insert_drive_file
    {"house", 0xE88A},                    // home
    {"minus.circle", 0xE15D},             // remove_circle_outline
    {"arrow.down.circle", 0xE884},        // get_app
    {"pause.fill", 0xE034},               // pause
    {"play.fill", 0xE037},                // play_arrow
    {"cpu", 0xE322},                      // memory
    {"memorychip", 0xE30D},               // developer_board
    {"network", 0xEB2F},                  // lan
    {"app", 0xE069},                      // web_asset
    {"app.dashed", 0xE162},               // select_all
    {"magnifyingglass", 0xE8B6},          // search
}};

} // namespace

// The whole name must match, case included: "lock" and "lock.fill" are separate rows with
// different glyphs, and no shorter name is tried when a variant is absent.
std::optional<char32_t> symbolCodePoint(std::string_view name) {
    const auto found = std::ranges::find(glyphs, name, &std::pair<std::string_view, char32_t>::first);
    // The caller has to handle the empty result, as no substitute glyph is given.
    if (found == glyphs.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace sorvel
