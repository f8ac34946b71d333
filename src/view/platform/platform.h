// The boundary between View's logic and a window system. Everything above it (registry,
// classification, event objects, feel dispatch, loops, requesters) is written against these two
// interfaces; a window system implements `Platform` and calls back into `Sink`.
//
// Only plain data, string views and virtual calls cross it: the window system may live in a
// module of its own, loaded with dlopen, built against its own copy of the C++ runtime. Neither
// side lets an exception cross (Sink methods catch everything; Platform methods raise nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "graphics/surface.h"

namespace vanto::view::platform {

using graphics::FontSpec;
using graphics::Rgb;
using graphics::Surface;

// Bumped whenever a virtual is added, removed or reordered, or a shared struct changes.
inline constexpr int kPlatformAbi = 3;

struct Point {
    int x, y;
};
struct Size {
    int w, h;
};
struct Rect {
    int x, y, w, h;
};

using WindowId = uint32_t;  // 0: none
using ChildId = uint32_t;   // 0: none

enum class ChildKind : uint8_t { Canvas, Button, Field, Area, Check, Radio };

struct Mods {
    bool shift, control, alt;
};

enum class Key : uint8_t {
    None, Letter, F, Backspace, Tab, Enter, Escape, PageUp, PageDown, End, Home, Left, Up, Right, Down, Insert, Delete
};
// n: the letter 1..26 (for Letter, only ever reported with Control) or the function key 1..12.
struct KeyPress {
    Key key;
    int n;
    Mods mods;
    int x, y;  // pointer in the window's client area
};

enum class Mouse : uint8_t { Move, Down, Up, Leave };

// The open and save dialogs: what to show, and where the chosen paths go.
struct FileFilter {
    std::string_view name, pattern;
};
struct FileRequest {
    std::string_view title;
    std::string_view directory;  // empty: the dialog's own choice
    std::string_view file;       // initial name, empty for none
    const FileFilter* filters;
    size_t filter_count;
    bool only, save;
};
class FileChoice {
public:
    virtual void add(std::string_view full_path) = 0;

protected:
    ~FileChoice() = default;
};

// Implemented by View's logic. Never throws.
class Sink {
public:
    virtual bool key(WindowId, const KeyPress&) = 0;  // true: the key is consumed
    virtual void close(WindowId) = 0;
    virtual void size(WindowId, int w, int h) = 0;
    virtual void timer(WindowId) = 0;
    virtual void click(ChildId) = 0;
    virtual void focus(ChildId) = 0;
    virtual void mouse(ChildId, Mouse, int wx, int wy, Mods) = 0;
    virtual void paint_background(WindowId, Surface&, int top, int w, int h, int client_h) = 0;
    virtual void paint_canvas(ChildId, Surface&, int w, int h) = 0;
    virtual void paint_button(ChildId, Surface&, int w, int h, bool pressed, bool disabled) = 0;

protected:
    ~Sink() = default;
};

// Implemented by a window system. Methods never throw; `open` reports failure as text.
class Platform {
public:
    virtual ~Platform() = default;
    // Connects to the window system; false with a reason (a static or owned text) when it cannot.
    virtual bool open(const char** reason) = 0;
    virtual Size screen_size() = 0;
    virtual WindowId create_window(Point pos, Size client, std::string_view title) = 0;  // shown, raised
    virtual void destroy_window(WindowId) = 0;
    virtual void set_title(WindowId, std::string_view) = 0;
    virtual Size client_size(WindowId) = 0;
    virtual void set_client_size(WindowId, Size) = 0;
    virtual void activate(WindowId) = 0;
    virtual void invalidate(WindowId) = 0;
    virtual void set_timer(WindowId, int ms) = 0;  // 0 stops it; setting again restarts the period
    virtual ChildId create_child(WindowId, ChildKind, Rect, std::string_view text, const FontSpec&, bool checked) = 0;
    virtual void destroy_children(WindowId) = 0;
    virtual void move_child(ChildId, Rect) = 0;
    virtual void invalidate_child(ChildId) = 0;
    virtual void set_text(ChildId, std::string_view) = 0;
    virtual size_t text(ChildId, char* out, size_t max) = 0;
    virtual bool checked(ChildId) = 0;
    virtual void focus_child(ChildId) = 0;
    virtual void track_leave(ChildId) = 0;  // one Leave notice per call
    virtual void pump(bool key_filter) = 0;   // pending events, never blocks
    // Waits for events up to `seconds` (below 0: no limit) and handles them. False: nothing
    // will ever come (the recording platform's input is used up).
    virtual bool wait_events(double seconds, bool key_filter) = 0;
    virtual double clock() = 0;  // seconds, for timed waits (the recording platform's is virtual)
    virtual Mods modifiers() = 0;
    virtual Point cursor(WindowId) = 0;
    virtual void message_box(std::string_view text) = 0;
    virtual bool file_dialog(const FileRequest&, FileChoice&) = 0;  // false: cancelled
    virtual bool capture(WindowId, Rect, uint8_t* rgb) = 0;          // screen pixels, 3 bytes each
};

}  // namespace vanto::view::platform

// The one symbol a platform module exports.
extern "C" {
using VantoViewPlatformCreate = vanto::view::platform::Platform* (*)(int abi, vanto::view::platform::Sink*);
}
