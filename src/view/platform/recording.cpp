/*
 * Implements the recording platform behind make_recording. RecordingPlatform keeps maps of windows
 * and children keyed by one shared id counter, answers Platform calls from that state, and writes
 * a log line for most of them. Input comes from a queue that push fills: pump drains it,
 * wait_events takes one item, and deliver turns each item into the state changes and Sink calls a
 * window system would make. Time exists only as m_clock, which advance moves forward while firing
 * due timers in order. Painting hands the Sink a LogSurface, so every drawing call also becomes a
 * log line, indented by two spaces.
 */
#include "view/platform/recording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace vanto::view::platform {

namespace {

// Gives the word that create-child log lines use for each kind. The switch covers every
// enumerator, so "?" is returned only for a value outside the enum.
const char* kind_name(ChildKind k) {
    switch (k) {
    case ChildKind::Canvas: return "canvas";
    case ChildKind::Button: return "button";
    case ChildKind::Field: return "field";
    case ChildKind::Area: return "area";
    case ChildKind::Check: return "check";
    case ChildKind::Radio: return "radio";
    }
    return "?";
}

// Writes a colour as three decimal numbers joined by dots, e.g. {255, 128, 0} gives "255.128.0".
std::string rgb_text(Rgb c) { return std::to_string(c.r) + "." + std::to_string(c.g) + "." + std::to_string(c.b); }

// Quotes a text so that it fits on one log line. A newline becomes ^/ and a double quote becomes
// ^", so a"b followed by a newline and c is logged as "a^"b^/c".
std::string quoted(std::string_view t) {
    std::string s = "\"";
    for (char c : t) {
        if (c == '\n') s += "^/";
        else if (c == '"') s += "^\"";
        else s += c;
    }
    return s + "\"";
}

// Logs what a painter draws, in the painted area's own coordinates.
class LogSurface final : public Surface {
public:
    // Holds a reference to the platform's log function rather than a copy, so the lines go
    // wherever set_log last pointed. A surface must not outlive the platform that made it.
    explicit LogSurface(std::function<void(const std::string&)>& log) : m_log(log) {}
    void fill_rect(int x, int y, int w, int h, Rgb c) override { put("fill " + at(x, y) + " " + dim(w, h) + " " + rgb_text(c)); }
    void frame_rect(int x, int y, int w, int h, Rgb c) override { put("frame " + at(x, y) + " " + dim(w, h) + " " + rgb_text(c)); }
    void hline(int x, int y, int w, Rgb c) override { put("hline " + at(x, y) + " " + std::to_string(w) + " " + rgb_text(c)); }
    void vline(int x, int y, int h, Rgb c) override { put("vline " + at(x, y) + " " + std::to_string(h) + " " + rgb_text(c)); }
    void polygon(const graphics::SurfacePoint* p, int n, Rgb fill, Rgb outline) override {
        std::string s = "polygon";
        for (int i = 0; i < n; ++i) s += " " + at(p[i].x, p[i].y);
        put(s + " " + rgb_text(fill) + " " + rgb_text(outline));
    }
    void text(int x, int top, std::string_view t, const FontSpec& f, Rgb c) override {
        put("text " + at(x, top) + " " + quoted(t) + " " + font(f) + " " + rgb_text(c));
    }
    void text_centred(int x, int y, int w, int h, std::string_view t, const FontSpec& f, Rgb c) override {
        put("text-centred " + at(x, y) + " " + dim(w, h) + " " + quoted(t) + " " + font(f) + " " + rgb_text(c));
    }
    // Has no fonts to measure, so it returns a quarter more than the pixel size: a 12 px font
    // gives 15. Painters that lay out lines with this get the same numbers in every test.
    int line_height(const FontSpec& f) override { return f.px + f.px / 4; }
    void blit_rgba(int x, int y, int w, int h, const uint8_t* rgba) override {
        std::string s = "blit " + at(x, y) + " " + dim(w, h);
        // The first pixel tells a test what was blitted without listing them all.
        if (w > 0 && h > 0) s += " first " + std::to_string(rgba[0]) + "." + std::to_string(rgba[1]) + "." +
                                 std::to_string(rgba[2]) + "." + std::to_string(rgba[3]);
        put(s);
    }

private:
    static std::string at(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    static std::string dim(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }
    static std::string font(const FontSpec& f) {
        std::string s = quoted(f.name) + " " + std::to_string(f.px);
        if (f.bold) s += " bold";
        if (f.italic) s += " italic";
        if (f.underline) s += " underline";
        return s;
    }
    // Indents each drawing line by two spaces so it reads as part of the paint line logged before
    // it. Nothing is produced when no log is set.
    void put(const std::string& s) {
        if (m_log) m_log("  " + s);
    }
    std::function<void(const std::string&)>& m_log;
};

// A window as the recording keeps it. next_due is the virtual time of the next timer firing, and a
// timer_ms of 0 means no timer. A destroyed window stays in the map with open false, so its id is
// never reused or found again.
struct RecWindow {
    Point pos;
    Size size;
    std::string title;
    int timer_ms = 0;
    double next_due = 0;
    bool open = true;
};
// A child as the recording keeps it. text and checked are what the Sink reads back through text
// and checked. open becomes false when the child or its window is destroyed.
struct RecChild {
    WindowId window;
    ChildKind kind;
    Rect rect;
    std::string text;
    bool checked;
    bool open = true;
};

class RecordingPlatform final : public Recording {
public:
    // The sink is not owned. It receives every callback that deliver and advance make.
    explicit RecordingPlatform(Sink* sink) : m_sink(sink) {}

