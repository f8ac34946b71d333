// FLTK key codes to View keys: a pure function, testable without a display.
#pragma once

#include "view/platform/platform.h"

namespace vanto::view::fltk {

// `key` is Fl::event_key(); Letter is reported only with Control (without it a letter is text).
platform::KeyPress map_key(int key, bool control);

}  // namespace vanto::view::fltk
