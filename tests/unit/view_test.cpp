/*
 * Tests the view's small helpers one table at a time: the frame colour for a background, keyboard
 * and wheel shortcuts, zoom steps, the view settings text, spelling languages from locale names
 * and activation tokens. Each test feeds inputs to one function and compares its answer; nothing
 * is shared between the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/activation.h"
#include "shell/frame_colour.h"
#include "shell/spelling_languages.h"
#include "shell/view_keys.h"
#include "shell/view_settings.h"

namespace quorvel {
namespace {

// Every background is opaque, so only the three colour channels vary; mid grey 0x80 already counts
// as light.
TEST(FrameColour, DarkBackgroundsGetTheDarkFrame) {
    const struct {
        Rgba background;
        bool dark;
    } cases[] = {
        {{0x0f, 0x17, 0x14, 0xff}, true},   // the start page's and the window's background
        {{0, 0, 0, 0xff}, true},
        {{0x3e, 0xcf, 0x8e, 0xff}, false},  // the light green of the dark scheme's button
        {{0x0d, 0x7d, 0x58, 0xff}, true},   // the darker green: white text reads better on it
        {{0x80, 0x80, 0x80, 0xff}, false},
        {{0xff, 0xff, 0xff, 0xff}, false},
        {{0x00, 0x00, 0xff, 0xff}, true},   // pure blue is dark to the eye
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wants_dark_frame(c.background), c.dark)
            << int(c.background.red) << "," << int(c.background.green) << "," << int(c.background.blue);
    }
}

// The flags after the key are control, shift and alt, as the failure message names them. Letters,
// digits and signs act only with Control, while F5 and F11 also act without it; anything with Alt,
// Control with F11, and Control+Shift+P are left to the page.
TEST(ViewKeys, TableOfPresses) {
    using A = ViewAction;
    const struct {
        KeyPress press;
        std::optional<ViewAction> action;
    } cases[] = {
        {{Key::f5}, A::reload},
        {{Key::r, true}, A::reload},
        {{Key::f5, false, true}, A::reload_bypassing_cache},
        {{Key::f5, true}, A::reload_bypassing_cache},
        {{Key::r, true, true}, A::reload_bypassing_cache},
        {{Key::plus, true, true}, A::zoom_in},  // '+' is Shift+'=' on many layouts
        {{Key::plus, true}, A::zoom_in},        // the keypad's
        {{Key::equals, true}, A::zoom_in},
        {{Key::minus, true}, A::zoom_out},
        {{Key::zero, true}, A::zoom_reset},
        {{Key::f11}, A::toggle_fullscreen},
        {{Key::p, true}, A::print},
        {{Key::q, true}, A::quit},
        // Left to the page:
        {{Key::r}, std::nullopt},
        {{Key::p, true, true}, std::nullopt},
        {{Key::q}, std::nullopt},
        {{Key::zero}, std::nullopt},
        {{Key::f11, true}, std::nullopt},
        {{Key::f5, false, false, true}, std::nullopt},
        {{Key::r, true, false, true}, std::nullopt},
        {{Key::other, true}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(view_action(c.press), c.action) << static_cast<int>(c.press.key) << " ctrl " << c.press.control
                                                  << " shift " << c.press.shift << " alt " << c.press.alt;
    }
    // The wheel has its own mapping: up zooms in, down zooms out.
    EXPECT_EQ(wheel_zoom(WheelTurn::up), A::zoom_in);
    EXPECT_EQ(wheel_zoom(WheelTurn::down), A::zoom_out);
}

TEST(Zoom, StepsThroughTheLevelsAndStopsAtTheEnds) {
    EXPECT_DOUBLE_EQ(next_zoom(1.0, ZoomChange::in), 1.1);
    EXPECT_DOUBLE_EQ(next_zoom(1.0, ZoomChange::out), 0.9);
    EXPECT_DOUBLE_EQ(next_zoom(1.2, ZoomChange::in), 1.25);  // from between two levels
    EXPECT_DOUBLE_EQ(next_zoom(1.2, ZoomChange::out), 1.1);
    EXPECT_DOUBLE_EQ(next_zoom(1.2499999, ZoomChange::in), 1.5);  // a level read back from a file
    EXPECT_DOUBLE_EQ(next_zoom(3.0, ZoomChange::in), 3.0);
    EXPECT_DOUBLE_EQ(next_zoom(0.5, ZoomChange::out), 0.5);
    EXPECT_DOUBLE_EQ(next_zoom(2.5, ZoomChange::reset), 1.0);
    double zoom = 1.0;
    // Thirty steps from 1.0 are more than the levels above it, and the result stops at 3.0 instead
    // of passing it.
    for (int i = 0; i < 30; ++i) zoom = next_zoom(zoom, ZoomChange::in);
    EXPECT_DOUBLE_EQ(zoom, 3.0);
}

// Only a JSON object whose zoom is a finite number in the accepted range is kept; unparsable text,
// another type, a quoted number, null, 0.1, 30, -1, an overflowing 1e999 or stray leading bytes
// all give the defaults.
TEST(ViewSettings, ReadsWhatItWroteAndDefaultsEverythingElse) {
    EXPECT_EQ(read_view_settings(write_view_settings({.zoom = 1.75})), ViewSettings{1.75});
    EXPECT_EQ(read_view_settings(write_view_settings({})), ViewSettings{});
    const char* defaulted[] = {
        "",
        "{",
        "null",
        "[1.5]",
        "\"zoom\"",
        "{\"zoom\": \"1.5\"}",
        "{\"zoom\": null}",
        "{\"zoom\": 0.1}",
        "{\"zoom\": 30}",
        "{\"zoom\": -1}",
        "{\"zoom\": 1e999}",
        "{\"other\": 2}",
        "\xff\xfe{}",
    };
    for (const char* text : defaulted) EXPECT_EQ(read_view_settings(text), ViewSettings{}) << text;
    // Keys other than zoom are ignored, and an integer zoom reads as a double.
    EXPECT_EQ(read_view_settings(R"({"zoom": 2, "later": [1]})"), ViewSettings{2.0});
    // The writer indents by two spaces and ends with a newline.
    EXPECT_EQ(write_view_settings({.zoom = 1.25}), "{\n  \"zoom\": 1.25\n}\n");
}

// Encoding and @ suffixes are dropped, duplicates, C and POSIX are left out, and a bare language
// is dropped when its country form came earlier, as de, fr and en are, but kept when it comes
// first, as pt is. Empty names and names with a slash or space give nothing.
TEST(Spelling, LanguagesFromTheLocaleNames) {
    using V = std::vector<std::string>;
    EXPECT_EQ(spelling_languages(V{"de_CH.UTF-8", "de_CH", "de.UTF-8", "de", "C.UTF-8", "C"}), V{"de_CH"});
    EXPECT_EQ(spelling_languages(V{"fr_FR@euro", "fr_FR", "fr", "en_GB", "en"}), (V{"fr_FR", "en_GB"}));
    EXPECT_EQ(spelling_languages(V{"pt", "pt_BR"}), (V{"pt", "pt_BR"}));  // the order the user gave
    EXPECT_EQ(spelling_languages(V{"C", "POSIX", "", "../x", "a b"}), V{});
}

TEST(Activation, TokensAndTheirTime) {
    // A token must be non-empty, at most k_activation_token_limit bytes, and free of newlines and
    // bytes above ASCII.
    EXPECT_TRUE(is_activation_token("openbox-1234-host-xterm-0_TIME5678"));
    EXPECT_TRUE(is_activation_token(std::string(k_activation_token_limit, 'a')));
    EXPECT_FALSE(is_activation_token(""));
    EXPECT_FALSE(is_activation_token(std::string(k_activation_token_limit + 1, 'a')));
    EXPECT_FALSE(is_activation_token("a\nb"));
    EXPECT_FALSE(is_activation_token("caf\xc3\xa9"));

    // The time is the number after the last _TIME; one that is missing, empty, followed by a
    // letter, signed or too large gives 0.
    EXPECT_EQ(activation_time("openbox-1234_TIME5678"), 5678u);
    EXPECT_EQ(activation_time("a_TIME1_TIME99"), 99u);
    for (const char* none : {"wayland-token", "x_TIME", "x_TIME12a", "x_TIME-1", "x_TIME99999999999"}) {
        EXPECT_EQ(activation_time(none), 0u) << none;
    }
}

}  // namespace
}  // namespace quorvel
