/*
 * Maps an FLTK key code to a View key press. Lowercase letters become Letter only with Control
 * held, and F1 to F12 become F with their number. A fixed set of editing and navigation keys maps
 * one to one, and every other code stays None.
 */
#include "view/platform/fltk/keys.h"

#include <FL/Enumerations.H>

namespace vanto::view::fltk {

using platform::Key;
using platform::KeyPress;

KeyPress map_key(int key, bool control) {
    KeyPress k{Key::None, 0, {}, 0, 0};
    if (key >= 'a' && key <= 'z') {
        // With Control, 'a' gives n 1 and 'z' gives n 26. Without it the letter is left as None,
        // so it is handled as text.
        if (control) k.key = Key::Letter, k.n = key - 'a' + 1;
        return k;
    }
    if (key >= FL_F + 1 && key <= FL_F + 12) {
        // F5 gives key F with n 5, since FL_F + 5 minus FL_F is 5.
        k.key = Key::F, k.n = key - FL_F;
        return k;
    }
    switch (key) {
    case FL_BackSpace: k.key = Key::Backspace; break;
    case FL_Tab: k.key = Key::Tab; break;
    case FL_Enter:
    case FL_KP_Enter: k.key = Key::Enter; break;
    case FL_Escape: k.key = Key::Escape; break;
    case FL_Page_Up: k.key = Key::PageUp; break;
    case FL_Page_Down: k.key = Key::PageDown; break;
    case FL_End: k.key = Key::End; break;
    case FL_Home: k.key = Key::Home; break;
    case FL_Left: k.key = Key::Left; break;
    case FL_Up: k.key = Key::Up; break;
    case FL_Right: k.key = Key::Right; break;
    case FL_Down: k.key = Key::Down; break;
    case FL_Insert: k.key = Key::Insert; break;
    case FL_Delete: k.key = Key::Delete; break;
    default: break;
    }
    return k;
}

}  // namespace vanto::view::fltk