    void push(RecInput in) override { m_queue.push_back(std::move(in)); }
    // Answers are queued in order, and each file_dialog call takes one. With chosen false that
    // dialog reports a cancel whatever the paths are.
    void push_answer(bool chosen, std::vector<std::string> paths) override {
        m_answers.emplace_back(chosen, std::move(paths));
    }
    void set_log(std::function<void(const std::string&)> f) override { m_log = std::move(f); }

    // Always connects. No display is needed, and the reason pointer is never written.
    bool open(const char**) override { return true; }
    // A fixed desktop size, so that screen-dependent layout comes out the same on every run.
    Size screen_size() override { return {1280, 1024}; }
    WindowId create_window(Point pos, Size client, std::string_view title) override {
        WindowId id = next_id();
        m_windows[id] = RecWindow{pos, client, std::string(title)};
        log("create-window " + std::to_string(id) + " at " + pair(pos.x, pos.y) + " size " + pair(client.w, client.h) + " " +
            quoted(title));
        // The activation a real window system delivers later happens here at once.
        if (std::getenv("VX_VIEW_DEBUG")) std::fprintf(stderr, "[activate] hwnd=%u fg=%u act=%u\n", id, id, id);
        return id;
    }
    // Marks the window and all its children closed instead of erasing them, and logs only when the
    // window was still open. A second destroy of the same id does nothing.
    void destroy_window(WindowId w) override {
        if (RecWindow* r = window(w)) {
            r->open = false;
            for (auto& [id, c] : m_children)
                if (c.window == w) c.open = false;
            log("destroy-window " + std::to_string(w));
        }
    }
    // Logs only a real change, so showing a window again with the same title adds no line.
    void set_title(WindowId w, std::string_view t) override {
        if (RecWindow* r = window(w); r && r->title != t) {
            r->title = std::string(t);
            log("title " + std::to_string(w) + " " + quoted(t));
        }
    }
    // A destroyed or unknown window reports 0x0.
    Size client_size(WindowId w) override {
        RecWindow* r = window(w);
        return r ? r->size : Size{0, 0};
    }
    void set_client_size(WindowId w, Size s) override {
        if (RecWindow* r = window(w)) {
            r->size = s;
            log("resize-window " + std::to_string(w) + " " + pair(s.w, s.h));
        }
    }
    void activate(WindowId w) override { log("activate " + std::to_string(w)); }
    void invalidate(WindowId) override {}
    // Starts the period from the current virtual clock. For example, 250 ms set at clock 1.0 is
    // first due at 1.25, and setting it again restarts from the new clock. ms 0 stores a zero
    // period, which advance skips.
    void set_timer(WindowId w, int ms) override {
        if (RecWindow* r = window(w)) {
            r->timer_ms = ms;
            r->next_due = m_clock + ms / 1000.0;
            log("timer " + std::to_string(w) + " " + std::to_string(ms));
        }
    }
    // Windows and children draw ids from the same counter, so a child id never equals a window id.
    // Canvas lines omit text and font, since a canvas shows neither.
    ChildId create_child(WindowId w, ChildKind k, Rect r, std::string_view text, const FontSpec& f, bool checked) override {
        ChildId id = next_id();
        m_children[id] = RecChild{w, k, r, std::string(text), checked};
        std::string s = "create-child " + std::to_string(id) + " " + kind_name(k) + " " + pair(r.x, r.y) + " " + pair(r.w, r.h);
        if (k != ChildKind::Canvas) {
            s += " " + quoted(text) + " font " + quoted(f.name) + " " + std::to_string(f.px);
            if (f.bold) s += " bold";
            if (f.italic) s += " italic";
            if (f.underline) s += " underline";
        }
        if (checked) s += " checked";
        log(s);
        return id;
    }
    // Closes the children without a log line. The focus is dropped when the focused child no
    // longer resolves, so later typed keys go nowhere.
    void destroy_children(WindowId w) override {
        for (auto& [id, c] : m_children)
            if (c.window == w) c.open = false;
        if (m_focus && !child(m_focus)) m_focus = 0;
    }
    // Logs and stores only a changed rectangle, so repositioning unmoved children leaves the log
    // unchanged.
    void move_child(ChildId c, Rect r) override {
        if (RecChild* e = child(c); e && (e->rect.x != r.x || e->rect.y != r.y || e->rect.w != r.w || e->rect.h != r.h)) {
            e->rect = r;
            log("move-child " + std::to_string(c) + " " + pair(r.x, r.y) + " " + pair(r.w, r.h));
        }
    }
    void invalidate_child(ChildId) override {}
    void set_text(ChildId c, std::string_view t) override {
        if (RecChild* e = child(c)) e->text = std::string(t);
    }
    // Copies at most max bytes and writes no terminator. The return value is the only length, e.g.
    // a text of 10 bytes with max 4 copies 4 and returns 4.
    size_t text(ChildId c, char* out, size_t max) override {
        RecChild* e = child(c);
        if (!e || max == 0) return 0;
        size_t n = std::min(e->text.size(), max);
        std::copy_n(e->text.data(), n, out);
        return n;
    }
    bool checked(ChildId c) override {
        RecChild* e = child(c);
        return e && e->checked;
    }
    // Moves the focus without calling the Sink's focus, unlike focus taken through input, and logs
    // it.
    void focus_child(ChildId c) override {
        if (child(c)) {
            m_focus = c;
            log("focus " + std::to_string(c));
        }
    }
    // Arms the leave notice for this child only. deliver sends at most one Leave for it and then
    // disarms.
    void track_leave(ChildId c) override { m_armed = c; }
    void pump(bool key_filter) override {
        while (!m_queue.empty()) deliver(key_filter);
    }
    // Handles at most one input per call. With an empty queue it only moves the clock, firing
    // timers on the way when seconds is above 0, and returns false. A wait without limit or of
    // zero length therefore moves no time.
    bool wait_events(double seconds, bool key_filter) override {
        if (!m_queue.empty()) {
            deliver(key_filter);
            return true;
        }
        if (seconds > 0) advance(m_clock + seconds);
        return false;
    }
    double clock() override { return m_clock; }
    Mods modifiers() override { return m_mods; }
    Point cursor(WindowId) override { return m_cursor; }
    void message_box(std::string_view text) override { log("message-box " + quoted(text)); }
    // Logs the full request before answering, so a test sees the dialog even when it preset no
    // answer. Without a queued answer the dialog counts as cancelled.
    bool file_dialog(const FileRequest& r, FileChoice& out) override {
        std::string s = std::string(r.save ? "save-dialog " : "open-dialog ") + quoted(r.title) + " dir " + quoted(r.directory) +
                        " file " + quoted(r.file) + (r.only ? " only" : " multi") + " filters";
        for (size_t i = 0; i < r.filter_count; ++i) s += " " + quoted(r.filters[i].name) + " " + quoted(r.filters[i].pattern);
        log(s);
        if (m_answers.empty()) return false;
        auto [chosen, paths] = std::move(m_answers.front());
        m_answers.pop_front();
        if (!chosen) return false;
        for (auto& p : paths) out.add(p);
        return true;
    }
    // No pixels can be captured, so every capture fails.
    bool capture(WindowId, Rect, uint8_t*) override { return false; }

private:
    static std::string pair(int a, int b) { return std::to_string(a) + "x" + std::to_string(b); }
    void log(const std::string& s) {
        if (m_log) m_log(s);
    }
    // Pre-increments, so the first id is 1 and 0 stays free to mean none.
    WindowId next_id() { return ++m_last_id; }
    // Finds only open windows. Closed records still sit in the map.
    RecWindow* window(WindowId w) {
        auto it = m_windows.find(w);
        return it != m_windows.end() && it->second.open ? &it->second : nullptr;
    }
    // A child counts only while both it and its window are open, so destroying a window hides its
    // children without touching them again.
    RecChild* child(ChildId c) {
        auto it = m_children.find(c);
        return it != m_children.end() && it->second.open && window(it->second.window) ? &it->second : nullptr;
    }

