// View's records and process-wide state, shared by the files of src/view.
#pragma once

#include <exception>
#include <list>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/symbol.h"
#include "core/value.h"
#include "view/platform/recording.h"

namespace vanto::view {

struct ChildEntry {
    int kind = 0;  // 0 canvas, 1 button, 2 field, 3 area, 4 check, 5 radio, 6 slider, 7 progress
    Value face;
    platform::ChildId id = 0;
    // Faces of a panel's pane come after the panel: `parent` is the panel's index in the window's
    // list (-1 for a face of the window's own pane). `box` is where the whole face lies in the
    // window; `shown` is the part of it inside every panel above it (the native child's area).
    int parent = -1;
    platform::Rect box{0, 0, 0, 0}, shown{0, 0, 0, 0};
    std::string font_name;
    int font_px = 12;
    bool bold = false, italic = false, underline = false;
    platform::FontSpec font() const { return {font_name, font_px, bold, italic, underline}; }
};

struct WindowRecord {
    Value face;
    platform::WindowId window = 0;
    std::vector<ChildEntry, GcAllocator<ChildEntry>> children;
    bool resizing = false;
};

struct State {
    // Newest first; records are never removed, so pointers to them stay valid. The list's
    // nodes come from the collector and hold faces; the State itself is a static, a root.
    std::list<WindowRecord, GcAllocator<WindowRecord>> windows;
    platform::Platform* platform = nullptr;
    platform::Recording* recording = nullptr;
    bool loop_running = false;
    platform::ChildId armed = 0;  // the canvas last armed for a leave notice
    int alerts = 0;
    int callback_depth = 0;
    // A throw, quit, halt or C++ exception met inside a platform callback, re-raised once the
    // platform has returned.
    std::exception_ptr parked;
};
State& state();

struct Names {
    Symbol *offset, *size, *text, *style, *pane, *parent_face, *font, *color, *edge, *effect, *feel, *data, *state, *rate,
        *options, *action, *keycode, *name, *detect, *engage, *pop_detect, *gradient, *view, *screen_face, *focal_face, *edit,
        *ctx_text, *resize, *bold, *italic, *underline;
};
const Names& names();

Value fld(const Value& obj, Symbol* name);
bool truthy(const Value& v);
bool same_object(const Value& a, const Value& b);
std::string face_text(const Value& face);
Value screen_face();
Value* system_view();
bool any_window();

// The loops and show, for the natives.
void show_value(const Value& v, int depth);
void show_screen();
void main_loop();
void modal_wait(const Value& target);
Value modal_target();
void timed_wait(double seconds);
// Flushes what scripts printed, then waits for window events (seconds < 0: until one comes).
bool wait_for_input(platform::Platform& p, double seconds, bool key_filter);
void destroy_window(WindowRecord& r);
bool debug_on();
// Moves the input a test queued in system/view/recorder/input to the recording platform.
void feed_recorder();
bool in_screen_pane(const Value& face);
platform::Sink& the_sink();
WindowRecord* record_of_face(const Value& face);

}  // namespace vanto::view
