// Raising errors, the error! value that try makes, and the object that disarm makes of it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/context.h"
#include "core/error.h"
#include "core/interrupt.h"
#include "core/memory.h"
#include "core/series.h"
#include "eval/eval.h"
#include "text/lines.h"
#include "text/molder.h"

namespace vanto {

RaisedError g_raised;
const char* g_expected_type_text;
Value g_thrown_value;

static const char* copy_text(const char* t) {
    if (!t) return nullptr;
    size_t n = std::strlen(t);
    auto* p = static_cast<char*>(gc_alloc_atomic(n + 1));
    std::memcpy(p, t, n + 1);
    return p;
}

static const char* or_empty(const char* t) { return t ? t : ""; }

const char* diagnostic_mold(const Value& v) {
    RaisedError raised = g_raised;
    const char* t = nullptr;
    ++g_interp.error_guards;
    try {
        t = text::mold_to_text(v);
    } catch (ScriptError&) {
    }
    --g_interp.error_guards;
    g_raised = raised;
    return t ? t : "?";
}

static void trace_error() {
    // Molding the neighbourhood can itself raise (a block too deep to mold): never trace that.
    static bool s_tracing = false;
    if (s_tracing) return;
    Series* b = g_interp.last_block;
    if (!b || b->length == 0) return;
    s_tracing = true;
    struct Done {
        ~Done() { s_tracing = false; }
    } done;
    std::fprintf(stderr, "** error '%s %s %s' near:", g_raised.id, or_empty(g_raised.arg1), or_empty(g_raised.arg2));
    int32_t at = g_interp.last_index;
    for (int32_t i = (at > 6 ? at : 6) - 6; i <= at + 5; ++i) {
        if (i < 0 || i >= b->length) continue;
        std::fprintf(stderr, " %s", diagnostic_mold(b->cells()[i]));
    }
    std::fputc('\n', stderr);
}

// "** Where: FILE:LINE near: ..." for the value the evaluator started on last, when its block
// was loaded from a named source: the line's values around it, molded on one short line.
static void report_where() {
    static bool s_reporting = false;
    text::SourceLine where;
    Series* b = g_interp.last_block;
    int32_t at = g_interp.last_index;
    if (s_reporting || !b || at < 0 || at >= b->length || !text::source_line(b, at, where)) return;
    s_reporting = true;
    struct Done {
        ~Done() { s_reporting = false; }
    } done;
    constexpr size_t kWidth = 60;
    std::string near;
    // A few values before it (its expression may start on an earlier line), and the rest of its
    // line after it.
    int32_t from = std::max(0, at - 3), to = std::max(at + 1, std::min(where.end, at + 4));
    for (int32_t i = from; i < to && near.size() <= kWidth; ++i) {
        if (!near.empty()) near += ' ';
        near += diagnostic_mold(b->cells()[i]);
    }
    for (char& ch : near)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    if (near.size() > kWidth) near = near.substr(0, kWidth - 3) + "...";
    std::fprintf(stderr, "** Where: %s:%d near: %s\n", where.name, where.line, near.c_str());
}

void report_script_error() {
    std::fflush(stdout);
    RaisedError raised = g_raised;
    std::fprintf(stderr, "** Script error: %s %s %s\n", or_empty(raised.id), or_empty(raised.arg1),
                 or_empty(raised.arg2));
    report_where();
    g_raised = raised;
    std::fflush(stderr);
}

namespace {

struct IdMapping {
    const char* raised;
    const char* category;
    int32_t code;
    const char* stored;
};

constexpr IdMapping kIdMap[] = {
#define ERROR_ID(name, raised, category, code, stored) {raised, category, code, stored},
#include "core/error_ids.def"
#undef ERROR_ID
};

}  // namespace

const char* error_id_text(ErrorId id) { return kIdMap[static_cast<int>(id)].raised; }

void raise_error(ErrorId id, const char* arg1, const char* arg2) {
    // A stack check tripped by an interrupt (molding, comparing) is the interrupt, not an error.
    if (g_interrupted) raise_halt();
    // The id is static text; the arguments are copied first: they may belong to values a
    // collection could free once nothing refers to them but this frame.
    g_raised.id = error_id_text(id);
    g_raised.arg1 = copy_text(arg1);
    g_raised.arg2 = copy_text(arg2);
    if (std::getenv("VX_TRACE")) {
        RaisedError raised = g_raised;
        trace_error();
        g_raised = raised;
    }
    if (g_interp.error_guards == 0) {
        report_script_error();
        std::fflush(stdout);
        std::exit(1);
    }
    throw ScriptError{};
}

namespace {

enum ArgKind { kNone = 0, kLitWord = 1, kString = 2, kTypeList = 3, kWord = 4 };

}  // namespace

Value error_from_raised(Series* near) {
    auto* e = gc_new<ErrorRecord>();
    e->category = "user";
    e->code = 800;
    e->id = g_raised.id;
    for (const IdMapping& m : kIdMap) {
        if (g_raised.id && std::strcmp(g_raised.id, m.raised) == 0) {
            e->category = m.category;
            e->code = m.code;
            e->id = m.stored;
            break;
        }
    }
    auto set = [e](int i, const char* t, int kind) {
        e->args[i] = t;
        e->kinds[i] = t ? kind : kNone;
    };
    std::string_view id = e->id ? e->id : "";
    if (id == "cannot-use") {
        set(0, g_raised.arg1, kWord);
        set(1, g_raised.arg2, kWord);
    } else if (id == "expect-arg") {
        set(0, g_raised.arg1, kWord);
        set(1, g_raised.arg2, kWord);
        set(2, copy_text(g_expected_type_text), kTypeList);
    } else if (id == "invalid-arg") {
        set(0, g_raised.arg1, kWord);
    } else if (id == "cannot-open") {
        // The second argument says why, where the raiser knows (the window system does).
        set(0, g_raised.arg1, kString);
        set(1, g_raised.arg2, kString);
    } else if (id == "zero-divide" || id == "past-end") {
        // no arguments
    } else {
        set(0, g_raised.id, kString);
        set(1, g_raised.arg1, kString);
        set(2, g_raised.arg2, kString);
    }
    e->near = near;
    g_expected_type_text = nullptr;
    Value v = make_cell(TypeId::error);
    v.error = e;
    return v;
}

// "any-string! integer!" to a block of datatype values.
static Value datatype_list(const char* text) {
    Value block = block_value();
    std::string_view t = text;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
        size_t j = i;
        while (j < t.size() && t[j] != ' ' && t[j] != '\t') ++j;
        std::string_view name = t.substr(i, j - i);
        i = j;
        if (name.empty() || name.size() > 127) continue;
        if (names_equal_nocase(name, "any-string!")) {
            series_append(block.series, datatype_value(TypeId::string));
            continue;
        }
        if (names_equal_nocase(name, "series!")) {
            series_append(block.series, datatype_value(TypeId::block));
            continue;
        }
        for (int id = 0; id <= 37; ++id) {
            if (names_equal_nocase(name, type_name(static_cast<TypeId>(id)))) {
                series_append(block.series, datatype_value(static_cast<TypeId>(id)));
                break;
            }
        }
    }
    return block;
}

