// The FLTK window system: top-level windows with canvases, owner-drawn buttons and native edits,
// check boxes and radio buttons; the event hook, timers, dialogs and screen capture.
//
// FLTK objects hold integer ids, never interpreter pointers. Script code runs inside FLTK's
// callbacks (through the Sink, which catches everything); an object that script code destroys
// is hidden and detached at once and deleted only when no callback is running.
#include "view/platform/fltk/keys.h"
#include "view/platform/platform.h"

#include <X11/Xlib.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/filename.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Xlib defines None as a macro; the View key of that name is meant below.
#undef None
#undef KeyPress

namespace vanto::view::fltk {

using namespace platform;

namespace {

// The one sink every FLTK callback reports to. It is set once in vanto_view_platform_create, and
// the callbacks use it without a null check.
Sink* g_sink = nullptr;
int g_depth = 0;  // callbacks into the sink in progress

// Wraps each call into the sink so that bury() can tell whether a callback is still on the stack.
// A widget freed while the count is above zero could still be in use by the code running above it.
struct DepthGuard {
    DepthGuard() { ++g_depth; }
    ~DepthGuard() { --g_depth; }
};

// Fonts: one FLTK font index per (name, style).
Fl_Font font_index(const FontSpec& f) {
    // Fonts registered here last for the whole process. The key is a one-letter style prefix plus
    // the name, so bold "Sans" gives "BSans", and that string is also the name handed to FLTK.
    static std::map<std::string, Fl_Font> fonts;
    static int next = FL_FREE_FONT;
    std::string key = std::string(f.bold && f.italic ? "P" : f.bold ? "B" : f.italic ? "I" : " ") + std::string(f.name);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    // Each new name and style pair takes the next index from FL_FREE_FONT upward. Indices are
    // never reused or freed.
    Fl_Font idx = static_cast<Fl_Font>(next++);
    // The name is duplicated so that it outlives the local key. The copy is never freed.
    Fl::set_font(idx, strdup(key.c_str()));
    fonts[key] = idx;
    return idx;
}

// Draws in the local coordinates of a widget's area, clipped to it.
class FlSurface final : public Surface {
public:
    // ox and oy are the widget's position in window coordinates. Every call adds them, so callers
    // draw from 0,0 of their own area.
    FlSurface(int ox, int oy) : m_x(ox), m_y(oy) {}
    void fill_rect(int x, int y, int w, int h, Rgb c) override {
        fl_rectf(m_x + x, m_y + y, w, h, c.r, c.g, c.b);
    }
    void frame_rect(int x, int y, int w, int h, Rgb c) override {
        fl_color(c.r, c.g, c.b);
        fl_rect(m_x + x, m_y + y, w, h);
    }
    void hline(int x, int y, int w, Rgb c) override {
        if (w <= 0) return;
        fl_color(c.r, c.g, c.b);
        // fl_xyline takes an inclusive end, hence x + w - 1: w 3 at x 10 covers pixels 10, 11 and
        // 12.
        fl_xyline(m_x + x, m_y + y, m_x + x + w - 1);
    }
    void vline(int x, int y, int h, Rgb c) override {
        if (h <= 0) return;
        fl_color(c.r, c.g, c.b);
        fl_yxline(m_x + x, m_y + y, m_y + y + h - 1);
    }
    void polygon(const graphics::SurfacePoint* p, int n, Rgb fill, Rgb outline) override {
        fl_color(fill.r, fill.g, fill.b);
        // The fill and the outline use the same offset vertices, so the outline traces the filled
        // edge.
        fl_begin_complex_polygon();
        for (int i = 0; i < n; ++i) fl_vertex(m_x + p[i].x, m_y + p[i].y);
        fl_end_complex_polygon();
        fl_color(outline.r, outline.g, outline.b);
        fl_begin_loop();
        for (int i = 0; i < n; ++i) fl_vertex(m_x + p[i].x, m_y + p[i].y);
        fl_end_loop();
    }
    void text(int x, int top, std::string_view t, const FontSpec& f, Rgb c) override {
        fl_font(font_index(f), f.px);
        fl_color(c.r, c.g, c.b);
        std::string s(t);
        // Turns the caller's top row into FLTK's baseline: top plus font height minus descent.
        // With height 16, descent 4 and top 2, the baseline is 14 rows below the origin.
        int base = m_y + top + fl_height() - fl_descent();
        fl_draw(s.c_str(), static_cast<int>(s.size()), m_x + x, base);
        // The underline runs one row below the baseline, across the string's measured width.
        if (f.underline) fl_xyline(m_x + x, base + 1, m_x + x + static_cast<int>(fl_width(s.c_str(), static_cast<int>(s.size()))));
    }
    void text_centred(int x, int y, int w, int h, std::string_view t, const FontSpec& f, Rgb c) override {
        fl_font(font_index(f), f.px);
        fl_color(c.r, c.g, c.b);
        std::string s(t);
        fl_draw(s.c_str(), m_x + x, m_y + y, w, h, FL_ALIGN_CENTER | FL_ALIGN_CLIP, nullptr, 0);
    }
    // Like text, this selects the font as a side effect, then reports its height.
    int line_height(const FontSpec& f) override {
        fl_font(font_index(f), f.px);
        return fl_height();
    }
    void blit_rgba(int x, int y, int w, int h, const uint8_t* rgba) override {
        if (w <= 0 || h <= 0) return;
        // The image reads the caller's buffer as w x h pixels of 4 bytes each, so rgba must hold
        // w*h*4 bytes.
        Fl_RGB_Image img(rgba, w, h, 4);
        img.draw(m_x + x, m_y + y);
    }

private:
    int m_x, m_y;
};

class ViewWindow;

class FaceCanvas final : public Fl_Widget {
public:
    FaceCanvas(int x, int y, int w, int h, ChildId id) : Fl_Widget(x, y, w, h), m_id(id) {}
    void draw() override;
    int handle(int e) override;
    ChildId m_id;
};

class OwnerButton final : public Fl_Button {
public:
    OwnerButton(int x, int y, int w, int h, ChildId id) : Fl_Button(x, y, w, h), m_id(id) {}
    // Painted wholly by the sink. Pressed is the button's value, and disabled holds when the
    // button or any parent is inactive.
    void draw() override {
        fl_push_clip(x(), y(), w(), h());
        FlSurface s(x(), y());
        DepthGuard d;
        g_sink->paint_button(m_id, s, w(), h(), value() != 0, !active_r());
        fl_pop_clip();
    }
    ChildId m_id;
};

class Field final : public Fl_Input {
public:
    Field(int x, int y, int w, int h, ChildId id) : Fl_Input(x, y, w, h), m_id(id) {}
    int handle(int e) override {
        // The base handler runs first, so focus is already taken when the sink hears of it. The
        // base result is returned unchanged.
        int r = Fl_Input::handle(e);
        if (e == FL_FOCUS) {
            DepthGuard d;
            g_sink->focus(m_id);
        }
        return r;
    }
    ChildId m_id;
};

class Area final : public Fl_Text_Editor {
public:
    Area(int x, int y, int w, int h, ChildId id) : Fl_Text_Editor(x, y, w, h), m_id(id) {
        // The editor shows a buffer owned by the widget itself, wrapped at the widget's edge.
        buffer(&m_buffer);
        wrap_mode(WRAP_AT_BOUNDS, 0);
    }
    // The member buffer is destroyed before the base destructor runs, so it is detached here
    // first.
    ~Area() override { buffer(nullptr); }
    int handle(int e) override {
        int r = Fl_Text_Editor::handle(e);
        if (e == FL_FOCUS) {
            DepthGuard d;
            g_sink->focus(m_id);
        }
        return r;
    }
    ChildId m_id;
    Fl_Text_Buffer m_buffer;
};

// The platform's record of one child: its widget, kind and owning window. armed is set by
// track_leave and cleared once a Leave has been delivered.
struct Child {
    Fl_Widget* widget = nullptr;
    ChildKind kind;
    WindowId window;
    bool armed = false;
};

class ViewWindow final : public Fl_Double_Window {
public:
    ViewWindow(int x, int y, int w, int h, WindowId id) : Fl_Double_Window(x, y, w, h), m_id(id) {}
    void draw() override {
        // The background is painted only on full damage.
        if (damage() & FL_DAMAGE_ALL) {
            // Only the rows being redrawn: a redrawn child damages just its own area.
            int cx, cy, cw, ch;
            // fl_clip_box gives the part of the window inside the current clip, so only rows cy to
            // cy+ch are painted. The surface origin sits at row cy, and the sink gets top cy,
            // height ch and the full client height. A damaged child at y 40, height 30, gives cy
            // 40 and ch 30.
            fl_clip_box(0, 0, w(), h(), cx, cy, cw, ch);
            if (cw > 0 && ch > 0) {
                FlSurface s(0, cy);
                DepthGuard d;
                g_sink->paint_background(m_id, s, cy, w(), ch, h());
            }
        }
        draw_children();
    }
    void resize(int x, int y, int w, int h) override {
        // Compared before the base resize overwrites w() and h(). A move alone, or a change to a
        // window not yet shown, is not reported.
        bool changed = w != this->w() || h != this->h();
        Fl_Double_Window::resize(x, y, w, h);
        if (changed && shown()) {
            DepthGuard d;
            g_sink->size(m_id, w, h);
        }
    }
    WindowId m_id;
    // Zero or less means no timer, and tick_cb stops re-arming when it sees that.
    int timer_ms = 0;
    std::vector<ChildId> canvases;  // pane order: the last is on top
};

class FltkPlatform;
FltkPlatform* g_platform = nullptr;

class FltkPlatform final : public Platform {
public:
    // Registered windows by id. A destroyed window leaves this map at once, even though its widget
    // lives on in the graveyard.
    std::map<WindowId, ViewWindow*> windows;
    std::map<ChildId, Child> children;
    // Hidden, detached widgets waiting for bury() to delete them.
    std::vector<Fl_Widget*> graveyard;
    // One counter for both windows and children, so no window id equals a child id. The first id
    // is 1, and 0 means none.
    uint32_t last_id = 0;
    // The canvas last under the pointer, 0 for none. route_mouse uses it to notice leaving.
    ChildId hover = 0;
    // Whether dispatch offers keys to the sink first. Each pump or wait_events call sets it anew.
    bool key_filter = true;
    // Clearing the global makes dispatch stop calling into the platform.
    ~FltkPlatform() override { g_platform = nullptr; }

