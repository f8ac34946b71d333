// The View natives: show, hide, unview, wait, do-events, the requesters, alert, get-face and
// set-face, init-view-system; and the bridge between test scripts and the recording platform.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "eval/api.h"
#include "text/molder.h"
#include "view/platform/recording.h"
#include "view/state.h"
#include "view/view.h"

namespace vanto::view {

using namespace platform;

namespace {

// Matches a word of any word type by its name alone, ignoring case and ignoring its binding.
bool is_word_named(const Value& v, const char* name) {
    return is_any_word(v.type) && names_equal_nocase(v.word.sym->view(), name);
}

// None when system_view gives null. The recorder object exists only after n_init_view_system ran
// with VX_VIEW_PLATFORM set to "record".
Value recorder() {
    Value* v = system_view();
    return v ? fld(*v, intern("recorder")) : none_value();
}

// Null when the face has no record or its record holds no open window (a window id of 0).
WindowRecord* window_of(const Value& face) {
    WindowRecord* r = record_of_face(face);
    return r && r->window ? r : nullptr;
}

// Searches the children of every window record for the same object, counting a match only while
// its window is open; 0 when none matches.
ChildId child_of(const Value& face) {
    for (auto& r : state().windows)
        for (auto& c : r.children)
            if (same_object(c.face, face) && r.window) return c.id;
    return 0;
}

// A face that is an open window gives its window id before any child match is tried; an unknown
// face gives 0.
uint32_t id_of(const Value& face) {
    if (WindowRecord* r = window_of(face)) return r->window;
    return child_of(face);
}

// The window-client point of a face's top-left corner (through its parent-face chain).
Point origin_of(const Value& face) {
    int64_t x = 0, y = 0;
    Value f = face;
    // The walk stops at a window face, whose own offset is not added because the point is
    // window-client. It also stops at a non-object or after 12 steps, which bounds a cyclic parent
    // chain. Example: a face at 10x5 in a panel at 20x30 in a window gives 30x35.
    for (int i = 0; i < 12 && f.type == TypeId::object && !window_of(f); ++i) {
        Value off = fld(f, names().offset);
        if (off.type == TypeId::pair) x += off.pair.x, y += off.pair.y;
        f = fld(f, names().parent_face);
    }
    return {static_cast<int>(x), static_cast<int>(y)};
}

// Turns a char or a word into a KeyPress. A printable char yields Key::None and goes into `typed`
// instead, and an unknown word also yields Key::None.
KeyPress key_press(const Value& k, Mods mods, std::string& typed) {
    KeyPress p{Key::None, 0, mods, 0, 0};
    if (k.type == TypeId::char_) {
        uint8_t c = k.chr;
        switch (c) {
        case 8: p.key = Key::Backspace; break;
        case 9: p.key = Key::Tab; break;
        case 13: p.key = Key::Enter; break;
        case 27: p.key = Key::Escape; break;
        default:
            // The codes 8, 9, 13 and 27 were matched above, so only the other codes from 1 to 26
            // land here. Example: char 3 gives Key::Letter with n 3 and Control added to the given
            // modifiers.
            if (c >= 1 && c <= 26) {
                p.key = Key::Letter;
                p.n = c;
                p.mods.control = true;
            } else {
                // A printable key: no event, the character goes to the focused edit.
                typed.assign(1, static_cast<char>(c));
            }
        }
        return p;
    }
    if (!is_any_word(k.type)) return p;
    std::string w(k.word.sym->view());
    // Example: "f12" gives Key::F with n 12. atoi stops at the first non-digit, so "F1x" gives n
    // 1.
    if (w.size() >= 2 && (w[0] == 'f' || w[0] == 'F') && std::isdigit(static_cast<unsigned char>(w[1]))) {
        p.key = Key::F;
        p.n = std::atoi(w.c_str() + 1);
        return p;
    }
    static const std::pair<const char*, Key> kWords[] = {{"page-up", Key::PageUp}, {"page-down", Key::PageDown}, {"end", Key::End},
                                                         {"home", Key::Home},       {"left", Key::Left},          {"up", Key::Up},
                                                         {"right", Key::Right},     {"down", Key::Down},          {"insert", Key::Insert},
                                                         {"delete", Key::Delete}};
    // The names are all distinct, so at most one entry matches.
    for (auto& [name, key] : kWords)
        if (names_equal_nocase(w, name)) p.key = key;
    return p;
}

}  // namespace

// Input words, each followed by its arguments:
//   key <char or word>  (a char 1..26 is that letter with Control)      type <face> <string>
//   click <face>        close <window face>       resize <window face> <pair>
//   mouse <face> <over|down|up|away> <pair relative to the face>        tick <ms>
//   paint <window face> focus <face>      answer <block of file paths, or none>
//   shift / control / alt: the modifiers of the next input
void feed_recorder() {
    State& s = state();
    // Does nothing unless a recording platform has been loaded.
    if (!s.recording) return;
    Value rec = recorder();
    Value input = fld(rec, intern("input"));
    if (input.type != TypeId::block || input.series->length == 0) return;
    // The items are copied and the input block emptied before any is fed, so each command is fed
    // once. Input a script appends later forms a fresh batch at the next call.
    std::vector<Value, GcAllocator<Value>> items(input.series->cells(), input.series->cells() + input.series->length);
    series_set_length(input.series, 0);
    // Modifier words accumulate here and apply to the next pushed input only. They are reset below
    // after a push but survive "answer" and unknown words.
    Mods mods{};
    size_t i = 0;
    // Arguments may be words naming faces; command words are taken as they are.
    auto next = [&]() {
        if (i >= items.size()) return none_value();
        Value v = items[i++];
        if (v.type == TypeId::word)
            if (Value* slot = lookup_word(v.word.sym, v.word.binding)) return *slot;
        return v;
    };
    while (i < items.size()) {
        Value cmd = items[i++];
        RecInput in{};
        in.mods = mods;
        if (is_word_named(cmd, "shift")) { mods.shift = true; continue; }
        if (is_word_named(cmd, "control")) { mods.control = true; continue; }
        if (is_word_named(cmd, "alt")) { mods.alt = true; continue; }
        if (is_word_named(cmd, "key")) {
            in.kind = RecInput::Kind::Key;
            // A key's word is its name, even where the word also names a function (insert, delete).
            in.key = key_press(i < items.size() ? items[i++] : none_value(), mods, in.text);
            // Takes the modifiers from the KeyPress, which include the Control that key_press adds
            // for a letter code.
            in.mods = in.key.mods;
            // Keys go to the window that was shown last (the one a user would be typing into).
            for (auto& r : s.windows)
                if (r.window) { in.id = r.window; break; }
        } else if (is_word_named(cmd, "type")) {
            in.kind = RecInput::Kind::Type;
            in.id = id_of(next());
            Value t = next();
            // A text that is not a string leaves in.text empty; the string is read from its own
            // index.
            if (t.type == TypeId::string) in.text = std::string(t.series->view(t.index));
        } else if (is_word_named(cmd, "click")) {
            in.kind = RecInput::Kind::Click;
            in.id = id_of(next());
        } else if (is_word_named(cmd, "focus")) {
            in.kind = RecInput::Kind::Focus;
            in.id = id_of(next());
        } else if (is_word_named(cmd, "close")) {
            in.kind = RecInput::Kind::Close;
            in.id = id_of(next());
        } else if (is_word_named(cmd, "paint")) {
            in.kind = RecInput::Kind::Paint;
            in.id = id_of(next());
        } else if (is_word_named(cmd, "resize")) {
            in.kind = RecInput::Kind::Resize;
            in.id = id_of(next());
            Value p = next();
            // Without a pair, a and b stay 0.
            if (p.type == TypeId::pair) in.a = static_cast<int>(p.pair.x), in.b = static_cast<int>(p.pair.y);
        } else if (is_word_named(cmd, "mouse")) {
            in.kind = RecInput::Kind::Mouse;
            Value face = next();
            in.id = id_of(face);
            Value what = next();
            // Any value other than down, up or away, none included, counts as a move.
            in.mouse = is_word_named(what, "down") ? Mouse::Down : is_word_named(what, "up") ? Mouse::Up
                     : is_word_named(what, "away") ? Mouse::Leave : Mouse::Move;
            Value p = next();
            // The pair is relative to the face and the platform wants window-client points, so the
            // face's origin is added. Example: 5x5 on a face whose origin is 30x35 gives 35x40.
            Point o = origin_of(face);
            if (p.type == TypeId::pair) in.a = o.x + static_cast<int>(p.pair.x), in.b = o.y + static_cast<int>(p.pair.y);
        } else if (is_word_named(cmd, "tick")) {
            in.kind = RecInput::Kind::Tick;
            Value n = next();
            // A tick that is not an integer counts as 0 ms.
            in.a = n.type == TypeId::integer ? static_cast<int>(n.integer) : 0;
        } else if (is_word_named(cmd, "answer")) {
            // An answer is queued on the recording as a preset dialog result rather than as an
            // input. A non-block such as none queues a refusal with no paths, and only string-type
            // values of a block become paths.
            Value a = next();
            std::vector<std::string> paths;
            if (a.type == TypeId::block)
                for (int32_t k = a.index; k < a.series->length; ++k) {
                    const Value& p = a.series->cells()[k];
                    if (is_any_string(p.type)) paths.emplace_back(p.series->view(p.index));
                }
            s.recording->push_answer(a.type == TypeId::block, std::move(paths));
            continue;
        } else {
            // An unknown command consumes none of its arguments, so each of them is then read as a
            // command in turn.
            continue;
        }
        mods = {};
        s.recording->push(std::move(in));
    }
}

// Creates the recording platform and stores it in the state, where feed_recorder and n_wait find
// it. Each log line is appended as a string to the recorder's log block. The recorder is looked up
// anew for every line, so lines are dropped while there is no log block.
Platform* load_recording(Sink* sink) {
    State& s = state();
    s.recording = make_recording(sink);
    s.recording->set_log([](const std::string& line) {
        Value log = fld(recorder(), intern("log"));
        if (log.type == TypeId::block) series_append(log.series, string_value(line));
    });
    return s.recording;
}

// --- natives ----------------------------------------------------------------------------------

void n_show(Call& c) {
    // The result is set before the window work, so it stands even when rethrow_parked raises
    // afterwards.
    Value v = c.arg(0);
    c.set(v);
    show_value(v, 0);
    rethrow_parked();
}

void n_hide(Call& c) { c.set(c.arg(0)); }

void n_unview(Call& c) {
    // Destroys every window record and clears loop_running, so a running do-events loop leaves at
    // its next check.
    for (auto& r : state().windows) destroy_window(r);
    state().loop_running = false;
    c.set_none();
}

void n_view(Call& c) { c.set_none(); }
void n_layout(Call& c) { c.set_none(); }
void n_stylize(Call& c) { c.set(c.arg(0)); }

void n_wait(Call& c) {
    c.set_none();
    Value v = c.arg(0);
    Platform* p = loaded_platform();
    switch (v.type) {
    // With a platform, the queued recorded input is fed first, then the platform pumps once.
    // Without one, wait returns at once.
    case TypeId::none:
    case TypeId::unset:
        if (p) {
            feed_recorder();
            p->pump(true);
            rethrow_parked();
        }
        return;
    case TypeId::integer:
        // The integer is capped at 1e9 and passed in the same unit as the decimal case. Zero and
        // negative values return at once.
        if (v.integer > 0) timed_wait(static_cast<double>(std::min<int64_t>(v.integer, 1000000000)));
        return;
    case TypeId::decimal:
        // Truncated to thousandths after capping: 1.23456 waits 1.234.
        if (v.decimal > 0) timed_wait(std::trunc(std::min(v.decimal, 1e9) * 1000) / 1000);
        return;
    case TypeId::time: {
        // Converted to whole milliseconds and back to seconds. Example: 0:00:01.5 gives 1500 ms,
        // then 1.5. A total under 1 ms does not wait.
        int64_t ms = v.time.secs * 1000 + v.time.nanos / 1000000;
        if (ms > 0) timed_wait(ms / 1000.0);
        return;
    }
    case TypeId::block:
        // Only an empty block, one at or past its tail, waits: on the modal target when there is
        // one, else in the main loop. A block with values returns at once.
        if (v.index >= v.series->length) {
            Value target = modal_target();
            if (target.type == TypeId::object) modal_wait(target);
            else main_loop();
        }
        return;
    default: return;
    }
}

void n_do_events(Call& c) {
    c.set_none();
    State& s = state();
    Platform* p = loaded_platform();
    if (!p) return;
    s.loop_running = true;
    // Each round feeds recorded input and then waits with no time limit. The loop ends when unview
    // clears loop_running, when the last window goes, when something is parked, or when
    // wait_for_input reports false.
    while (s.loop_running && any_window() && !s.parked) {
        feed_recorder();
        if (!wait_for_input(*p, -1, false)) break;
    }
    s.loop_running = false;
    rethrow_parked();
}

void n_init_view_system(Call& c) {
    c.set_none();
    // Nothing happens when system is missing or is not an object.
    Value* sys = context_find(g_interp.root, sym::system);
    if (!sys || sys->type != TypeId::object) return;
    Value* view = context_find(sys->context, names().view);
    if (!view || view->type != TypeId::object) {
        context_set(sys->context, names().view, object_value(context_new(g_interp.root)));
        view = context_find(sys->context, names().view);
    }
    Context* v = view->context;
    // Each field is added only when missing, so a second call keeps any values a script set.
    if (context_find_index(v, intern("screen-gob")) < 0) context_append(v, intern("screen-gob"), none_value());
    if (context_find_index(v, intern("screen-size")) < 0) context_append(v, intern("screen-size"), pair_value(1024, 768));
    if (context_find_index(v, intern("screen-offset")) < 0) context_append(v, intern("screen-offset"), pair_value(0, 0));
    const char* sel = std::getenv("VX_VIEW_PLATFORM");
    // The recorder, with empty input and log blocks, exists only under the "record" selection and
    // is never replaced once it is present.
    if (sel && std::strcmp(sel, "record") == 0 && context_find_index(v, intern("recorder")) < 0) {
        Context* r = context_new(g_interp.root);
        context_append(r, intern("input"), block_value());
        context_append(r, intern("log"), block_value());
        context_append(v, intern("recorder"), object_value(r));
    }
}

void n_get_face(Call& c) {
    Value f = c.arg(0);
    if (f.type != TypeId::object) return c.set_none();
    Value* t = context_find(f.context, names().text);
    // A face without a text field gives none.
    c.set(t ? *t : none_value());
}

void n_set_face(Call& c) {
    Value f = c.arg(0), v = c.arg(1);
    // A non-object face is left as it is, yet the value is still returned.
    if (f.type == TypeId::object) context_set(f.context, names().text, v);
    c.set(v);
}

void n_alert(Call& c) {
    c.set_none();
    std::string text = text::form_to_text(c.arg(0));
    Platform& p = need_platform();
    // The alerts count is raised for exactly the span of the message box.
    ++state().alerts;
    p.message_box(text);
    --state().alerts;
    rethrow_parked();
}

}  // namespace vanto::view