    // Fires every timer due up to `until`, earliest first, on the virtual clock.
    void advance(double until) {
        for (;;) {
            WindowId best = 0;
            double due = until;
            for (auto& [id, w] : m_windows)
                if (w.open && w.timer_ms > 0 && w.next_due <= due + 1e-9 && (!best || w.next_due < due)) {
                    best = id;
                    due = w.next_due;
                }
            if (!best) break;
            // Never moves the clock backwards, so a timer that was overdue fires at the present
            // time.
            m_clock = std::max(m_clock, due);
            RecWindow& w = m_windows[best];
            // The next firing is scheduled before the Sink runs, so a set_timer made inside the
            // callback overrides it.
            w.next_due += w.timer_ms / 1000.0;
            m_sink->timer(best);
        }
        m_clock = std::max(m_clock, until);
    }

    // Calls the Sink only on a real change and only for fields and areas, as an edit control
    // gaining focus would. Focusing a button changes m_focus silently.
    void set_focus(ChildId c) {
        if (m_focus == c) return;
        m_focus = c;
        RecChild* e = child(c);
        if (e && (e->kind == ChildKind::Field || e->kind == ChildKind::Area)) m_sink->focus(c);
    }

    // Every input first sets the modifier state that modifiers later reports, even when it is then
    // dropped for a closed window or child.
    void deliver(bool key_filter) {
        RecInput in = std::move(m_queue.front());
        m_queue.pop_front();
        m_mods = in.mods;
        switch (in.kind) {
        case RecInput::Kind::Key: {
            if (!window(in.id)) return;
            m_cursor = {in.key.x, in.key.y};
            // When key_filter is off, or the key has no View meaning (None), the Sink never sees
            // the key and the line says passed.
            bool consumed = key_filter && in.key.key != Key::None && m_sink->key(in.id, in.key);
            log(std::string("key ") + (consumed ? "consumed" : "passed"));
            // What the focused edit receives when the key is not consumed.
            if (!consumed && !in.text.empty())
                if (RecChild* e = child(m_focus); e && e->window == in.id && (e->kind == ChildKind::Field || e->kind == ChildKind::Area))
                    e->text += in.text;
            break;
        }
        // Typing focuses the child first, which may call the Sink. The child is then looked up
        // again, because that callback may have closed its window.
        case RecInput::Kind::Type:
            if (RecChild* e = child(in.id)) {
                set_focus(in.id);
                if ((e = child(in.id))) e->text += in.text;
            }
            break;
        case RecInput::Kind::Focus:
            if (child(in.id)) set_focus(in.id);
            break;
        // Click and Check behave alike. A check toggles, a radio becomes the only checked radio of
        // its window, and every kind except a canvas reports a click afterwards.
        case RecInput::Kind::Click:
        case RecInput::Kind::Check:
            if (RecChild* e = child(in.id)) {
                if (e->kind == ChildKind::Check) e->checked = !e->checked;
                if (e->kind == ChildKind::Radio) {
                    for (auto& [id, c] : m_children)
                        if (c.open && c.window == e->window && c.kind == ChildKind::Radio) c.checked = false;
                    e->checked = true;
                }
                if (e->kind == ChildKind::Canvas) break;
                m_sink->click(in.id);
            }
            break;
        case RecInput::Kind::Close:
            if (window(in.id)) m_sink->close(in.id);
            break;
        // Stores the new size before telling the Sink, so client_size inside the callback already
        // returns it.
        case RecInput::Kind::Resize:
            if (RecWindow* w = window(in.id)) {
                w->size = {in.a, in.b};
                m_sink->size(in.id, in.a, in.b);
            }
            break;
        case RecInput::Kind::Mouse: {
            RecChild* e = child(in.id);
            // The canvas left before: one notice, if it asked for one.
            if (m_hover && m_hover != in.id && m_armed == m_hover && child(m_hover)) {
                ChildId left = m_hover;
                m_armed = 0;
                m_sink->mouse(left, Mouse::Leave, in.a, in.b, m_mods);
            }
            // Only canvases are tracked for hover and get mouse calls. Input over any other child
            // only moves the cursor and may end a canvas's hover.
            m_hover = e && e->kind == ChildKind::Canvas ? in.id : 0;
            m_cursor = {in.a, in.b};
            if (m_hover) m_sink->mouse(in.id, in.mouse, in.a, in.b, m_mods);
            // A Leave input is passed on to the hovered canvas, then clears the hover so no second
            // leave follows.
            if (in.mouse == Mouse::Leave) m_hover = 0;
            break;
        }
        // a carries milliseconds, e.g. a Tick of 250 advances the clock by 0.25 s and fires what
        // falls due.
        case RecInput::Kind::Tick: advance(m_clock + in.a / 1000.0); break;
        case RecInput::Kind::Paint: paint(in.id); break;
        }
    }