    bool open(const char** reason) override {
        // An unset or empty DISPLAY is reported before any connection attempt, giving a plainer
        // reason.
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) {
            *reason = "DISPLAY is not set";
            return false;
        }
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy) {
            // The reason points into a static string so it stays valid after return. Each failure
            // overwrites it.
            static std::string why;
            why = std::string("cannot connect to X server ") + d;
            *reason = why.c_str();
            return false;
        }
        fl_open_display(dpy);
        // A lost display connection ends the process at once with status 1. stdout is flushed by
        // hand because _Exit runs no exit handlers or destructors.
        XSetIOErrorHandler([](Display*) -> int {
            std::fflush(stdout);
            std::fprintf(stderr, "** View: display connection lost\n");
            std::_Exit(1);
        });
        Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
        Fl::option(Fl::OPTION_VISIBLE_FOCUS, true);
        Fl_Window::default_xclass("VantoViewWindow");
        // Every event passes through dispatch, which can hand keys to the sink before FLTK routes
        // them.
        Fl::event_dispatch(dispatch);
        Fl::visual(FL_RGB);
        return true;
    }
    Size screen_size() override {
        int x, y, w, h;
        Fl::screen_xywh(x, y, w, h, 0);
        return {w, h};
    }
    WindowId create_window(Point pos, Size client, std::string_view title) override {
        WindowId id = ++last_id;
        auto* w = new ViewWindow(pos.x, pos.y, client.w, client.h, id);
        w->end();
        // Without a resizable widget, children keep their position and size when the window
        // changes size. The size range sets a 20x20 minimum, and maximum 0 means no limit.
        w->resizable(nullptr);
        w->size_range(20, 20, 0, 0);
        w->copy_label(std::string(title).c_str());
        // The callback data carries the window id, never a pointer.
        w->callback(close_cb, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
        windows[id] = w;
        w->show();
        // Activation is deferred to a zero-delay timeout so that it runs from the event loop after
        // show.
        Fl::add_timeout(0.0, activate_cb, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
        return id;
    }
    void destroy_window(WindowId id) override {
        auto it = windows.find(id);
        if (it == windows.end()) return;
        ViewWindow* w = it->second;
        // Children are buried first, then the timer is cancelled and the window hidden. The window
        // goes to the graveyard rather than being deleted here, since this may run inside one of
        // its own callbacks.
        destroy_children(id);
        Fl::remove_timeout(tick_cb, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
        w->hide();
        windows.erase(it);
        graveyard.push_back(w);
    }
    void set_title(WindowId id, std::string_view t) override {
        // The label is copied only when it is missing or differs from the new title.
        if (ViewWindow* w = win(id); w && (!w->label() || t != w->label())) w->copy_label(std::string(t).c_str());
    }
    Size client_size(WindowId id) override {
        ViewWindow* w = win(id);
        return w ? Size{w->w(), w->h()} : Size{0, 0};
    }
    void set_client_size(WindowId id, Size s) override {
        if (ViewWindow* w = win(id)) w->size(s.w, s.h);
    }
    void activate(WindowId id) override {
        ViewWindow* w = win(id);
        if (!w) return;
        w->show();
        // Server input focus is requested only once the window has an X window.
        if (fl_xid(w)) XSetInputFocus(fl_display, fl_xid(w), RevertToParent, CurrentTime);
    }
    void invalidate(WindowId id) override {
        if (ViewWindow* w = win(id)) w->redraw();
    }
    void set_timer(WindowId id, int ms) override {
        ViewWindow* w = win(id);
        if (!w) return;
        void* data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
        Fl::remove_timeout(tick_cb, data);
        w->timer_ms = ms;
        // Any pending tick is removed first, so calling this again replaces the timer. The
        // milliseconds become seconds, so 250 gives 0.25. tick_cb re-arms it after each tick.
        if (ms > 0) Fl::add_timeout(ms / 1000.0, tick_cb, data);
    }
    ChildId create_child(WindowId id, ChildKind kind, Rect r, std::string_view text, const FontSpec& f, bool checked) override {
        ViewWindow* w = win(id);
        if (!w) return 0;
        ChildId cid = ++last_id;
        Fl_Widget* wd = nullptr;
        std::string t(text);
        Fl_Font fi = font_index(f);
        switch (kind) {
        // Canvases are appended in creation order, so the last one created wins hit tests.
        case ChildKind::Canvas: wd = new FaceCanvas(r.x, r.y, r.w, r.h, cid); w->canvases.push_back(cid); break;
        case ChildKind::Button: {
            auto* b = new OwnerButton(r.x, r.y, r.w, r.h, cid);
            wd = b;
            break;
        }
        case ChildKind::Field: {
            auto* e = new Field(r.x, r.y, r.w, r.h, cid);
            e->box(FL_DOWN_BOX);
            e->value(t.c_str());
            e->textfont(fi);
            e->textsize(f.px);
            wd = e;
            break;
        }
        case ChildKind::Area: {
            auto* a = new Area(r.x, r.y, r.w, r.h, cid);
            a->m_buffer.text(t.c_str());
            a->textfont(fi);
            a->textsize(f.px);
            wd = a;
            break;
        }
        case ChildKind::Check:
        case ChildKind::Radio: {
            Fl_Button* b = kind == ChildKind::Check ? static_cast<Fl_Button*>(new Fl_Check_Button(r.x, r.y, r.w, r.h))
                                                    : static_cast<Fl_Button*>(new Fl_Round_Button(r.x, r.y, r.w, r.h));
            // As a radio button, FLTK clears the other radio buttons among its siblings when this
            // one is set.
            if (kind == ChildKind::Radio) b->type(FL_RADIO_BUTTON);
            b->box(FL_FLAT_BOX);
            // A flat box in a fixed grey.
            b->color(fl_rgb_color(212, 208, 200));
            b->copy_label(label_text(t).c_str());
            b->labelfont(fi);
            b->labelsize(f.px);
            b->value(checked ? 1 : 0);
            wd = b;
            break;
        }
        }
        wd->user_data(reinterpret_cast<void*>(static_cast<uintptr_t>(cid)));
        if (kind == ChildKind::Button || kind == ChildKind::Check || kind == ChildKind::Radio) {
            // The callback fires on every release, even when the value does not change, so each
            // click reaches the sink.
            wd->when(FL_WHEN_RELEASE_ALWAYS);
            wd->callback(click_cb, reinterpret_cast<void*>(static_cast<uintptr_t>(cid)));
        }
        // Added last among the window's children, so it is drawn above those added before it.
        w->add(wd);
        children[cid] = Child{wd, kind, id};
        return cid;
    }
    void destroy_children(WindowId id) override {
        ViewWindow* w = win(id);
        for (auto it = children.begin(); it != children.end();) {
            if (it->second.window == id) {
                Fl_Widget* wd = it->second.widget;
                wd->hide();
                if (w) w->remove(wd);
                graveyard.push_back(wd);
                // Clearing hover keeps route_mouse from sending a Leave to a child that is gone.
                if (hover == it->first) hover = 0;
                // erase returns the next iterator, so the loop stays valid while removing.
                it = children.erase(it);
            } else {
                ++it;
            }
        }
        // Every canvas listed belongs to this window, and all its children were just removed.
        if (w) w->canvases.clear();
    }
    void move_child(ChildId c, Rect r) override {
        if (Child* e = child(c)) e->widget->resize(r.x, r.y, r.w, r.h);
    }
    void invalidate_child(ChildId c) override {
        Child* e = child(c);
        if (!e) return;
        // Children overlap (the faces on a panel, anything on a backdrop), and a canvas drawn
        // alone would cover what lies on it: the window's area under the child is drawn again,
        // background and every child in it, in order.
        Fl_Widget* wd = e->widget;
        // Full damage over the child's rectangle makes ViewWindow::draw repaint the background in
        // that clip, then every child crossing it.
        if (ViewWindow* w = win(e->window)) w->damage(FL_DAMAGE_ALL, wd->x(), wd->y(), wd->w(), wd->h());
    }
    void set_text(ChildId c, std::string_view t) override {
        Child* e = child(c);
        if (!e) return;
        std::string s(t);
        switch (e->kind) {
        case ChildKind::Field: static_cast<Field*>(e->widget)->value(s.c_str()); break;
        case ChildKind::Area: static_cast<Area*>(e->widget)->m_buffer.text(s.c_str()); break;
        // Buttons take the text as their label as is. Check and radio labels have '@' doubled.
        case ChildKind::Button: e->widget->copy_label(s.c_str()); break;
        case ChildKind::Check:
        case ChildKind::Radio: e->widget->copy_label(label_text(s).c_str()); break;
        default: break;
        }
    }
    // Copies at most max bytes, with no terminator, and returns the count. Unknown children and
    // kinds other than Field or Area give 0.
    size_t text(ChildId c, char* out, size_t max) override {
        Child* e = child(c);
        if (!e) return 0;
        std::string s;
        if (e->kind == ChildKind::Field) {
            auto* f = static_cast<Field*>(e->widget);
            // size() is used so that embedded zero bytes are kept.
            s.assign(f->value(), static_cast<size_t>(f->size()));
        } else if (e->kind == ChildKind::Area) {
            char* t = static_cast<Area*>(e->widget)->m_buffer.text();
            // The buffer returns a malloc'd copy, which is freed after copying.
            s = t;
            free(t);
        }
        // A 10-byte text with max 4 copies 4 bytes.
        size_t n = std::min(s.size(), max);
        std::memcpy(out, s.data(), n);
        return n;
    }
    bool checked(ChildId c) override {
        Child* e = child(c);
        // False for unknown ids and for any kind other than Check or Radio.
        return e && (e->kind == ChildKind::Check || e->kind == ChildKind::Radio) && static_cast<Fl_Button*>(e->widget)->value();
    }
    void focus_child(ChildId c) override {
        if (Child* e = child(c)) e->widget->take_focus();
    }
    void track_leave(ChildId c) override {
        // The next time the pointer leaves this canvas, route_mouse sends one Leave and disarms
        // it.
        if (Child* e = child(c)) e->armed = true;
    }
    void pump(bool filter) override {
        key_filter = filter;
        // Handles pending events without waiting, then frees buried widgets if no callback is
        // running.
        Fl::check();
        bury();
    }
    bool wait_events(double seconds, bool filter) override {
        key_filter = filter;
        // A negative time waits until any event arrives. The result is always true.
        if (seconds < 0) Fl::wait();
        else Fl::wait(seconds);
        bury();
        return true;
    }
    double clock() override {
        using namespace std::chrono;
        // Seconds on a monotonic clock. Only differences between readings are meaningful.
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    Mods modifiers() override {
        // Taken from the state of the latest event.
        int s = Fl::event_state();
        return {(s & FL_SHIFT) != 0, (s & FL_CTRL) != 0, (s & FL_ALT) != 0};
    }
    Point cursor(WindowId id) override {
        ViewWindow* w = win(id);
        int x = 0, y = 0;
        Fl::get_mouse(x, y);
        // The screen pointer position is made relative to the window's client area. For an unknown
        // window the screen coordinates are returned.
        return w ? Point{x - w->x_root(), y - w->y_root()} : Point{x, y};
    }
    void message_box(std::string_view text) override {
        fl_message_title("VANTO/View");
        std::string s(text);
        fl_message("%s", s.c_str());
    }
    bool file_dialog(const FileRequest& r, FileChoice& out) override;
    bool capture(WindowId id, Rect r, uint8_t* rgb) override {
        ViewWindow* w = win(id);
        if (!w) return false;
        // Flushes, waits until the window is mapped and exposed, and flushes again so the pending
        // draw is done before reading. rgb must hold r.w*r.h*3 bytes.
        Fl::flush();
        w->wait_for_expose();
        Fl::flush();
        w->make_current();
        uchar* p = fl_read_image(rgb, r.x, r.y, r.w, r.h);
        return p != nullptr;
    }

    ViewWindow* win(WindowId id) {
        auto it = windows.find(id);
        return it == windows.end() ? nullptr : it->second;
    }
    Child* child(ChildId id) {
        auto it = children.find(id);
        return it == children.end() ? nullptr : &it->second;
    }
    // Frees hidden objects once no callback can be using them.
    void bury() {
        // Nothing is deleted while any callback is running or when nothing is queued.
        if (g_depth > 0 || graveyard.empty()) return;
        std::vector<Fl_Widget*> dead;
        // Swapping first empties the graveyard before deletion starts.
        dead.swap(graveyard);
        for (Fl_Widget* w : dead) Fl::delete_widget(w);
        Fl::do_widget_deletion();
    }
    // FLTK reads '@' in labels as a symbol: doubled, it shows itself.
    static std::string label_text(const std::string& s) {
        std::string out;
        for (char c : s) {
            // "a@b" becomes "a@@b".
            out += c;
            if (c == '@') out += '@';
        }
        return out;
    }
    // The canvas under a window point, topmost first.
    ChildId canvas_at(ViewWindow* w, int x, int y) {
        // Searched from the back so the topmost canvas wins. Bounds are half-open, so a canvas at
        // x 10, width 5, covers x 10 to 14.
        for (auto it = w->canvases.rbegin(); it != w->canvases.rend(); ++it)
            if (Child* c = child(*it)) {
                Fl_Widget* wd = c->widget;
                if (x >= wd->x() && y >= wd->y() && x < wd->x() + wd->w() && y < wd->y() + wd->h()) return *it;
            }
        return 0;
    }
    // Delivers a pointer event the way an uncaptured pointer would: to the canvas under it, and a
    // leave notice to the one it left when that one asked for it.
    void route_mouse(ViewWindow* w, Mouse m, int x, int y) {
        ChildId under = canvas_at(w, x, y);
        Mods mods = modifiers();
        // hover is cleared before the sink call. A Leave is sent only if the canvas is armed.
        if (hover && hover != under) {
            ChildId left = hover;
            hover = 0;
            if (Child* c = child(left); c && c->armed) {
                c->armed = false;
                DepthGuard d;
                g_sink->mouse(left, Mouse::Leave, x, y, mods);
            }
        }
        // The new canvas under the pointer, 0 when there is none, becomes the hover after any
        // Leave.
        hover = under;
        if (under) {
            DepthGuard d;
            g_sink->mouse(under, m, x, y, mods);
        }
    }

    static int dispatch(int e, Fl_Window* w) {
        // Keys are intercepted only when filtering is on, a platform exists and no modal window is
        // up.
        if (e == FL_KEYBOARD && g_platform && g_platform->key_filter && !Fl::modal()) {
            auto* vw = dynamic_cast<ViewWindow*>(w);
            // Only windows still registered are intercepted, so a destroyed, hidden window's
            // events go straight to FLTK.
            if (vw && g_platform->win(vw->m_id) == vw) {
                int s = Fl::event_state();
                KeyPress k = map_key(Fl::event_key(), (s & FL_CTRL) != 0);
                // A key that maps to None, such as plain text, is left to FLTK's usual handling.
                if (k.key != Key::None) {
                    k.mods = {(s & FL_SHIFT) != 0, (s & FL_CTRL) != 0, (s & FL_ALT) != 0};
                    k.x = Fl::event_x();
                    k.y = Fl::event_y();
                    WindowId id = vw->m_id;
                    bool consumed;
                    {
                        DepthGuard d;
                        consumed = g_sink->key(id, k);
                    }
                    if (consumed) return 1;
                    // If the sink's key handler destroyed this window, the event is swallowed
                    // rather than passed on to a window in the graveyard.
                    if (!g_platform->win(id)) return 1;
                }
            }
        }
        // Fl::handle_ is FLTK's own event delivery.
        return Fl::handle_(e, w);
    }
    static void close_cb(Fl_Widget*, void* data) {
        // Escape must not close a window.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        DepthGuard d;
        // The script side decides what a close request does. The window stays open here.
        g_sink->close(static_cast<WindowId>(reinterpret_cast<uintptr_t>(data)));
    }
    static void click_cb(Fl_Widget*, void* data) {
        DepthGuard d;
        g_sink->click(static_cast<ChildId>(reinterpret_cast<uintptr_t>(data)));
    }
    static void tick_cb(void* data) {
        auto id = static_cast<WindowId>(reinterpret_cast<uintptr_t>(data));
        ViewWindow* w = g_platform->win(id);
        // The timer stops without re-arming when the window is gone or its timer is cleared.
        if (!w || w->timer_ms <= 0) return;
        // Re-arming before the sink call lets script code inside it call set_timer, which removes
        // this timeout and installs its own.
        Fl::repeat_timeout(w->timer_ms / 1000.0, tick_cb, data);
        DepthGuard d;
        g_sink->timer(id);
    }
    static void activate_cb(void* data) {
        auto id = static_cast<WindowId>(reinterpret_cast<uintptr_t>(data));
        g_platform->activate(id);
        // The environment is read once, on the first activation.
        static const bool debug = std::getenv("VX_VIEW_DEBUG") != nullptr;
        if (!debug) return;
        // The window that holds the server's input focus and the one holding FLTK's, as ids.
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(fl_display, &focus, &revert);
        WindowId fg = 0, act = 0;
        for (auto& [wid, w] : g_platform->windows) {
            if (w->shown() && fl_xid(w) == focus) fg = wid;
            if (Fl::focus() && Fl::focus()->window() == w) act = wid;
        }
        std::fprintf(stderr, "[activate] hwnd=%u fg=%u act=%u\n", id, fg, act);
    }
};

void FaceCanvas::draw() {
    fl_push_clip(x(), y(), w(), h());
    FlSurface s(x(), y());
    {
        DepthGuard d;
        g_sink->paint_canvas(m_id, s, w(), h());
    }
    fl_pop_clip();
}

int FaceCanvas::handle(int e) {
    // create_child only adds canvases to a ViewWindow, which makes this cast hold.
    auto* w = static_cast<ViewWindow*>(window());
    if (!w || !g_platform) return Fl_Widget::handle(e);
    int x = Fl::event_x(), y = Fl::event_y();
    switch (e) {
    // Coordinates are window-relative. route_mouse picks the topmost canvas under the point, which
    // need not be this one.
    case FL_ENTER:
    case FL_MOVE:
        g_platform->route_mouse(w, Mouse::Move, x, y);
        return 1;
    case FL_DRAG:
        g_platform->route_mouse(w, Mouse::Move, x, y);
        return 1;
    case FL_PUSH:
        // Presses and releases of other buttons are taken but not reported.
        if (Fl::event_button() != FL_LEFT_MOUSE) return 1;
        g_platform->route_mouse(w, Mouse::Down, x, y);
        return 1;
    case FL_RELEASE:
        if (Fl::event_button() != FL_LEFT_MOUSE) return 1;
        g_platform->route_mouse(w, Mouse::Up, x, y);
        return 1;
    case FL_LEAVE:
        // With no button held, a point far outside every canvas is routed. That leaves nothing
        // under the pointer, so an armed hover gets its Leave. While a button is held, leaving
        // sends nothing.
        if (!Fl::event_buttons()) g_platform->route_mouse(w, Mouse::Move, -1000000, -1000000);
        return 1;
    default: return Fl_Widget::handle(e);
    }
}

// Turns ';'-separated patterns into FLTK's brace form: "*.txt;*.md" gives "{*.txt,*.md}". "*.*"
// gives "*", and a single pattern is kept as is.
std::string brace_patterns(std::string_view p) {
    std::string s(p);
    if (s == "*.*") return "*";
    if (s.find(';') == std::string::npos) return s;
    std::string out = "{";
    for (char c : s) out += c == ';' ? ',' : c;
    return out + "}";
}

bool FltkPlatform::file_dialog(const FileRequest& r, FileChoice& out) {
    // The loop reopens the chooser when the folder chosen for saving does not exist.
    for (;;) {
        Fl_Native_File_Chooser fc;
        std::string title(r.title), dir(r.directory), filter;
        fc.title(title.c_str());
        for (size_t i = 0; i < r.filter_count; ++i)
            filter += std::string(r.filters[i].name) + "\t" + brace_patterns(r.filters[i].pattern) + "\n";
        fc.filter(filter.c_str());
        if (!dir.empty()) fc.directory(dir.c_str());
        if (!r.file.empty()) {
            // The chooser gives back the preset's spelling: a doubled slash would reach the result.
            // A name that is a full path stands for itself.
            std::string file(r.file);
            // Dir "/data" with file "a.txt" gives "/data/a.txt", and dir "/tmp/" gives
            // "/tmp/a.txt". A file of "/etc/f", or any file with an empty dir, stays as it is.
            std::string preset = file[0] == '/' || dir.empty() ? file : dir.back() == '/' ? dir + file : dir + "/" + file;
            fc.preset_file(preset.c_str());
        }
        if (r.save) {
            fc.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
            fc.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
        } else {
            fc.type(r.only ? Fl_Native_File_Chooser::BROWSE_FILE : Fl_Native_File_Chooser::BROWSE_MULTI_FILE);
        }
        int res = fc.show();
        // A non-zero result means cancel or error, and nothing is added.
        if (res != 0) return false;
        if (r.save) {
            std::string path = fc.filename();
            size_t slash = path.rfind('/');
            // The save path's folder: "/a/b.txt" gives "/a". "/b.txt" has its slash at 0, raised
            // to 1, giving "/". With no slash at all it is ".".
            std::string d = slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
            if (!fl_filename_isdir(d.c_str())) {
                fl_alert("The folder %s does not exist.", d.c_str());
                continue;
            }
        }
        // Appends every chosen name and returns true only if there was at least one.
        for (int i = 0; i < fc.count(); ++i) out.add(fc.filename(i));
        return fc.count() > 0;
    }
}

}  // namespace

}  // namespace vanto::view::fltk

extern "C" __attribute__((visibility("default"))) vanto::view::platform::Platform* vanto_view_platform_create(
    int abi, vanto::view::platform::Sink* sink) {
    using namespace vanto::view::fltk;
    // Returns null on an ABI mismatch or when a platform already exists, so at most one is created
    // per process.
    if (abi != vanto::view::platform::kPlatformAbi || g_platform) return nullptr;
    g_sink = sink;
    g_platform = new FltkPlatform();
    return g_platform;
}