namespace vanto::view {

namespace {

std::string dialog_text(const Value& v, size_t max) {
    std::string s;
    // String-like values are taken raw from their index, and anything else is formed as text.
    // Either way the result is cut to max bytes.
    if (v.type == TypeId::string || v.type == TypeId::file || v.type == TypeId::url || v.type == TypeId::email)
        s = std::string(v.series->view(v.index));
    else
        s = text::form_to_text(v);
    if (s.size() > max) s.resize(max);
    return s;
}

// Collects every path the platform's file dialog reports, in the order it reports them.
class Paths final : public FileChoice {
public:
    void add(std::string_view p) override { list.emplace_back(p); }
    std::vector<std::string> list;
};

bool request(const Value& parms) {
    // Needs at least four values from the index: title at 0, directory at 2, file block at 3.
    // Names, patterns, only and save at 4 to 7 are optional.
    if (parms.type != TypeId::block || parms.series->length - parms.index <= 3) return false;
    // Elements are read once, before the dialog: nothing a window does meanwhile changes them.
    std::vector<Value, GcAllocator<Value>> el(parms.series->cells() + parms.index, parms.series->cells() + parms.series->length);
    std::string title = dialog_text(el[0], 255), dir = dialog_text(el[2], 259), file;
    bool only = el.size() >= 7 && truthy(el[6]);
    bool save = el.size() >= 8 && truthy(el[7]);
    // Only the first value of the file block presets the file name.
    if (el[3].type == TypeId::block && el[3].series->length > el[3].index) file = dialog_text(el[3].series->cells()[el[3].index], 16639);
    std::vector<std::string> texts;
    const Value &names_v = el.size() > 4 ? el[4] : none_value(), &patterns_v = el.size() > 5 ? el[5] : none_value();
    // Filters exist only when both names and patterns are blocks. A names block paired with no
    // pattern block gives a count of 0, and extra entries in the longer block are ignored.
    if (names_v.type == TypeId::block || patterns_v.type == TypeId::block) {
        int64_t count = names_v.type == TypeId::block ? names_v.series->length - names_v.index : 0;
        if (patterns_v.type == TypeId::block) count = std::min<int64_t>(count, patterns_v.series->length - patterns_v.index);
        else count = 0;
        size_t used = 0;
        // The budget is checked before each pair, so the last pair taken may pass 3839. Example:
        // "Text" with "*.txt" adds 4 + 10 + 5 = 19.
        for (int64_t i = 0; i < count && used <= 3839; ++i) {
            std::string n = dialog_text(names_v.series->cells()[names_v.index + i], 127);
            std::string p = dialog_text(patterns_v.series->cells()[patterns_v.index + i], 255);
            used += n.size() + p.size() * 2 + 5;
            texts.push_back(n);
            texts.push_back(p);
        }
    }
    // With no usable pair, a single pattern that matches all files is offered.
    if (texts.empty()) texts = {"All Files", "*.*"};
    std::vector<FileFilter> filters;
    for (size_t i = 0; i + 1 < texts.size(); i += 2) filters.push_back({texts[i], texts[i + 1]});
    // The request points into `filters`, which must outlive the dialog call below.
    FileRequest req{title, dir, file, filters.data(), filters.size(), only, save};
    Platform& p = need_platform();
    // Preset answers a test queued are the dialog's input.
    feed_recorder();
    Paths chosen;
    ++state().alerts;
    bool ok = p.file_dialog(req, chosen);
    --state().alerts;
    rethrow_parked();
    // On a cancel or an empty choice, parms is left untouched.
    if (!ok || chosen.list.empty()) return false;
    // Example: "a/b/c.txt" gives "a/b", "/c.txt" gives "/", and "c.txt" gives "./".
    auto dir_of = [](const std::string& path) {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) return std::string("./");
        return slash == 0 ? std::string("/") : path.substr(0, slash);
    };
    // Only the first chosen path sets the directory, cut to 259 bytes.
    std::string directory = dir_of(chosen.list[0]);
    if (directory.size() > 259) directory.resize(259);
    Value files = block_value(static_cast<int64_t>(chosen.list.size()));
    for (const std::string& path : chosen.list) series_append(files.series, string_value(path, TypeId::file));
    Value* cells = parms.series->cells_to_write() + parms.index;
    // The length is tested again because the block may have changed while the dialog ran. When
    // three or fewer values remain, nothing is written, yet true is still returned.
    if (parms.series->length - parms.index > 3) {
        cells[2] = string_value(directory, TypeId::file);
        cells[3] = files;
    }
    return true;
}

}  // namespace