    // Paints the background at top 0 over the whole client, then each canvas and button in id
    // order, which is the order they were made. Fields, areas, checks and radios are drawn by
    // nothing here. All painting goes to one surface, in each child's own coordinates.
    void paint(WindowId w) {
        RecWindow* r = window(w);
        if (!r) return;
        LogSurface s(m_log);
        log("paint window " + std::to_string(w));
        m_sink->paint_background(w, s, 0, r->size.w, r->size.h, r->size.h);
        // The ids are collected first, and each is looked up again before it is painted.
        std::vector<ChildId> ids;
        for (auto& [id, c] : m_children)
            if (c.open && c.window == w) ids.push_back(id);
        for (ChildId id : ids) {
            RecChild* c = child(id);
            if (!c) continue;
            if (c->kind == ChildKind::Canvas) {
                log("paint canvas " + std::to_string(id));
                m_sink->paint_canvas(id, s, c->rect.w, c->rect.h);
            } else if (c->kind == ChildKind::Button) {
                log("paint button " + std::to_string(id));
                // Buttons are always painted as not pressed and enabled.
                m_sink->paint_button(id, s, c->rect.w, c->rect.h, false, false);
            }
        }
    }

    Sink* m_sink;
    std::function<void(const std::string&)> m_log;
    std::deque<RecInput> m_queue;
    std::deque<std::pair<bool, std::vector<std::string>>> m_answers;
    std::map<WindowId, RecWindow> m_windows;
    std::map<ChildId, RecChild> m_children;
    uint32_t m_last_id = 0;
    ChildId m_focus = 0, m_armed = 0, m_hover = 0;
    double m_clock = 0;
    Mods m_mods{};
    Point m_cursor{0, 0};
};

}  // namespace

Recording* make_recording(Sink* sink) { return new RecordingPlatform(sink); }

}  // namespace vanto::view::platform
