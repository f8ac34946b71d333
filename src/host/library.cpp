// library! and routine!: loading shared libraries, describing their functions from description blocks,
// and calling them with arguments converted from values.
#include "host/library.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/memory.h"
#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "text/molder.h"

namespace vanto::host {

namespace {

// One spelling that a description block may use for a C type, paired with the kind of value it
// converts to and from and the C type handed to the call.
struct NamedType {
    std::string_view name;
    CTypeInfo info;
};

using ffi::CType;

// Shared by the five spellings that all mean a 32-bit signed integer.
constexpr CTypeInfo kInt32{TypeCode::integer, CType::sint32, 4};
// What any unrecognised spelling maps to. to_slot accepts only none for it, and make_routine turns
// it into a void result, so a routine with an unknown return type gives unset.
constexpr CTypeInfo kUnknown{TypeCode::unknown, CType::pointer, 4};

// Searched from the top and without regard to letter case, so the first matching row wins. "logic"
// passes a 32-bit int while "bool" and "boolean" pass one unsigned byte, though all three convert
// as logic.
constexpr NamedType kTypeNames[] = {
    {"integer!", kInt32},
    {"integer", kInt32},
    {"int", kInt32},
    {"int32", kInt32},
    {"word", kInt32},
    {"long", {TypeCode::integer, CType::sint64, 8}},
    {"char!", {TypeCode::char_, CType::uint8, 1}},
    {"char", {TypeCode::char_, CType::uint8, 1}},
    {"byte", {TypeCode::char_, CType::uint8, 1}},
    {"int8", {TypeCode::char_, CType::sint8, 1}},
    {"logic!", {TypeCode::logic, CType::sint32, 4}},
    {"logic", {TypeCode::logic, CType::sint32, 4}},
    {"bool", {TypeCode::logic, CType::uint8, 1}},
    {"boolean", {TypeCode::logic, CType::uint8, 1}},
    {"string!", {TypeCode::string, CType::pointer, 8}},
    {"string", {TypeCode::string, CType::pointer, 8}},
    {"file!", {TypeCode::string, CType::pointer, 8}},
    {"c-string", {TypeCode::string, CType::pointer, 8}},
    {"struct!", {TypeCode::struct_, CType::pointer, 8}},
    {"struct", {TypeCode::struct_, CType::pointer, 8}},
    {"decimal!", {TypeCode::decimal, CType::double_, 8}},
    {"decimal", {TypeCode::decimal, CType::double_, 8}},
    {"double", {TypeCode::decimal, CType::double_, 8}},
    {"float", {TypeCode::decimal, CType::float_, 4}},
    {"pair!", {TypeCode::pair, CType::pair32, 8}},
    {"pair", {TypeCode::pair, CType::pair32, 8}},
};

// Copies the text into atomic collected memory with a NUL after it, so names and argument texts
// outlive the view they came from. An empty view gives a one-byte empty text, never null.
const char* copy_text(std::string_view t) {
    auto* p = static_cast<char*>(gc_alloc_atomic(t.size() + 1));
    std::memcpy(p, t.data(), t.size());
    p[t.size()] = '\0';
    return p;
}

// The text from the value's index onward, or an empty view for a value without a series.
std::string_view text_at(const Value& v) {
    return v.series ? v.series->view(v.index) : std::string_view{};
}

// A linear scan of kTypeNames. For example "INT" and "int" both give kInt32, while "size_t" gives
// kUnknown.
CTypeInfo type_of_name(std::string_view name) {
    for (const NamedType& t : kTypeNames)
        if (names_equal_nocase(t.name, name)) return t.info;
    return kUnknown;
}

}  // namespace

// Only the first cell at the block's index names the type. Words and lit-words give their symbol's
// text, a datatype its type name (so the datatype integer! matches the "integer!" row), and a
// struct value counts as "struct!". A non-block, an index outside the series or any other first
// cell gives nullopt.
std::optional<std::string_view> type_block_name(const Value& type_block) {
    if (type_block.type != TypeId::block || !type_block.series) return std::nullopt;
    Series* s = type_block.series;
    if (type_block.index < 0 || type_block.index >= s->length) return std::nullopt;
    const Value& first = s->cells()[type_block.index];
    switch (first.type) {
    case TypeId::string: return text_at(first);
    case TypeId::word:
    case TypeId::lit_word: return first.word.sym->view();
    case TypeId::datatype: return std::string_view(type_name(first.datatype));
    case TypeId::struct_: return std::string_view("struct!");
    default: return std::nullopt;
    }
}


// A block that names nothing usable gives kUnknown, like an unknown spelling.
CTypeInfo type_of_block(const Value& type_block) {
    std::optional<std::string_view> name = type_block_name(type_block);
    return name ? type_of_name(*name) : kUnknown;
}

// --- library! ---------------------------------------------------------------------------------

Value load_library(std::string_view name) {
    // A std::string copy, for the NUL-terminated name that open_library takes.
    std::string file(name);
    void* handle = ffi::open_library(file.c_str());
    // The name without its suffix, as a script written for any platform would give it.
    constexpr size_t kMaxName = 511;
    // The ".so" retry happens only when the name has no dot and stays within kMaxName. For example
    // "libm" is retried as "libm.so", while "libm.so.6" is tried once.
    if (!handle && file.find('.') == std::string::npos && file.size() + 3 <= kMaxName)
        handle = ffi::open_library((file + ".so").c_str());
    // The error names the text as given, not the suffixed retry.
    if (!handle) raise_error(ErrorId::cannot_open, file.c_str());
    // The record keeps the handle and a collected copy of the name, which invoke_routine reports
    // once the library is freed.
    auto* rec = gc_new<LibraryRecord>();
    rec->handle = handle;
    rec->name = copy_text(name);
    Value v = make_cell(TypeId::library);
    v.pointer = rec;
    return v;
}

// free value: unloads a library. Routines made from it refuse to run afterwards; anything else
// is left alone.
void n_free(Call& c) {
    const Value& v = c.arg(0);
    if (v.type == TypeId::library) {
        LibraryRecord* rec = library_of(v);
        // A null record or an already-cleared handle is skipped, so a second free of the same
        // library does nothing.
        if (rec && rec->handle) {
            ffi::close_library(rec->handle);
            // Clearing the handle is what invoke_routine and make_routine check before using the
            // library.
            rec->handle = nullptr;
        }
    }
    // The result is none for any argument.
    c.set_none();
}

// --- routine! ---------------------------------------------------------------------------------

Value make_routine(const Value& spec, const Value& library, const Value& name) {
    // A name that is unset is one the call did not give.
    if (library.type != TypeId::library || name.type == TypeId::unset) raise_error(ErrorId::invalid_arg, "routine!");
    // A library value whose record is gone or was freed cannot make routines.
    LibraryRecord* lib = library_of(library);
    if (!lib || !lib->handle) raise_error(ErrorId::invalid_arg, "library!");
    if (spec.type != TypeId::block) raise_error(ErrorId::invalid_arg, "routine!");

    // A string or file is used as the symbol's text; any other value, such as a word, is formed
    // into text.
    const char* fn_name = name.type == TypeId::string || name.type == TypeId::file ? copy_text(text_at(name))
                                                                                    : text::form_to_text(name);
    void* address = ffi::find_symbol(lib->handle, fn_name);
    // The error names the symbol that the library does not export.
    if (!address) raise_error(ErrorId::cannot_open, fn_name);

    auto* r = gc_new<RoutineRecord>();
    r->library = lib;
    r->address = address;
    r->name = fn_name;
    // The result defaults to void, so a description block without return: makes a routine that
    // gives unset.
    r->result = CTypeInfo{TypeCode::unknown, CType::void_, 0};
    Series* s = spec.series;
    // Scans for a word or set-word followed by a block. Any other cell is passed over one at a
    // time, and a final cell with no block after it is never read. For example [a [int] b [double]
    // return: [long]] gives a sint32 argument a, a double argument b and a sint64 result.
    for (int32_t i = spec.index < 0 ? 0 : spec.index; i + 1 < s->length; ++i) {
        const Value& v = s->cells()[i];
        const Value& type_block = s->cells()[i + 1];
        if (type_block.type != TypeId::block) continue;
        if (v.type == TypeId::word || v.type == TypeId::lit_word) {
            // Arguments beyond the last one a call can pass are not part of the routine.
            if (r->arg_count < ffi::kMaxArgs) {
                r->arg_names[r->arg_count] = v.word.sym;
                // arg_names and args are filled at the same index, so they stay parallel.
                r->args[r->arg_count++] = type_of_block(type_block);
            }
            // Steps over the type block just used.
            ++i;
        } else if (v.type == TypeId::set_word && names_equal_nocase(v.word.sym->view(), "return")) {
            CTypeInfo t = type_of_block(type_block);
            // An unknown return type becomes void rather than a pointer.
            r->result = t.code == TypeCode::unknown ? CTypeInfo{TypeCode::unknown, CType::void_, 0} : t;
            Series* tb = type_block.series;
            int32_t second = type_block.index + 1;
            // For [struct! [...]], the second cell's block is the struct layout, and the prototype
            // made from it receives each call's result.
            if (t.code == TypeCode::struct_ && second >= 0 && second < tb->length &&
                tb->cells()[second].type == TypeId::block)
                r->prototype = struct_of(make_struct(tb->cells()[second], none_value()));
            ++i;
        }
    }
    // The C types are collected in argument order for the call interface to prepare a signature
    // from.
    CType arg_types[ffi::kMaxArgs];
    for (int i = 0; i < r->arg_count; ++i) arg_types[i] = r->args[i].ctype;
    r->signature = ffi::prepare(r->result.ctype, arg_types, r->arg_count);
    // A signature the call interface cannot prepare makes the routine invalid.
    if (!r->signature) raise_error(ErrorId::invalid_arg, "routine!");

    auto* c = gc_new<Callable>();
    c->is_native = true;
    c->is_routine = true;
    c->native_index = -1;
    c->routine = r;
    c->spec = spec;
    c->body = block_value(1);
    c->arg_count = static_cast<int16_t>(r->arg_count);
    c->total = r->arg_count;
    // At least one Param is allocated, even for a routine without arguments.
    c->args = static_cast<Param*>(gc_alloc(sizeof(Param) * (r->arg_count > 0 ? r->arg_count : 1)));
    for (int i = 0; i < r->arg_count; ++i) c->args[i] = Param{r->arg_names[i], ParamKind::evaluated};
    // Empty, not null: code that walks a callable's refinements or locals needs no special case.
    c->refs = static_cast<Refinement*>(gc_alloc(sizeof(Refinement)));
    c->ref_args = static_cast<Param*>(gc_alloc(sizeof(Param)));
    c->locals = static_cast<Symbol**>(gc_alloc(sizeof(Symbol*)));
    return callable_value(TypeId::routine, c);
}

namespace {

// The routine and argument names that an argument error reports.
struct ArgContext {
    const char* routine;
    const char* arg;
};

// The expected-type text is set before raising, for the error to show.
[[noreturn]] void wrong_kind(const ArgContext& at, const char* expected) {
    g_expected_type_text = expected;
    raise_error(ErrorId::expect_arg, at.routine, at.arg);
}

// The value as a C integer: decimals truncate towards zero, chars give their code, logic 0 or 1.
int64_t integer_arg(const Value& v, const ArgContext& at) {
    switch (v.type) {
    case TypeId::integer: return v.integer;
    case TypeId::decimal: return double_to_int64(v.decimal);
    case TypeId::char_: return v.chr;
    case TypeId::logic: return v.logic ? 1 : 0;
    default: wrong_kind(at, "integer! decimal! char! logic!");
    }
}

// A NUL-terminated text for a char* argument, alive as long as the caller holds the pointer
// (collected memory, or the value's own series, which the argument cell keeps).
char* text_arg(const Value& v, const ArgContext& at) {
    // A text series is passed as a pointer into its own storage, with no copy. The index is
    // clamped to 0..length, so an index past the end passes an empty text.
    if (is_any_string(v.type) || v.type == TypeId::binary) {
        Series* s = v.series;
        if (s && s->kind == SeriesKind::text) {
            int32_t i = v.index < 0 ? 0 : v.index > s->length ? s->length : v.index;
            return s->text() + i;
        }
        // A binary, or a string sharing a binary's bytes, has no terminator to rely on.
        return const_cast<char*>(copy_text(text_at(v)));
    }
    switch (v.type) {
    // None passes an empty text, not a null pointer.
    case TypeId::none: return const_cast<char*>(copy_text(""));
    case TypeId::integer:
    case TypeId::decimal:
    case TypeId::char_:
    case TypeId::logic:
    case TypeId::money:
    case TypeId::tuple:
    case TypeId::pair:
    case TypeId::time:
    case TypeId::date:
    case TypeId::word:
    case TypeId::lit_word:
    // These values pass their formed text.
    case TypeId::refinement: return const_cast<char*>(text::form_to_text(v));
    default: wrong_kind(at, "any-string! binary! none! integer! decimal! char! logic! word!");
    }
}

// Converts one argument to its C form as described by t, raising expect_arg when the value's kind
// does not fit.
ffi::Slot to_slot(const CTypeInfo& t, const Value& v, const ArgContext& at) {
    ffi::Slot slot;
    // Zeroing the whole slot first leaves the bytes above a narrow member zero.
    slot.s64 = 0;
    switch (t.code) {
    case TypeCode::integer:
    case TypeCode::char_:
    case TypeCode::logic: {
        // None passes as 0 to a logic argument, and as an error to an integer one.
        int64_t n = t.code == TypeCode::logic && v.type == TypeId::none ? 0 : integer_arg(v, at);
        switch (t.ctype) {
        case CType::sint8: slot.s8 = static_cast<int8_t>(n); break;
        // A logic argument collapses to 0 or 1, while an integer truncates to its low byte. For
        // example 256 passed to "byte" gives 0, and passed to "bool" gives 1.
        case CType::uint8: slot.u8 = static_cast<uint8_t>(t.code == TypeCode::logic ? n != 0 : n); break;
        case CType::sint64: slot.s64 = n; break;
        default: slot.s32 = static_cast<int32_t>(t.code == TypeCode::logic ? n != 0 : n); break;
        }
        return slot;
    }
    case TypeCode::string: slot.ptr = text_arg(v, at); return slot;
    case TypeCode::struct_:
        // A struct passes a pointer to its data; none leaves the null pointer from the zeroed
        // slot.
        if (v.type == TypeId::struct_ && struct_of(v)) slot.ptr = struct_of(v)->data;
        else if (v.type != TypeId::none) wrong_kind(at, "struct! none!");
        return slot;
    case TypeCode::decimal: {
        double d;
        if (v.type == TypeId::decimal) d = v.decimal;
        else if (v.type == TypeId::integer) d = static_cast<double>(v.integer);
        else wrong_kind(at, "decimal! integer!");
        if (t.ctype == CType::float_) slot.f32 = static_cast<float>(d);
        else slot.f64 = d;
        return slot;
    }
    case TypeCode::pair:
        if (v.type != TypeId::pair) wrong_kind(at, "pair!");
        // The pair's coordinates are cast to 32-bit integers.
        slot.pair[0] = static_cast<int32_t>(v.pair.x);
        slot.pair[1] = static_cast<int32_t>(v.pair.y);
        return slot;
    case TypeCode::unknown:
        // Nothing is known of the C type, so only the one value every type can take: null.
        if (v.type != TypeId::none) wrong_kind(at, "none!");
        return slot;
    }
    return slot;
}

// Integer, char and logic results are read from the full 64-bit member of the slot; a char keeps
// only its low byte.
Value from_slot(const RoutineRecord* r, const ffi::Slot& slot) {
    switch (r->result.code) {
    case TypeCode::unknown: return unset_value();
    case TypeCode::integer: return integer_value(slot.s64);
    case TypeCode::char_: return char_value(static_cast<uint8_t>(slot.s64));
    case TypeCode::logic: return logic_value(slot.s64 != 0);
    // A null text pointer gives none; otherwise the text is copied into a new string.
    case TypeCode::string: return slot.ptr ? string_value(static_cast<const char*>(slot.ptr)) : none_value();
    case TypeCode::struct_: {
        StructRecord* proto = r->prototype;
        // Without a prototype, or when the call returns a null pointer, the result is none.
        if (!proto || !slot.ptr) return none_value();
        // Every call of the routine fills the same record, as the prototype is its result.
        std::memcpy(proto->data, slot.ptr, static_cast<size_t>(proto->size));
        Value v = make_cell(TypeId::struct_);
        v.pointer = proto;
        return v;
    }
    case TypeCode::decimal:
        // A float result is widened to a decimal.
        return decimal_value(r->result.ctype == CType::float_ ? static_cast<double>(slot.f32) : slot.f64);
    case TypeCode::pair: return pair_value(slot.pair[0], slot.pair[1]);
    }
    return unset_value();
}

}  // namespace

Value invoke_routine(Callable* c, const Value* args, int count) {
    auto* r = static_cast<RoutineRecord*>(c->routine);
    // Errors name the routine's callable name when it has one, otherwise its C symbol name.
    const char* who = c->name ? c->name->c_str() : r->name;
    // A routine whose library was freed raises here, before any argument is converted.
    if (!r->library->handle) raise_error(ErrorId::not_open_lib, r->library->name);
    // Texts made for the call are referenced from here, on the stack the collector scans, until
    // the call returns.
    ffi::Slot slots[ffi::kMaxArgs];
    for (int i = 0; i < r->arg_count; ++i) {
        ArgContext at{who, r->arg_names[i]->c_str()};
        // A missing or unset argument raises no_arg. The arguments before it have already been
        // converted, but the C function is not called.
        if (i >= count || args[i].type == TypeId::unset) raise_error(ErrorId::no_arg, at.routine, at.arg);
        slots[i] = to_slot(r->args[i], args[i], at);
    }
    // The converted slots go to the function through the prepared signature, and the returned slot
    // converts back by the result type.
    ffi::Slot result = ffi::call(r->signature, r->address, slots);
    return from_slot(r, result);
}

}  // namespace vanto::host
