// struct!: records of typed fields laid out as C would see them packed, read and written by
// field name, and molded as the make struct! expression that describes them.
#include <cstring>

#include "core/error.h"
#include "core/memory.h"
#include "core/series.h"
#include "core/symbol.h"
#include "host/library.h"
#include "text/molder.h"

namespace vanto::host {

namespace {

// Nested blocks of fields deeper than this are refused: a block of fields that holds itself
// would otherwise nest for ever.
constexpr int kMaxNesting = 32;
// A struct larger than this is surely a mistake in its block of fields; refusing it keeps
// offsets in range.
constexpr int64_t kMaxStructSize = int64_t{1} << 24;

// The nested block of fields in a struct field's type block: the block after its name.
const Value* nested_spec(const Value& type_block) {
    Series* s = type_block.series;
    int32_t second = type_block.index + 1;
    // An index below zero gives a second position below one and is refused, as is a type block
    // whose last cell is its name; in [struct! [a [int]]] the nested block is the cell right after
    // "struct!".
    if (second < 1 || second >= s->length) return nullptr;
    const Value* v = &s->cells()[second];
    return v->type == TypeId::block ? v : nullptr;
}

// Calls f(name, type block) for each field of a block of fields: a word or lit-word followed by
// a block.
template <class F>
void each_field(const Value& spec, F&& f) {
    Series* s = spec.series;
    // Cells that do not form a name-and-block pair are stepped over one at a time, and a name in
    // the last cell has no block after it, so it is never reported.
    for (int32_t i = spec.index < 0 ? 0 : spec.index; i + 1 < s->length; ++i) {
        const Value& name = s->cells()[i];
        const Value& type_block = s->cells()[i + 1];
        if ((name.type == TypeId::word || name.type == TypeId::lit_word) && type_block.type == TypeId::block) {
            f(name.word.sym, type_block);
            ++i;
        }
    }
}

// Declared ahead because field_size and spec_size call each other for nested blocks of fields.
int64_t spec_size(const Value& spec, int depth);

// A struct field with a nested block is as wide as all of its nested fields together; a struct
// field without one, like any other type, takes the width from the type table. For example, [s
// [struct! [a [int] b [char]]]] gives 4 + 1 = 5 bytes.
int64_t field_size(const Value& type_block, int depth) {
    CTypeInfo t = type_of_block(type_block);
    if (t.code == TypeCode::struct_)
        if (const Value* nested = nested_spec(type_block)) return spec_size(*nested, depth + 1);
    return t.size;
}

int64_t spec_size(const Value& spec, int depth) {
    // Each nested block adds one to depth, so the 33rd level inside the outermost raises before
    // its fields are summed.
    if (depth > kMaxNesting) raise_error(ErrorId::invalid_arg, "struct!");
    int64_t size = 0;
    each_field(spec, [&](Symbol*, const Value& type_block) {
        size += field_size(type_block, depth);
        // The total is checked after each field, so a large block of fields stops at the first
        // field that passes the limit, and the int32_t offsets and sizes set later stay in range.
        if (size > kMaxStructSize) raise_error(ErrorId::invalid_arg, "struct!");
    });
    return size;
}

// A nested struct's bytes are inline and read as an integer. A struct field without a nested block
// holds an address and reads as struct!. Unknown types read as integer.
TypeId kind_of(const CTypeInfo& t, bool nested) {
    switch (t.code) {
    case TypeCode::char_: return TypeId::char_;
    case TypeCode::logic: return TypeId::logic;
    case TypeCode::string: return TypeId::string;
    case TypeCode::decimal: return TypeId::decimal;
    case TypeCode::pair: return TypeId::pair;
    case TypeCode::struct_: return nested ? TypeId::integer : TypeId::struct_;
    default: return TypeId::integer;
    }
}

// Atomic memory is enough because the copy holds only text. The NUL added after the text lets C
// read it as a C string.
const char* copy_text(std::string_view t) {
    auto* p = static_cast<char*>(gc_alloc_atomic(t.size() + 1));
    std::memcpy(p, t.data(), t.size());
    p[t.size()] = '\0';
    return p;
}

Value struct_value(StructRecord* r) {
    Value v = make_cell(TypeId::struct_);
    v.pointer = r;
    return v;
}

// Folded names make the match ignore letter case. With duplicate names the first field wins.
int field_index(const StructRecord* r, const Symbol* name) {
    for (int i = 0; i < r->field_count; ++i)
        if (r->fields[i].name->folded == name->folded) return i;
    return -1;
}

// The n bytes of a field, checked against the record: no read or write leaves it.
uint8_t* field_bytes(StructRecord* r, const StructField& f, int32_t n) {
    // The end is summed in 64 bits, so a large offset plus n cannot wrap around and pass the
    // check.
    if (f.offset < 0 || n < 0 || int64_t{f.offset} + n > r->size) raise_error(ErrorId::out_of_range, f.name->c_str());
    return r->data + f.offset;
}

// Integer fields are as wide as their C type; a nested struct read as an integer gives its first
// four bytes (or fewer, when it is smaller).
int32_t integer_width(const StructField& f) {
    // An int64 "long" field is 8 bytes wide. A nested struct of 2 bytes reads as a 2-byte integer,
    // and one of 12 bytes reads as its first 4.
    if (f.type.ctype == ffi::CType::sint64) return 8;
    return f.size < 4 ? f.size : 4;
}

// Little-endian bytes are assembled from the highest one down. For n = 2 with bytes FF FF, u is
// 0xFFFF, bit 15 is set, and the upper bits are filled, giving -1.
int64_t read_signed(const uint8_t* p, int32_t n) {
    if (n <= 0) return 0;
    uint64_t u = 0;
    for (int32_t i = n - 1; i >= 0; --i) u = u << 8 | p[i];
    if (n < 8 && (u >> (8 * n - 1) & 1)) u |= ~uint64_t{0} << (8 * n);  // sign-extend
    return static_cast<int64_t>(u);
}

// Only the low n bytes are kept, so 0x100000005 written into 4 bytes stores 5.
void write_little(uint8_t* p, uint64_t u, int32_t n) {
    for (int32_t i = 0; i < n; ++i, u >>= 8) p[i] = static_cast<uint8_t>(u);
}

// String and struct fields come from links and not from the bytes, which C may have rewritten.
Value get_field(StructRecord* r, int i) {
    const StructField& f = r->fields[i];
    switch (f.kind) {
    case TypeId::logic: {
        // Any non-zero byte counts as true, which covers both the 4-byte int32_t logic and the
        // 1-byte bool.
        const uint8_t* p = field_bytes(r, f, f.size);
        bool any = false;
        for (int32_t k = 0; k < f.size; ++k) any = any || p[k];
        return logic_value(any);
    }
    case TypeId::integer: {
        int32_t n = integer_width(f);
        return integer_value(read_signed(field_bytes(r, f, n), n));
    }
    case TypeId::decimal:
        if (f.type.ctype == ffi::CType::float_) {
            float x;
            std::memcpy(&x, field_bytes(r, f, sizeof x), sizeof x);
            return decimal_value(x);
        } else {
            double x;
            std::memcpy(&x, field_bytes(r, f, sizeof x), sizeof x);
            return decimal_value(x);
        }
    // The byte is read unsigned, so 0xFF gives character 255, not -1.
    case TypeId::char_: return char_value(*field_bytes(r, f, 1));
    case TypeId::pair: {
        // x comes from the first four bytes and y from the next four, each a signed little-endian
        // int32_t.
        const uint8_t* p = field_bytes(r, f, 8);
        return pair_value(read_signed(p, 4), read_signed(p + 4, 4));
    }
    case TypeId::string:
        return r->links[i] ? string_value(static_cast<const char*>(r->links[i])) : none_value();
    case TypeId::struct_:
        return r->links[i] ? struct_value(static_cast<StructRecord*>(r->links[i])) : none_value();
    default: return none_value();
    }
}

void set_address(StructRecord* r, const StructField& f, const void* address) {
    // Stores the address value itself, pointer-wide, in the field's bytes.
    std::memcpy(field_bytes(r, f, sizeof address), &address, sizeof address);
}

// Values that a field's kind cannot take are written as zero rather than raising. A struct field
// is the exception: it is left unchanged.
void set_field(StructRecord* r, int i, const Value& v) {
    const StructField& f = r->fields[i];
    switch (f.kind) {
    case TypeId::logic: {
        uint8_t* p = field_bytes(r, f, f.size);
        std::memset(p, 0, static_cast<size_t>(f.size));
        // The whole width is cleared first, so a 4-byte logic field holds no leftover bytes, and
        // get_field reads it back as true from its first byte.
        p[0] = is_true(v) ? 1 : 0;
        return;
    }
    case TypeId::integer: {
        int64_t n = 0;
        // Values of other datatypes, such as strings, store 0.
        if (v.type == TypeId::logic) n = v.logic ? 1 : 0;
        else if (v.type == TypeId::integer) n = v.integer;
        else if (v.type == TypeId::decimal) n = double_to_int64(v.decimal);
        else if (v.type == TypeId::char_) n = v.chr;
        int32_t w = integer_width(f);
        write_little(field_bytes(r, f, w), static_cast<uint64_t>(n), w);
        return;
    }
    case TypeId::decimal: {
        // Integers are converted, and anything else stores 0.0. A float field narrows the double,
        // losing precision beyond float's range.
        double d = v.type == TypeId::decimal ? v.decimal : v.type == TypeId::integer ? static_cast<double>(v.integer) : 0.0;
        if (f.type.ctype == ffi::CType::float_) {
            float x = static_cast<float>(d);
            std::memcpy(field_bytes(r, f, sizeof x), &x, sizeof x);
        } else {
            std::memcpy(field_bytes(r, f, sizeof d), &d, sizeof d);
        }
        return;
    }
    // An integer is cut to its low byte, so 300 stores 44.
    case TypeId::char_:
        *field_bytes(r, f, 1) = v.type == TypeId::char_      ? v.chr
                                : v.type == TypeId::integer ? static_cast<uint8_t>(v.integer)
                                                             : 0;
        return;
    case TypeId::pair: {
        uint8_t* p = field_bytes(r, f, 8);
        bool is_pair = v.type == TypeId::pair;
        // A value that is not a pair clears both halves to 0.
        write_little(p, is_pair ? static_cast<uint64_t>(v.pair.x) : 0, 4);
        write_little(p + 4, is_pair ? static_cast<uint64_t>(v.pair.y) : 0, 4);
        return;
    }
    case TypeId::string: {
        const char* text = nullptr;
        // The text from a series' index is copied, and other values are formed. None leaves text
        // null, so the field holds a null address and reads back as none.
        if (is_any_string(v.type)) text = copy_text(v.series->view(v.index));
        else if (v.type != TypeId::none) text = copy_text(text::form_to_text(v));
        set_address(r, f, text);
        // The link keeps the copy alive, because the atomic data bytes are never scanned for the
        // address.
        r->links[i] = const_cast<char*>(text);
        return;
    }
    case TypeId::struct_:
        // Only pointer struct fields reach here, since nested ones have the integer kind. The
        // address stored is the other record's data, and the link keeps that record alive.
        if (v.type != TypeId::struct_ || !struct_of(v)) return;
        set_address(r, f, struct_of(v)->data);
        r->links[i] = struct_of(v);
        return;
    default: return;
    }
}

StructRecord* record_of(const Value& s) {
    // Raises for a value that is not a struct! and for a struct! cell with no record.
    StructRecord* r = s.type == TypeId::struct_ ? struct_of(s) : nullptr;
    if (!r) raise_error(ErrorId::invalid_arg, "struct!");
    return r;
}

int field_or_raise(const StructRecord* r, const Symbol* name) {
    int i = field_index(r, name);
    if (i < 0) raise_error(ErrorId::no_field, name->c_str());
    return i;
}

// The structs being molded, innermost first: a struct met again inside itself is a cycle.
struct MoldingStruct {
    const StructRecord* record;
    const MoldingStruct* outer;
};
// A chain of MoldGuard frames living on the stack, with the innermost struct being molded at the
// head.
const MoldingStruct* g_molding = nullptr;

class MoldGuard {
public:
    explicit MoldGuard(const StructRecord* r) : m_frame{r, g_molding} {
        // The search runs before this frame is pushed, so a raise here leaves g_molding as it was;
        // the destructor does not run for a constructor that threw.
        for (const MoldingStruct* m = g_molding; m; m = m->outer)
            if (m->record == r) raise_error(ErrorId::stack_overflow);
        g_molding = &m_frame;
    }
    ~MoldGuard() { g_molding = m_frame.outer; }
    MoldGuard(const MoldGuard&) = delete;
    MoldGuard& operator=(const MoldGuard&) = delete;

private:
    MoldingStruct m_frame;
};

}  // namespace

// Sizing comes first, so a block of fields too deep or too large raises before anything is
// allocated. The same each_field walk then counts and lays out the fields, so count and i agree.
Value make_struct(const Value& spec, const Value& init) {
    if (spec.type != TypeId::block) raise_error(ErrorId::invalid_arg, "struct!");
    int64_t size = spec_size(spec, 0);
    int count = 0;
    each_field(spec, [&](Symbol*, const Value&) { ++count; });

    auto* r = gc_new<StructRecord>();
    r->field_count = count;
    r->size = static_cast<int32_t>(size);
    // At least one element is allocated even for a struct with no fields.
    r->fields = static_cast<StructField*>(gc_alloc(sizeof(StructField) * (count > 0 ? count : 1)));
    r->links = static_cast<void**>(gc_alloc(sizeof(void*) * (count > 0 ? count : 1)));
    r->data = static_cast<uint8_t*>(gc_alloc_atomic(static_cast<size_t>(size > 0 ? size : 1)));
    std::memset(r->data, 0, static_cast<size_t>(size > 0 ? size : 1));

    int i = 0;
    int32_t offset = 0;
    each_field(spec, [&](Symbol* name, const Value& type_block) {
        StructField& f = r->fields[i++];
        std::optional<std::string_view> type_name = type_block_name(type_block);
        f.name = name;
        f.type_name = type_name ? copy_text(*type_name) : nullptr;
        f.type = type_of_block(type_block);
        // The field is nested only when it is a struct type with a block after its name.
        f.kind = kind_of(f.type, f.type.code == TypeCode::struct_ && nested_spec(type_block));
        f.offset = offset;
        // Offsets accumulate in order with no padding. For [a [int] b [char] c [double]], the
        // offsets are 0, 4 and 5, and the size is 13.
        f.size = static_cast<int32_t>(field_size(type_block, 0));
        offset += f.size;
    });

    if (init.type == TypeId::block) {
        Series* s = init.series;
        int32_t from = init.index < 0 ? 0 : init.index;
        // Values are given to fields in order. Extra values are ignored, and fields with no value
        // stay zero.
        for (int k = 0; k < count && from + k < s->length; ++k) set_field(r, k, s->cells()[from + k]);
    } else if (init.type == TypeId::binary) {
        std::string_view bytes = init.series->view(init.index);
        // A binary of any other length is ignored, leaving the bytes zero.
        if (static_cast<int64_t>(bytes.size()) == size) std::memcpy(r->data, bytes.data(), bytes.size());
    }
    return struct_value(r);
}

Value struct_get(const Value& s, const Symbol* field) {
    StructRecord* r = record_of(s);
    return get_field(r, field_or_raise(r, field));
}

void struct_set(const Value& s, const Symbol* field, const Value& v) {
    StructRecord* r = record_of(s);
    set_field(r, field_or_raise(r, field), v);
}

Value struct_part(const Value& s, int part) {
    StructRecord* r = record_of(s);
    // Part 2 copies the bytes. Part 0 gives the field names as words, part 1 gives the values read
    // by get_field, and any other part gives none.
    if (part == 2) return binary_value(r->data, static_cast<size_t>(r->size));
    if (part != 0 && part != 1) return none_value();
    Value out = block_value(r->field_count > 0 ? r->field_count : 1);
    for (int i = 0; i < r->field_count; ++i)
        series_append(out.series, part == 0 ? word_value(TypeId::word, r->fields[i].name) : get_field(r, i));
    return out;
}

// The molder calls this for every struct! it writes.
[[maybe_unused]] const bool s_struct_molder_given = (text::set_struct_molder(mold_struct), true);

Value mold_struct(const Value& s) {
    StructRecord* r = struct_of(s);
    Series* out = series_new(SeriesKind::text, 64);
    series_append_text(out, "make struct! [");
    // No script makes a struct! without a record; a cell made so anyway molds as no fields.
    if (!r) {
        series_append_text(out, "] []");
        return series_value(TypeId::string, out);
    }
    // Field values are molded through the molder, which calls back here for a struct field's
    // record, so the guard catches a struct that leads back to itself.
    MoldGuard guard(r);
    for (int i = 0; i < r->field_count; ++i) {
        const StructField& f = r->fields[i];
        if (i > 0) series_append_byte(out, ' ');
        series_append_text(out, f.name->view());
        series_append_text(out, " [");
        // A field written with no type name molds as "integer!", the type it was given.
        series_append_text(out, f.type_name ? f.type_name : "integer!");
        series_append_byte(out, ']');
    }
    series_append_text(out, "] [");
    for (int i = 0; i < r->field_count; ++i) {
        if (i > 0) series_append_byte(out, ' ');
        text::append_value_text(out, get_field(r, i), true);
    }
    series_append_byte(out, ']');
    return series_value(TypeId::string, out);
}

}  // namespace vanto::host