Value disarm_error(const Value& err) {
    if (err.type != TypeId::error) return err;
    const ErrorRecord* e = err.error;
    Context* c = context_new_child(g_interp.root);
    context_append(c, intern("code"), integer_value(e ? e->code : 0));
    context_append(c, intern("type"), word_value(TypeId::word, intern(e && e->category ? e->category : "user")));
    context_append(c, intern("id"), word_value(TypeId::word, intern(e && e->id ? e->id : "error")));
    static const char* const kArgNames[3] = {"arg1", "arg2", "arg3"};
    for (int i = 0; i < 3; ++i) {
        Value a = none_value();
        const char* t = e ? e->args[i] : nullptr;
        int kind = e ? e->kinds[i] : 0;
        if (t && kind != kNone) {
            if (kind == kLitWord) a = word_value(TypeId::lit_word, intern(t));
            else if (kind == kWord) a = word_value(TypeId::word, intern(t));
            else if (kind == kTypeList && i == 2) a = datatype_list(t);
            else a = string_value(t);
        }
        context_append(c, intern(kArgNames[i]), a);
    }
    context_append(c, intern("near"), e && e->near ? series_value(TypeId::block, e->near) : none_value());
    context_append(c, intern("where"), none_value());
    return object_value(c);
}

}  // namespace vanto
