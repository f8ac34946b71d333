// Windows, children and events over the platform boundary: the registry of window faces, the
// classification of their pane faces into native controls and canvases, the event objects and
// the calls into feels and actions, and the loops.
#include "view/view.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/memory.h"
#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "eval/api.h"
#include "graphics/face_fields.h"
#include "series/compare.h"
#include "text/molder.h"
#include "view/paint.h"
#include "view/platform/recording.h"
#include "view/state.h"

namespace vanto::view {

using namespace platform;

// A static, so the collector sees the faces its records hold.
State g_state;
// Every part of View goes through this one static record.
State& state() { return g_state; }

// The symbols are interned once, on the first call. The static local's initialisation runs once
// even under concurrent first calls.
const Names& names() {
    static const Names n = [] {
        Names m{};
        m.offset = intern("offset");
        m.size = intern("size");
        m.text = intern("text");
        m.style = intern("style");
        m.pane = intern("pane");
        m.parent_face = intern("parent-face");
        m.font = intern("font");
        m.color = intern("color");
        m.edge = intern("edge");
        m.effect = intern("effect");
        m.feel = intern("feel");
        m.data = intern("data");
        m.state = intern("state");
        m.rate = intern("rate");
        m.options = intern("options");
        m.action = intern("action");
        m.keycode = intern("keycode");
        m.name = intern("name");
        m.detect = intern("detect");
        m.engage = intern("engage");
        m.pop_detect = intern("pop-detect");
        m.gradient = intern("gradient");
        m.view = intern("view");
        m.screen_face = intern("screen-face");
        m.focal_face = intern("focal-face");
        m.edit = intern("edit");
        m.ctx_text = intern("ctx-text");
        m.resize = intern("resize");
        m.bold = intern("bold");
        m.italic = intern("italic");
        m.underline = intern("underline");
        return m;
    }();
    return n;
}

// --- face reading -----------------------------------------------------------------------------

Value fld(const Value& obj, Symbol* name) { return graphics::field(obj, name); }

// Only none, unset and logic false count as false. Zero, empty strings and blocks count as true.
bool truthy(const Value& v) { return !(v.type == TypeId::none || v.type == TypeId::unset || (v.type == TypeId::logic && !v.logic)); }

// Compares identity by context, not by field values. Two distinct objects with equal fields
// differ, and a non-object never matches anything.
bool same_object(const Value& a, const Value& b) {
    return a.type == TypeId::object && b.type == TypeId::object && a.context == b.context;
}

// String-like values are read from their index on. Any other value is formed into text under an
// error guard, and a failure gives "?". The result is cut to 511 bytes.
std::string face_text(const Value& face) {
    Value t = fld(face, names().text);
    if (t.type == TypeId::none || t.type == TypeId::unset) return "";
    if (t.type == TypeId::string || t.type == TypeId::file || t.type == TypeId::url || t.type == TypeId::email ||
        t.type == TypeId::issue || t.type == TypeId::tag)
        return std::string(t.series->view(t.index));
    std::string s;
    try {
        StateGuard guard;
        ++g_interp.error_guards;
        s = text::form_to_text(t);
    } catch (ScriptError&) {
        s = "?";
    }
    if (s.size() > 511) s.resize(511);
    return s;
}

// An empty face text gives the bare name; a text "Notes" gives "VANTO - Notes".
std::string title_of(const Value& face) {
    std::string t = face_text(face);
    return t.empty() ? "VANTO" : "VANTO - " + t;
}

// Returns system/view only when system and view are both objects. Otherwise it is null, and
// callers fall back to none.
Value* system_view() {
    Value* sys = context_find(g_interp.root, sym::system);
    if (!sys || sys->type != TypeId::object) return nullptr;
    Value* v = context_find(sys->context, names().view);
    return v && v->type == TypeId::object ? v : nullptr;
}

Value screen_face() {
    Value* v = system_view();
    return v ? fld(*v, names().screen_face) : none_value();
}

Value screen_pane() { return fld(screen_face(), names().pane); }

// Matches by identity from the pane's index onwards, so faces before the index are not counted.
bool in_screen_pane(const Value& face) {
    Value pane = screen_pane();
    if (pane.type != TypeId::block) return false;
    for (int32_t i = pane.index; i < pane.series->length; ++i)
        if (same_object(pane.series->cells()[i], face)) return true;
    return false;
}

// --- the platform -----------------------------------------------------------------------------

Platform* loaded_platform() { return state().platform; }

// Loads the platform once and keeps it. A failed load raises cannot-open with the what and reason
// load_platform filled in, and leaves nothing stored, so the next call tries again.
Platform& need_platform() {
    State& s = state();
    if (s.platform) return *s.platform;
    std::string what, reason;
    Platform* p = load_platform(&the_sink(), what, reason);
    if (!p) raise_error(ErrorId::cannot_open, what.c_str(), reason.c_str());
    s.platform = p;
    // The real desktop size replaces the start-up fallback before the first window is made.
    Size sz = p->screen_size();
    Value sf = screen_face();
    // A reported desktop below 320 wide or 240 high is replaced per side, e.g. 300x900 becomes
    // 1024x900. A zero or negative size leaves screen-face/size as it was.
    if (sf.type == TypeId::object && sz.w > 0 && sz.h > 0)
        context_set(sf.context, names().size, pair_value(sz.w < 320 ? 1024 : sz.w, sz.h < 240 ? 768 : sz.h));
    return *p;
}

// Clears the parked exception before rethrowing it, so it is raised only once even if another loop
// calls this again.
void rethrow_parked() {
    State& s = state();
    if (!s.parked) return;
    std::exception_ptr e = s.parked;
    s.parked = nullptr;
    std::rethrow_exception(e);
}

// The environment is read on the first call only; later changes to it have no effect.
bool debug_on() {
    static const bool on = std::getenv("VX_VIEW_DEBUG") != nullptr;
    return on;
}

// --- records ----------------------------------------------------------------------------------

WindowRecord* record_of_window(WindowId id) {
    // Id 0 never matches, so closed records, which have window 0, are never returned.
    for (auto& r : state().windows)
        if (r.window == id && id) return &r;
    return nullptr;
}

// Unlike live_record, this also returns records whose window is closed, since records are never
// removed.
WindowRecord* record_of_face(const Value& face) {
    for (auto& r : state().windows)
        if (same_object(r.face, face)) return &r;
    return nullptr;
}

// Searches every window's list, so a child id is found wherever it lives. owner is written only
// when an entry is found.
ChildEntry* entry_of(ChildId id, WindowRecord** owner) {
    if (!id) return nullptr;
    for (auto& r : state().windows)
        for (auto& c : r.children)
            if (c.id == id) {
                if (owner) *owner = &r;
                return &c;
            }
    return nullptr;
}

bool any_window() {
    for (auto& r : state().windows)
        if (r.window) return true;
    return false;
}

// The Destroy steps: the window handle is gone, its timer with it.
void destroy_window(WindowRecord& r) {
    // The handle is cleared before the platform is called, so a second call for the same record
    // returns at once. The armed canvas is forgotten if it died with this window, and the main
    // loop is told to stop once no window is left.
    if (!r.window) return;
    WindowId id = r.window;
    r.window = 0;
    r.children.clear();
    if (Platform* p = loaded_platform()) {
        p->set_timer(id, 0);
        p->destroy_window(id);
    }
    if (state().armed && !entry_of(state().armed, nullptr)) state().armed = 0;
    if (!any_window()) state().loop_running = false;
}

// --- geometry, classification, fonts, rates ---------------------------------------------------

int64_t clamp_side(int64_t v) { return std::clamp<int64_t>(v, -1000000, 1000000); }

// Compares the style word case-insensitively and returns the numbering that ChildEntry::kind
// documents. For example, style BTN-Enter gives 1 and any unknown style gives 0. A field or area
// that has an effect, or a feel other than ctx-text/edit, is painted as a canvas instead of a
// native edit.
int classify(const Value& face) {
    Value st = fld(face, names().style);
    std::string style;
    if (is_any_word(st.type)) {
        style = std::string(st.word.sym->view());
        for (char& c : style) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (style == "area" || style == "field") {
        if (fld(face, names().effect).type != TypeId::none && fld(face, names().effect).type != TypeId::unset) return 0;
        Value feel = fld(face, names().feel);
        // A custom feel counts only once the text editing context exists to compare with.
        Value* ctx = context_find(g_interp.root, names().ctx_text);
        Value edit = ctx && ctx->type == TypeId::object ? fld(*ctx, names().edit) : none_value();
        if (feel.type == TypeId::object && edit.type == TypeId::object && !same_object(edit, feel)) return 0;
        return style == "field" ? 2 : 3;
    }
    for (const char* s : {"button", "btn", "btn-enter", "btn-cancel", "btn-help"})
        if (style == s) return 1;
    for (const char* s : {"check", "check-line", "check-mark", "toggle", "tog"})
        if (style == s) return 4;
    for (const char* s : {"radio", "radio-line", "rotary"})
        if (style == s) return 5;
    if (style == "slider" || style == "scroller") return 6;
    if (style == "progress") return 7;
    return 0;
}

// Kinds 6 and 7, sliders and progress bars, have no native control and become canvases, as does 0.
ChildKind child_kind(int kind) {
    switch (kind) {
    case 1: return ChildKind::Button;
    case 2: return ChildKind::Field;
    case 3: return ChildKind::Area;
    case 4: return ChildKind::Check;
    case 5: return ChildKind::Radio;
    default: return ChildKind::Canvas;
    }
}

// Resets every font field first, so a face without a font object gets Arial 12 with no styles. A
// size outside 6..1000 is clamped, e.g. 3 becomes 6.
void font_of(const Value& face, ChildEntry& e) {
    e.font_name = "Arial";
    e.font_px = 12;
    e.bold = e.italic = e.underline = false;
    Value f = fld(face, names().font);
    if (f.type != TypeId::object) return;
    Value size = fld(f, names().size);
    if (size.type == TypeId::integer) e.font_px = static_cast<int>(std::clamp<int64_t>(size.integer, 6, 1000));
    Value name = fld(f, names().name);
    if (name.type == TypeId::string) e.font_name = std::string(name.series->view(name.index));
    // A style word sets one flag. Unknown words and non-words are ignored, so a block such as
    // [bold underline] sets two flags.
    auto style_word = [&](const Value& w) {
        if (!is_any_word(w.type)) return;
        if (w.word.sym->folded == names().bold->folded) e.bold = true;
        if (w.word.sym->folded == names().italic->folded) e.italic = true;
        if (w.word.sym->folded == names().underline->folded) e.underline = true;
    };
    Value st = fld(f, intern("style"));
    if (st.type == TypeId::block)
        for (int32_t i = st.index; i < st.series->length; ++i) style_word(st.series->cells()[i]);
    else
        style_word(st);
}

// Turns a rate into milliseconds between ticks. Integers and decimals are ticks per second, e.g. 4
// gives 250. A time is a period, e.g. 0:00:02 gives 2000. A zero or negative rate of these types
// gives 50, and any other type gives 0, meaning no timer.
int rate_interval(const Value& rate) {
    switch (rate.type) {
    case TypeId::integer: return rate.integer > 0 ? static_cast<int>(1000 / rate.integer) : 50;
    case TypeId::decimal: return rate.decimal > 0 ? static_cast<int>(std::min(1000 / rate.decimal, 1e9)) : 50;
    case TypeId::time: {
        int64_t ms = rate.time.secs * 1000 + rate.time.nanos / 1000000;
        return ms > 0 ? static_cast<int>(std::min<int64_t>(ms, 1000000000)) : 50;
    }
    default: return 0;
    }
}

// The fastest rate in a face tree, 0 for none.
int tree_interval(const Value& v, int depth) {
    // The depth limit stops the walk on deep or cyclic face trees.
    if (depth >= 13) return 0;
    int best = 0;
    // Keeps the smallest positive interval and ignores 0, so faces at 100 and 500 ms give 100.
    auto take = [&](int ms) {
        if (ms > 0 && (best == 0 || ms < best)) best = ms;
    };
    if (v.type == TypeId::block) {
        for (int32_t i = v.index; i < v.series->length; ++i) take(tree_interval(v.series->cells()[i], depth + 1));
        return best;
    }
    if (v.type != TypeId::object) return 0;
    take(rate_interval(fld(v, names().rate)));
    take(tree_interval(fld(v, names().pane), depth + 1));
    return best;
}

// Points each face at its parent down to nine levels. The mouse handler later walks these links
// back up to turn window coordinates into face coordinates.
void set_parents(const Value& face, const Value& parent, int depth) {
    if (depth >= 9 || face.type != TypeId::object) return;
    context_set(face.context, names().parent_face, parent);
    Value pane = fld(face, names().pane);
    if (pane.type == TypeId::block)
        for (int32_t i = pane.index; i < pane.series->length; ++i) set_parents(pane.series->cells()[i], face, depth + 1);
}

// A face without a size pair gets 100x24, and a size pair has each side raised to at least 2. With
// limit, each side is also cut to the space available. Every value is clamped to plus or minus one
// million so it fits an int.
Rect child_rect(const Value& face, int avail_w, int avail_h, bool limit) {
    graphics::Point off = graphics::pair_field(face, names().offset);
    Value sz = fld(face, names().size);
    int64_t w = 100, h = 24;
    if (sz.type == TypeId::pair) {
        w = std::max<int64_t>(sz.pair.x, 2);
        h = std::max<int64_t>(sz.pair.y, 2);
    }
    if (limit) {
        w = std::min<int64_t>(w, avail_w);
        h = std::min<int64_t>(h, avail_h);
    }
    return Rect{static_cast<int>(clamp_side(off.x)), static_cast<int>(clamp_side(off.y)), static_cast<int>(clamp_side(w)),
                static_cast<int>(clamp_side(h))};
}

// Missing sizes give 400x300, and each side is at least 20, e.g. 10x500 becomes 20x500.
Size window_size(const Value& face) {
    Value sz = fld(face, names().size);
    if (sz.type != TypeId::pair) return {400, 300};
    return {static_cast<int>(clamp_side(std::max<int64_t>(sz.pair.x, 20))), static_cast<int>(clamp_side(std::max<int64_t>(sz.pair.y, 20)))};
}

// --- show -------------------------------------------------------------------------------------

Rect intersect(const Rect& a, const Rect& b) {
    // Disjoint rectangles give zero width or height, not negative. For example, 0,0 10x10 and 5,5
    // 10x10 give 5,5 5x5.
    int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Where a face lies in its window: its own rectangle moved by its panel's place, and the part of
// it that its panels leave visible.
void place_entry(WindowRecord& r, ChildEntry& e, int avail_w, int avail_h, bool limit) {
    if (e.parent < 0) {
        e.box = e.shown = child_rect(e.face, avail_w, avail_h, limit);
        return;
    }
    // A panel always precedes its faces in the list, so its box and shown area are already set
    // when this runs.
    const ChildEntry& panel = r.children[static_cast<size_t>(e.parent)];
    // An inner face's size is never limited to the window; only its visible part is cut, by the
    // panel's shown area.
    Rect rc = child_rect(e.face, 0, 0, false);
    e.box = Rect{static_cast<int>(clamp_side(int64_t{rc.x} + panel.box.x)), static_cast<int>(clamp_side(int64_t{rc.y} + panel.box.y)),
                 rc.w, rc.h};
    e.shown = intersect(e.box, panel.shown);
}

// Makes the children of a pane, each face followed by the faces of its own pane (to the depth
// that parent-face links reach), so that inner faces lie above their panel.
void add_children(WindowRecord& r, const Value& pane, int parent, int depth, int avail_w, int avail_h) {
    // Stops at nine levels, the same depth set_parents reaches, so every face made here has a
    // parent-face link.
    if (pane.type != TypeId::block || depth >= 9) return;
    Platform& p = *loaded_platform();
    // The pane is read once: a face's script may change it while children are made.
    std::vector<Value, GcAllocator<Value>> faces(pane.series->cells() + pane.index, pane.series->cells() + pane.series->length);
    for (const Value& f : faces) {
        if (f.type != TypeId::object) continue;
        // Only top-level faces start a set_parents walk, which then sets the links of the whole
        // subtree below them.
        if (parent < 0) set_parents(f, r.face, 0);
        ChildEntry e;
        e.kind = classify(f);
        e.face = f;
        e.parent = parent;
        font_of(f, e);
        place_entry(r, e, avail_w, avail_h, true);
        // A check or radio starts checked when either data or state is truthy.
        bool checked = (e.kind == 4 || e.kind == 5) && (truthy(fld(f, names().data)) || truthy(fld(f, names().state)));
        std::string text = e.kind >= 1 && e.kind <= 5 ? face_text(f) : "";
        // The native child covers only the visible part, so a face cut off by its panel gets a
        // smaller control.
        e.id = p.create_child(r.window, child_kind(e.kind), e.shown, text, e.font(), checked);
        r.children.push_back(std::move(e));
        // Recursing right after pushing puts a panel's faces straight after it, with the panel's
        // index as their parent, so they stack above it.
        add_children(r, fld(f, names().pane), static_cast<int>(r.children.size()) - 1, depth + 1, avail_w, avail_h);
    }
}

// Makes all of a window's children afresh from its pane. A client side below 11 is taken as not
// yet real and replaced by the face's size, e.g. a client 0x0 with a face of 300x200 gives 300x200
// to lay out in.
void rebuild_children(WindowRecord& r) {
    Platform& p = *loaded_platform();
    p.set_title(r.window, title_of(r.face));
    p.destroy_children(r.window);
    r.children.clear();
    Size cs = p.client_size(r.window);
    Size fs = window_size(r.face);
    int avail_w = cs.w >= 11 ? cs.w : fs.w, avail_h = cs.h >= 11 ? cs.h : fs.h;
    add_children(r, fld(r.face, names().pane), -1, 0, avail_w, avail_h);
    p.invalidate(r.window);
}

// A face shown for the first time gets a record at the front of the list. A window is created at
// the face's offset, or at 60,60, and an existing one is resized only when its client size
// differs.
void show_window(const Value& face) {
    State& s = state();
    WindowRecord* r = record_of_face(face);
    if (!r) {
        s.windows.emplace_front();
        r = &s.windows.front();
        r->face = face;
    }
    Platform& p = need_platform();
    Size size = window_size(face);
    if (debug_on())
        std::fprintf(stderr, "[view] Show_One_Window text=%s size=%dx%d hwnd=%u\n",
                     face_text(face).empty() ? "(none)" : face_text(face).c_str(), size.w, size.h, r->window);
    if (!r->window) {
        Value off = fld(face, names().offset);
        Point pos = off.type == TypeId::pair ? Point{static_cast<int>(clamp_side(off.pair.x)), static_cast<int>(clamp_side(off.pair.y))}
                                             : Point{60, 60};
        r->window = p.create_window(pos, size, title_of(face));
        s.loop_running = true;
    } else {
        Size cs = p.client_size(r->window);
        if (cs.w != size.w || cs.h != size.h) p.set_client_size(r->window, size);
    }
    // Nothing more happens when the platform could not create the window.
    if (!r->window) return;
    rebuild_children(*r);
    int ms = tree_interval(face, 0);
    if (debug_on()) std::fprintf(stderr, "[rate] ms=%d\n", ms);
    // A positive interval is kept within 10..60000 ms, e.g. 5 becomes 10. An interval of 0 stops
    // any earlier timer.
    if (ms > 0) ms = std::clamp(ms, 10, 60000);
    p.set_timer(r->window, ms);
}

// Closes the window of every face that has left the screen pane, then shows each object in the
// pane from a copy of it, since the faces' scripts may change the pane.
void show_screen() {
    State& s = state();
    Value pane = screen_pane();
    for (auto& r : s.windows) {
        if (r.window && !in_screen_pane(r.face)) {
            if (debug_on()) std::fprintf(stderr, "[view] destroy stale window\n");
            destroy_window(r);
        }
    }
    if (!any_window()) s.loop_running = false;
    if (pane.type != TypeId::block) return;
    std::vector<Value, GcAllocator<Value>> faces(pane.series->cells() + pane.index, pane.series->cells() + pane.series->length);
    for (const Value& f : faces)
        if (f.type == TypeId::object) show_window(f);
}

Value focal_face();

// Used only by debugging lines, with placeholders for a non-object face or a style that is not a
// word.
const char* style_text(const Value& face) {
    if (face.type != TypeId::object) return "(nonobj)";
    Value st = fld(face, names().style);
    return is_any_word(st.type) ? st.word.sym->c_str() : "(noword)";
}

// True when a face's pane no longer lists the faces made for it: a panel whose script replaced
// or added faces is made afresh when it is shown.
bool pane_changed(const WindowRecord& r, size_t index) {
    // Counts the face's panel chain and stops at nine levels, where add_children made no children,
    // so there is nothing to compare. Otherwise the entries whose parent is this index must list
    // the pane's objects in the same order. For example, a pane of [a b] with entries for a, b and
    // c is changed.
    int depth = 0;
    for (int i = static_cast<int>(index); i >= 0; i = r.children[static_cast<size_t>(i)].parent) ++depth;
    if (depth >= 9) return false;
    Value pane = fld(r.children[index].face, names().pane);
    std::vector<Value, GcAllocator<Value>> listed;
    if (pane.type == TypeId::block)
        for (int32_t i = pane.index; i < pane.series->length; ++i)
            if (pane.series->cells()[i].type == TypeId::object) listed.push_back(pane.series->cells()[i]);
    size_t k = 0;
    for (size_t j = index + 1; j < r.children.size(); ++j) {
        if (r.children[j].parent != static_cast<int>(index)) continue;
        if (k >= listed.size() || !same_object(listed[k], r.children[j].face)) return true;
        ++k;
    }
    return k != listed.size();
}

// Finds the first entry made for the face in any window. A closed window is left alone, and a face
// that has no native child or whose pane changed rebuilds the whole window. Otherwise the native
// text is refreshed and the child repainted.
void show_child(const Value& face) {
    if (debug_on()) std::fprintf(stderr, "[show] child face\n");
    for (auto& r : state().windows) {
        for (size_t i = 0; i < r.children.size(); ++i) {
            ChildEntry& c = r.children[i];
            if (!same_object(c.face, face)) continue;
            Value focal = focal_face();
            bool focal_match = same_object(focal, face);
            if (debug_on())
                std::fprintf(stderr, "[show] entry=%u owner=%u hwnd=%u kind=%d focal-style=%s match=%d\n", c.id, r.window, c.id,
                             c.kind, style_text(focal), focal_match ? 1 : 0);
            if (!r.window) return;
            Platform& p = *loaded_platform();
            if (!c.id || pane_changed(r, i)) {
                rebuild_children(r);
                return;
            }
            if (c.kind >= 1 && c.kind <= 5) p.set_text(c.id, face_text(face));
            p.invalidate_child(c.id);
            // An edit that scripts made the focal face also gets its window activated and the
            // input focus.
            if ((c.kind == 2 || c.kind == 3) && focal_match) {
                p.activate(r.window);
                p.focus_child(c.id);
                if (debug_on()) std::fprintf(stderr, "[focus] hwnd=%u top=%u focus=%u active=%u\n", c.id, r.window, c.id, r.window);
            }
            return;
        }
    }
}

// Blocks are shown item by item from a copy, to 32 levels. The screen face shows every window, a
// face in the screen pane shows its window, and any other object is looked for as a child.
void show_value(const Value& v, int depth) {
    if (depth > 32) return;
    if (v.type == TypeId::block) {
        std::vector<Value, GcAllocator<Value>> items(v.series->cells() + v.index, v.series->cells() + v.series->length);
        for (const Value& f : items) show_value(f, depth + 1);
        return;
    }
    if (v.type != TypeId::object) return;
    if (same_object(v, screen_face())) show_screen();
    else if (in_screen_pane(v)) show_window(v);
    else show_child(v);
}

// --- reading native values back, repositioning ------------------------------------------------

void sync_native_values(WindowRecord& r) {
    // Copies what the user changed in native controls back into the faces: edit texts into text
    // and check states into data. Texts longer than 4095 bytes are cut, since the buffer is fixed.
    Platform* p = loaded_platform();
    if (!p || !r.window) return;
    static char buf[4096];
    // Copied first: setting a field runs no script, but keep the walk independent of the list.
    for (size_t i = 0; i < r.children.size(); ++i) {
        ChildEntry& c = r.children[i];
        if (c.face.type != TypeId::object) continue;
        if (c.kind == 2 || c.kind == 3) {
            size_t n = p->text(c.id, buf, 4095);
            context_set(c.face.context, names().text, string_value(std::string_view(buf, n)));
        } else if (c.kind == 4 || c.kind == 5) {
            context_set(c.face.context, names().data, logic_value(p->checked(c.id)));
        }
    }
}

// Places every entry again without limiting it to the window, then moves and repaints its native
// child. The platform logs or acts only on rectangles that changed.
void reposition_children(WindowRecord& r) {
    Platform* p = loaded_platform();
    if (!p || !r.window) return;
    // A panel comes before its faces, so their places follow from its new one.
    for (size_t i = 0; i < r.children.size(); ++i) {
        ChildEntry& c = r.children[i];
        place_entry(r, c, 0, 0, false);
        if (debug_on()) {
            std::string t = face_text(c.face);
            std::fprintf(stderr, "[repos] %s %d,%d %dx%d\n", t.empty() ? "?" : t.c_str(), c.shown.x, c.shown.y, c.shown.w, c.shown.h);
        }
        p->move_child(c.id, c.shown);
        p->invalidate_child(c.id);
    }
    p->invalidate(r.window);
}

// --- calls into scripts -----------------------------------------------------------------------

// Runs `body` with the guards of the event calls: an error is reported on `stream` with `label`
// and counts as failure; any other way out is parked for the native that entered the platform.
template <class Body>
bool guarded_call(const char* label, FILE* stream, Body body) {
    // Once a call has parked something, no further script runs until that exception is rethrown.
    // The Depth guard lowers callback_depth on every way out.
    State& s = state();
    if (s.parked) return false;
    StateGuard guard;
    ++g_interp.error_guards;
    ++s.callback_depth;
    struct Depth {
        ~Depth() { --state().callback_depth; }
    } depth;
    try {
        body();
        // A successful body also clears any pending unwind, so a break or return does not leak out
        // of the callback.
        g_interp.unwind = Unwind::none;
        return true;
    } catch (ScriptError&) {
        g_interp.unwind = Unwind::none;
        std::fflush(stdout);
        std::fprintf(stream, "%s %s %s\n", label, g_raised.id ? g_raised.id : "?", g_raised.arg1 ? g_raised.arg1 : "");
        std::fflush(stream);
        return false;
    } catch (...) {
        g_interp.unwind = Unwind::none;
        s.parked = std::current_exception();
        s.loop_running = false;
        return false;
    }
}

bool is_callable(const Value& v) { return v.type == TypeId::function || v.type == TypeId::native; }

// The argument cells are padded with none up to the function's total, and invoke gets exactly
// total cells. An event handler that declares fewer arguments than it is given simply ignores the
// rest.
Value call_function(const Value& fn, std::initializer_list<Value> args) {
    Callable* c = fn.callable;
    int total = std::max<int>(c->total, static_cast<int>(args.size()));
    std::vector<Value, GcAllocator<Value>> cells(static_cast<size_t>(total), none_value());
    int i = 0;
    for (const Value& a : args) cells[i++] = a;
    return invoke(c, cells.data(), c->total);
}

// Builds a fresh event object each time. time and value are none and double-click is always false.
Value make_event(Symbol* type, Value offset, Value key, const Value& face, const Value& window, Mods m) {
    Context* e = context_new(g_interp.root, 12);
    context_append(e, intern("type"), word_value(TypeId::word, type));
    context_append(e, intern("time"), none_value());
    context_append(e, intern("offset"), offset);
    context_append(e, intern("key"), key);
    context_append(e, intern("face"), face);
    context_append(e, intern("window"), window);
    context_append(e, intern("value"), none_value());
    context_append(e, intern("shift"), logic_value(m.shift));
    context_append(e, intern("control"), logic_value(m.control));
    context_append(e, intern("alt"), logic_value(m.alt));
    context_append(e, intern("double-click"), logic_value(false));
    return object_value(e);
}

// detect of the window face; true when it consumes the event.
bool call_detect(const Value& window, const Value& event) {
    Value feel = fld(window, names().feel);
    Value detect = fld(feel, names().detect);
    if (!is_callable(detect)) return false;
    Value result = none_value();
    bool ok = guarded_call("** View event error:", stderr, [&] { result = call_function(detect, {window, event}); });
    // A detect that failed, or returned anything other than an object, consumes the event.
    // Returning the event object, or any object, passes it on.
    return !ok || result.type != TypeId::object;
}

// True only when an engage function exists and ran without error. The mouse Up handler uses this
// to decide whether the face's action runs.
bool call_engage(const Value& face, Symbol* action, const Value& event) {
    Value feel = fld(face, names().feel);
    Value engage = fld(feel, names().engage);
    if (!is_callable(engage)) return false;
    return guarded_call("** View event error:", stderr, [&] {
        call_function(engage, {face, word_value(TypeId::word, action), event});
    });
}

// A function action gets the face and none. A block action is evaluated. Errors of either kind are
// reported on stdout.
void run_face_action(const Value& face) {
    Value action = fld(face, names().action);
    if (is_callable(action))
        guarded_call("** View action error:", stdout, [&] { call_function(action, {face, none_value()}); });
    else if (action.type == TypeId::block)
        guarded_call("** View action error:", stdout, [&] { do_block(action); });
}

// Looks the window record up again after script code ran: the code may have closed it.
WindowRecord* live_record(const Value& window_face) {
    WindowRecord* r = record_of_face(window_face);
    return r && r->window ? r : nullptr;
}

// The native values are read back first, so the action sees the current texts and checks.
// Afterwards the window is repositioned, if it is still open, since the action may have moved
// faces.
void run_action(ChildId id) {
    WindowRecord* r = nullptr;
    ChildEntry* e = entry_of(id, &r);
    if (!e) return;
    Value face = e->face, window = r->face;
    sync_native_values(*r);
    run_face_action(face);
    if (WindowRecord* w = live_record(window)) {
        if (debug_on()) std::fprintf(stderr, "[action] reposition\n");
        reposition_children(*w);
    }
}

// Searches depth-first, checking a face's own keycode before its pane, to 13 levels. A keycode may
// be a char or word, or a block of them, and the first match wins.
Value find_keycode_face(const Value& face, const Value& key, int depth) {
    if (depth >= 13 || face.type != TypeId::object) return none_value();
    Value kc = fld(face, names().keycode);
    auto matches = [&](const Value& v) {
        return (v.type == TypeId::char_ || is_any_word(v.type)) && series::value_equal(v, key, false);
    };
    if (matches(kc)) return face;
    if (kc.type == TypeId::block)
        for (int32_t i = kc.index; i < kc.series->length; ++i)
            if (matches(kc.series->cells()[i])) return face;
    Value pane = fld(face, names().pane);
    if (pane.type == TypeId::object) return find_keycode_face(pane, key, depth + 1);
    if (pane.type == TypeId::block)
        for (int32_t i = pane.index; i < pane.series->length; ++i) {
            Value f = find_keycode_face(pane.series->cells()[i], key, depth + 1);
            if (f.type == TypeId::object) return f;
        }
    return none_value();
}

// A letter counts only with Control and becomes the control character of that number, e.g. Control
// with n=3 gives char 3. Function keys 1..12 become the words f1..f12, and other named keys become
// words or chars.
Value key_value(const KeyPress& k) {
    auto word = [](const char* w) { return word_value(TypeId::word, intern(w)); };
    switch (k.key) {
    case Key::Letter:
        return k.mods.control && k.n >= 1 && k.n <= 26 ? char_value(static_cast<uint8_t>(k.n)) : none_value();
    case Key::F: return k.n >= 1 && k.n <= 12 ? word(("f" + std::to_string(k.n)).c_str()) : none_value();
    case Key::Backspace: return char_value(8);
    case Key::Tab: return char_value(9);
    case Key::Enter: return char_value(13);
    case Key::Escape: return char_value(27);
    case Key::PageUp: return word("page-up");
    case Key::PageDown: return word("page-down");
    case Key::End: return word("end");
    case Key::Home: return word("home");
    case Key::Left: return word("left");
    case Key::Up: return word("up");
    case Key::Right: return word("right");
    case Key::Down: return word("down");
    case Key::Insert: return word("insert");
    case Key::Delete: return word("delete");
    default: return none_value();
    }
}

// The key's code as the debugging lines give it: letters and the named keys by their usual
// virtual-key numbers.
unsigned virtual_key(const KeyPress& k) {
    // Used only for the debugging line.
    switch (k.key) {
    case Key::Letter: return 'A' + static_cast<unsigned>(k.n) - 1;
    case Key::F: return 0x70 + static_cast<unsigned>(k.n) - 1;
    case Key::Backspace: return 8;
    case Key::Tab: return 9;
    case Key::Enter: return 13;
    case Key::Escape: return 27;
    case Key::PageUp: return 0x21;
    case Key::PageDown: return 0x22;
    case Key::End: return 0x23;
    case Key::Home: return 0x24;
    case Key::Left: return 0x25;
    case Key::Up: return 0x26;
    case Key::Right: return 0x27;
    case Key::Down: return 0x28;
    case Key::Insert: return 0x2d;
    case Key::Delete: return 0x2e;
    default: return 0;
    }
}

Value focal_face();

// The edits' texts as a key event sees them after the read-back; handles are the platform's ids.
void debug_sync(const WindowRecord& r) {
    // Writes one debugging line for each field and area, showing the text its face holds after the
    // read-back and which child the focal face is.
    Value focal = focal_face();
    platform::ChildId focus = 0;
    for (const ChildEntry& c : r.children)
        if (same_object(c.face, focal)) focus = c.id;
    for (const ChildEntry& c : r.children) {
        if (c.kind != 2 && c.kind != 3) continue;
        Value t = fld(c.face, names().text);
        std::string text = t.type == TypeId::string ? std::string(t.series->view(t.index)) : "(non-string)";
        int len = t.type == TypeId::string ? static_cast<int>(t.series->length - t.index) : 0;
        std::fprintf(stderr, "[key] sync %s hwnd=%u focus=%u len=%d text=%s\n", c.kind == 3 ? "area" : "field", c.id, focus, len,
                     text.c_str());
    }
}

// Prefers screen-face/focal-face and falls back to the global focal-face word when that is not an
// object.
Value focal_face() {
    Value sf = screen_face();
    Value f = fld(sf, names().focal_face);
    if (f.type != TypeId::object) {
        Value* g = context_find(g_interp.root, names().focal_face);
        f = g && g->type == TypeId::object ? *g : none_value();
    }
    if (debug_on()) std::fprintf(stderr, "[focusdbg] focal type=%d style=%s\n", static_cast<int>(f.type), style_text(f));
    return f;
}

// On each timer tick every face in the tree that has a positive rate gets a time engage, whatever
// its own interval is. The window's timer runs at the fastest rate, so with faces at 100 and 500
// ms both are engaged every 100 ms.
void tick_faces(const Value& face, const Value& window, int depth) {
    if (depth >= 13) return;
    if (face.type == TypeId::block) {
        std::vector<Value, GcAllocator<Value>> items(face.series->cells() + face.index, face.series->cells() + face.series->length);
        for (const Value& f : items) tick_faces(f, window, depth + 1);
        return;
    }
    if (face.type != TypeId::object) return;
    if (rate_interval(fld(face, names().rate)) > 0) {
        if (debug_on()) {
            Value engage = fld(fld(face, names().feel), names().engage);
            std::fprintf(stderr, "[time] depth=%d rate=%d feel=%s\n", depth, rate_interval(fld(face, names().rate)),
                         type_name(engage.type));
        }
        // A tick event has offset 0x0 and no key, and names the ticking face as both face and
        // window.
        call_engage(face, intern("time"), make_event(intern("time"), pair_value(0, 0), none_value(), face, face, Mods{}));
    }
    tick_faces(fld(face, names().pane), window, depth + 1);
}

// --- the sink -----------------------------------------------------------------------------------

// Draws on another surface at an offset: a face cut off by its panel keeps its own coordinates.
class ShiftedSurface final : public Surface {
public:
    // Adds dx and dy to every position it draws; sizes and fonts pass through unchanged. For
    // example, a face whose box starts at x 40 while its shown part starts at 50 gets dx -10, so
    // its own x 10 lands at 0 in the native child.
    ShiftedSurface(Surface& s, int dx, int dy) : m_s(s), m_dx(dx), m_dy(dy) {}
    void fill_rect(int x, int y, int w, int h, Rgb c) override { m_s.fill_rect(x + m_dx, y + m_dy, w, h, c); }
    void frame_rect(int x, int y, int w, int h, Rgb c) override { m_s.frame_rect(x + m_dx, y + m_dy, w, h, c); }
    void hline(int x, int y, int w, Rgb c) override { m_s.hline(x + m_dx, y + m_dy, w, c); }
    void vline(int x, int y, int h, Rgb c) override { m_s.vline(x + m_dx, y + m_dy, h, c); }
    void polygon(const graphics::SurfacePoint* pts, int n, Rgb fill, Rgb outline) override {
        // The points are copied before moving them, so the caller's array is left untouched.
        std::vector<graphics::SurfacePoint> moved(pts, pts + n);
        for (auto& q : moved) q.x += m_dx, q.y += m_dy;
        m_s.polygon(moved.data(), n, fill, outline);
    }
    void text(int x, int top, std::string_view t, const FontSpec& f, Rgb c) override { m_s.text(x + m_dx, top + m_dy, t, f, c); }
    void text_centred(int x, int y, int w, int h, std::string_view t, const FontSpec& f, Rgb c) override {
        m_s.text_centred(x + m_dx, y + m_dy, w, h, t, f, c);
    }
    int line_height(const FontSpec& f) override { return m_s.line_height(f); }
    void blit_rgba(int x, int y, int w, int h, const uint8_t* rgba) override { m_s.blit_rgba(x + m_dx, y + m_dy, w, h, rgba); }

private:
    Surface& m_s;
    int m_dx, m_dy;
};

class ViewSink final : public Sink {
public:
    // A key with no View meaning is passed on. Otherwise the native values are read back and the
    // window's detect sees the key first. If detect does not consume it, the first face whose
    // keycode matches runs its action, and the window is then repositioned.
    bool key(WindowId w, const KeyPress& k) override {
        WindowRecord* r = record_of_window(w);
        if (!r) return false;
        Value kv = key_value(k);
        if (debug_on())
            std::fprintf(stderr, "[key] vk=%u ctrl=%d key=%s\n", virtual_key(k), k.mods.control ? 1 : 0,
                         kv.type == TypeId::none ? "none" : kv.type == TypeId::char_ ? "char" : kv.word.sym->c_str());
        if (kv.type == TypeId::none) return false;
        Value window = r->face;
        sync_native_values(*r);
        if (debug_on()) debug_sync(*r);
        Value ev = make_event(intern("key"), pair_value(k.x, k.y), kv, window, window, k.mods);
        if (call_detect(window, ev)) {
            if (debug_on()) std::fprintf(stderr, "[key] handled by window detect\n");
            return true;
        }
        if (debug_on()) std::fprintf(stderr, "[key] not handled\n");
        // A detect that closed the window still consumes the key.
        if (!live_record(window)) return true;
        Value target = find_keycode_face(window, kv, 0);
        // With no matching keycode face the key is not consumed, so the platform hands it to the
        // focused control.
        if (target.type != TypeId::object) return false;
        run_face_action(target);
        if (WindowRecord* again = live_record(window)) reposition_children(*again);
        return true;
    }
    // The window's detect may veto the close. Otherwise a window in the screen pane is removed
    // from the pane, and show_screen then closes it. Any other window is destroyed directly.
    void close(WindowId w) override {
        WindowRecord* r = record_of_window(w);
        if (!r) return;
        Value window = r->face;
        sync_native_values(*r);
        Value ev = make_event(intern("close"), pair_value(0, 0), none_value(), window, window, Mods{});
        if (call_detect(window, ev)) return;
        r = live_record(window);
        if (!r) return;
        Value pane = screen_pane();
        if (pane.type == TypeId::block && in_screen_pane(window)) {
            for (int32_t i = pane.index; i < pane.series->length; ++i)
                if (same_object(pane.series->cells()[i], window)) {
                    series_remove(pane.series, i, 1);
                    break;
                }
            guarded_call("** View event error:", stderr, [] { show_screen(); });
        } else {
            destroy_window(*r);
        }
    }
    // Acts only for faces whose options contain resize, as a word or inside a block. The resizing
    // flag ignores notices that arrive while the detect or rebuild is running, and it is cleared
    // on whatever record remains afterwards.
    void size(WindowId w, int width, int height) override {
        WindowRecord* r = record_of_window(w);
        if (!r || r->resizing || width < 2 || height < 2) return;
        Value opts = fld(r->face, names().options);
        bool wants = is_any_word(opts.type) && opts.word.sym->folded == names().resize->folded;
        if (opts.type == TypeId::block)
            for (int32_t i = opts.index; i < opts.series->length; ++i) {
                const Value& o = opts.series->cells()[i];
                if ((o.type == TypeId::word || o.type == TypeId::lit_word) && o.word.sym->folded == names().resize->folded) wants = true;
            }
        if (!wants) return;
        Value window = r->face;
        r->resizing = true;
        // The new size is stored before detect runs, so the script sees it in window/size.
        context_set(window.context, names().size, pair_value(width, height));
        call_detect(window, make_event(intern("resize"), pair_value(width, height), none_value(), window, window, Mods{}));
        if ((r = live_record(window))) {
            guarded_call("** View event error:", stderr, [&] { rebuild_children(*r); });
            if ((r = record_of_face(window))) r->resizing = false;
        } else if ((r = record_of_face(window))) {
            r->resizing = false;
        }
    }
    // Ticks are dropped while any alert is open, so no timer script runs behind it.
    void timer(WindowId w) override {
        if (state().alerts > 0) return;
        WindowRecord* r = record_of_window(w);
        if (!r) return;
        if (debug_on()) std::fprintf(stderr, "[timer] wp=1\n");
        tick_faces(r->face, r->face, 0);
    }
    void click(ChildId c) override { run_action(c); }
    // Ids that belong to no entry are ignored.
    void focus(ChildId c) override {
        ChildEntry* e = entry_of(c, nullptr);
        if (!e) return;
        // Only a field the screen face has: one added here would hide the global word, which
        // the scripts' focus sets, from every later lookup.
        Value sf = screen_face();
        if (sf.type == TypeId::object)
            if (Value* slot = context_find(sf.context, names().focal_face)) *slot = e->face;
        context_set(g_interp.root, names().focal_face, e->face);
        // The scripts route keys to the face named in system/view (a text-list picks with the
        // arrows): once an edit has the focus, that face has lost it.
        if (Value* v = system_view())
            if (Value* slot = context_find(v->context, names().focal_face); slot && slot->type == TypeId::object &&
                                                                            !same_object(*slot, e->face))
                *slot = none_value();
    }
    // The window coordinates are reduced by each offset up the parent-face chain, until the window
    // face or 12 steps. For example, a face at 20,30 inside a panel at 100,50, with the pointer at
    // 130,90, gets 10,10.
    void mouse(ChildId c, Mouse m, int wx, int wy, Mods mods) override {
        WindowRecord* r = nullptr;
        ChildEntry* e = entry_of(c, &r);
        if (!e || !r->window) return;
        Value face = e->face, window = r->face;
        sync_native_values(*r);
        // The point relative to the face: through the parent-face chain, up to the window.
        int64_t x = wx, y = wy;
        Value f = face;
        for (int i = 0; i < 12 && f.type == TypeId::object && !same_object(f, window); ++i) {
            Value off = fld(f, names().offset);
            if (off.type == TypeId::pair) {
                x = graphics::sat_sub(x, off.pair.x);
                y = graphics::sat_sub(y, off.pair.y);
            }
            f = fld(f, names().parent_face);
        }
        // Down, Up and Move become down, up and over, and Leave becomes away.
        const char* action = m == Mouse::Down ? "down" : m == Mouse::Up ? "up" : m == Mouse::Move ? "over" : "away";
        Platform& p = *loaded_platform();
        // Leave tracking is asked for once per canvas entered, not on every move.
        if (m == Mouse::Move && state().armed != c) {
            p.track_leave(c);
            state().armed = c;
        }
        if (m == Mouse::Leave && state().armed == c) state().armed = 0;  // re-armed on the next move
        Value ev = make_event(intern(action), pair_value(x, y), none_value(), face, window, mods);
        bool engaged = call_engage(face, intern(action), ev);
        // An Up that no engage handled runs the face's action, so a canvas without a feel acts
        // like a button on release.
        if (m == Mouse::Up && !engaged) run_face_action(face);
        // Only presses and releases reposition, since moves are too frequent.
        if (m == Mouse::Down || m == Mouse::Up)
            if (WindowRecord* w = live_record(window)) reposition_children(*w);
        // Repaints only when the child still exists after the scripts ran.
        if (entry_of(c, nullptr)) p.invalidate_child(c);
    }
    // Exceptions are swallowed here because no Sink method may let one cross into the platform.
    void paint_background(WindowId w, Surface& s, int top, int width, int height, int client_h) override {
        WindowRecord* r = record_of_window(w);
        if (!r) return;
        try {
            paint_window_background(r->face, s, top, width, height, client_h);
        } catch (...) {
        }
    }
    // An unknown id gets a flat grey fill so the area is not left unpainted. A top-level canvas
    // first paints the window background from its own top down, then the face over it, at its own
    // size.
    void paint_canvas(ChildId c, Surface& s, int w, int h) override {
        WindowRecord* r = nullptr;
        ChildEntry* e = entry_of(c, &r);
        try {
            if (!e) {
                s.fill_rect(0, 0, w, h, {224, 224, 224});
                return;
            }
            if (e->parent >= 0) {
                // Under a panel's face lies the panel, which the platform has painted first; the
                // face is drawn whole, moved by what its panels cut off at its top and left.
                ShiftedSurface shifted(s, e->box.x - e->shown.x, e->box.y - e->shown.y);
                view::paint_canvas(e->face, e->kind, e->font(), shifted, e->box.w, e->box.h);
                return;
            }
            Rect rc = child_rect(e->face, 0, 0, false);
            Size cs = loaded_platform()->client_size(r->window);
            paint_window_background(r->face, s, rc.y, w, h, cs.h);
            view::paint_canvas(e->face, e->kind, e->font(), s, w, h);
        } catch (...) {
        }
    }
    // Painting errors are swallowed, as in the other paint calls.
    void paint_button(ChildId c, Surface& s, int w, int h, bool pressed, bool disabled) override {
        ChildEntry* e = entry_of(c, nullptr);
        if (!e) return;
        try {
            view::paint_button(e->face, e->font(), s, w, h, pressed, disabled);
        } catch (...) {
        }
    }
};

// Created on first use and never deleted, so the pointer handed to load_platform stays valid for
// the rest of the process.
Sink& the_sink() {
    static ViewSink* sink = new ViewSink();
    return *sink;
}

// --- loops ------------------------------------------------------------------------------------

// What scripts printed must be out before the process sleeps for input: a reader on a pipe (a
// test driver, a log) sees an action's output when it happens, not at exit.
bool wait_for_input(Platform& p, double seconds, bool key_filter) {
    std::fflush(stdout);
    return p.wait_events(seconds, key_filter);
}

// Each round first moves queued recorder input to the platform, handles all pending events, then
// waits without limit. The loop ends when a callback parked an exception, the loop was stopped,
// the last window closed, or the platform says nothing more will come. Anything parked is rethrown
// after the loop.
void main_loop() {
    State& s = state();
    Platform* p = loaded_platform();
    if (!p || !any_window()) {
        s.loop_running = false;
        return;
    }
    s.loop_running = true;
    for (;;) {
        feed_recorder();
        p->pump(true);
        if (s.parked || !s.loop_running) break;
        if (!any_window()) break;
        if (!wait_for_input(*p, -1, true)) break;
        if (s.parked || !s.loop_running || !any_window()) break;
    }
    s.loop_running = false;
    rethrow_parked();
}

// Scanning from the end of the pane, the last face whose feel has pop-detect is the modal one.
// Without one, the last face counts only when the pane holds at least two items and that last item
// is an object.
Value modal_target() {
    Value pane = screen_pane();
    if (pane.type != TypeId::block) return none_value();
    const Value* cells = pane.series->cells();
    int32_t n = pane.series->length - pane.index;
    for (int32_t i = pane.series->length - 1; i >= pane.index; --i) {
        Value feel = fld(cells[i], names().feel);
        if (feel.type == TypeId::object && context_find(feel.context, names().pop_detect)) return cells[i];
    }
    if (n >= 2 && cells[pane.series->length - 1].type == TypeId::object) return cells[pane.series->length - 1];
    return none_value();
}

// Waits in 10 ms steps until the target leaves the screen pane, no window is left, a callback
// parks something, or the platform has nothing more to give.
void modal_wait(const Value& target) {
    Platform* p = loaded_platform();
    while (p && any_window() && in_screen_pane(target)) {
        feed_recorder();
        if (!wait_for_input(*p, 0.01, true)) break;
        if (state().parked) break;
    }
    rethrow_parked();
}

// Without a platform this simply sleeps. Otherwise it waits on the platform's own clock in steps
// of at most 10 ms, so on the recording platform the time is virtual, e.g. 0.03 s passes as three
// waits and fires the timers due in that span.
void timed_wait(double seconds) {
    Platform* p = loaded_platform();
    if (!p) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return;
    }
    double end = p->clock() + seconds;
    for (;;) {
        double left = end - p->clock();
        if (left <= 0 || state().parked) break;
        feed_recorder();
        wait_for_input(*p, std::min(0.01, left), true);
    }
    rethrow_parked();
}

}  // namespace vanto::view