void n_local_request_file(Call& c) { c.set_logic(request(c.arg(0))); }

// request-file /title title-line /file name /filter filt /keep /only /path /save
void n_request_file(Call& c) {
    // A title that is not a string is replaced by the default prompt.
    Value title = c.given(0) && c.at(1).type == TypeId::string ? c.at(1) : string_value("Select a File:");
    Value files = block_value();
    if (c.given(2)) {
        Value f = c.at(3);
        // A block of files is passed as it is, and any other value becomes the single entry of a
        // new block.
        if (f.type == TypeId::block) files = f;
        else series_append(files.series, f);
    }
    Value pattern = string_value("*.*");
    if (c.given(4)) {
        Value f = c.at(5);
        // A filter block contributes only its first value. Either way, the dialog offers one
        // filter named "All Files" with that pattern.
        if (f.type == TypeId::string) pattern = f;
        else if (f.type == TypeId::block && f.series->length > f.index) pattern = f.series->cells()[f.index];
    }
    bool only = c.given(7), save = c.given(9);
    Value names_block = block_value(), patterns = block_value();
    series_append(names_block.series, string_value("All Files"));
    series_append(patterns.series, pattern);
    // Lays out the eight values request reads: title, a button label, the start directory ".",
    // files, filter names, patterns, only, save.
    Value parms = block_value(8);
    for (const Value& v : {title, string_value("Select"), string_value(".", TypeId::file), files, names_block, patterns,
                           logic_value(only), logic_value(save)})
        series_append(parms.series, v);
    if (!request(parms)) return c.set_none();
    // After a success, value 3 holds the block of chosen file values.
    Value chosen = parms.series->cells()[3];
    if (only) {
        if (chosen.type == TypeId::block && chosen.series->length > chosen.index) c.set(chosen.series->cells()[chosen.index]);
        else c.set_none();
        return;
    }
    c.set(chosen);
}

}  // namespace vanto::view
