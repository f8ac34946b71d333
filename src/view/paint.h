// Painting faces on screen: a window's background, a canvas child's face and an owner-drawn
// button, through the platform's `Surface`. Painting never runs script code (draw effects run
// the draw dialect, which evaluates no words but its own).
#pragma once

#include "core/value.h"
#include "graphics/surface.h"

namespace vanto::view {

// The window face's background from row `top` of its client area (of height `client_h`),
// `w` x `h` pixels: a gradient of its effect, else its colour, else 224.224.224.
void paint_window_background(const Value& window, graphics::Surface& s, int top, int w, int h, int client_h);

// A canvas child (kind 0, 6, 7), over the background already painted.
void paint_canvas(const Value& face, int kind, const graphics::FontSpec& font, graphics::Surface& s, int w, int h);

// An owner-drawn button.
void paint_button(const Value& face, const graphics::FontSpec& font, graphics::Surface& s, int w, int h, bool pressed,
                  bool disabled);

// The button colours: face, text, edge, light and dark.
struct ButtonColours {
    graphics::Rgb face, text, edge, light, dark;
};
ButtonColours button_colours(const Value& face, bool pressed, bool disabled);

}  // namespace vanto::view
