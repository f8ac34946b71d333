// The FLTK key codes the window system reports, mapped to View keys without a display.
#include <gtest/gtest.h>

#include <initializer_list>

#include <FL/Enumerations.H>

#include "view/platform/fltk/keys.h"

namespace {

using vanto::view::fltk::map_key;
using vanto::view::platform::Key;

TEST(ViewKeys, TableRows) {
    struct Row {
        int code;
        bool control;
        Key key;
        int n;
    };
    const Row rows[] = {
        {'a', true, Key::Letter, 1},      {'q', true, Key::Letter, 17},    {'z', true, Key::Letter, 26},
        {FL_F + 1, false, Key::F, 1},     {FL_F + 12, true, Key::F, 12},   {FL_BackSpace, false, Key::Backspace, 0},
        {FL_Tab, false, Key::Tab, 0},     {FL_Enter, false, Key::Enter, 0}, {FL_KP_Enter, true, Key::Enter, 0},
        {FL_Escape, false, Key::Escape, 0}, {FL_Page_Up, false, Key::PageUp, 0}, {FL_Page_Down, false, Key::PageDown, 0},
        {FL_End, false, Key::End, 0},     {FL_Home, true, Key::Home, 0},   {FL_Left, false, Key::Left, 0},
        {FL_Up, false, Key::Up, 0},       {FL_Right, false, Key::Right, 0}, {FL_Down, false, Key::Down, 0},
        {FL_Insert, false, Key::Insert, 0}, {FL_Delete, false, Key::Delete, 0},
    };
    for (const Row& r : rows) {
        auto k = map_key(r.code, r.control);
        EXPECT_EQ(k.key, r.key) << "code " << r.code;
        EXPECT_EQ(k.n, r.n) << "code " << r.code;
    }
}

// Without Control a letter is text for the focused control, as are digits, space, punctuation,
// modifier keys, keypad digits and F13 and above.
TEST(ViewKeys, NoEvent) {
    for (int code : std::initializer_list<int>{'a', 'x', '1', ' ', '.', FL_Shift_L, FL_Control_R, FL_Alt_L, FL_KP + '5', FL_F + 13, FL_Print})
        EXPECT_EQ(map_key(code, false).key, Key::None) << "code " << code;
    for (int code : std::initializer_list<int>{'5', ' ', FL_Shift_L}) EXPECT_EQ(map_key(code, true).key, Key::None) << "code " << code;
}

}  // namespace
