// The `Series`: the shared heap record behind every string, binary, block, path and bitset.
//
// One record is shared by every value that refers to it; a value holds the record and its own
// index. Element storage by kind:
//   values  `Value` cells, scanned by the collector;
//   text    bytes, with one byte more than the capacity so that the byte after the last element
//           is always NUL (every change writes it), and the data can go to C functions as is;
//   bytes   raw bytes, no terminator.
// Growth doubles the capacity until it fits; storage may move on growth, so no pointer into it
// is kept across an operation that can insert. Capacity never shrinks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/value.h"

namespace vanto {

struct Plan;

struct Series {
    int32_t refcount;
    SeriesKind kind;
    uint8_t tail_newline;  // set on the top-level block of loaded source: mold breaks before "]"
    // The line table of a block loaded from a named source (text/lines.h), 0 for none. It fills
    // what would be padding: the record stays as small as it was.
    uint16_t line_slot;
    int32_t length;
    int32_t capacity;
    // Changes whenever a cell may have been written or the length changed (64 bits: it never
    // comes round again): code that keeps something worked out from a block's cells compares
    // stamps to know it is still right. Cells are read through `cells()` and written through
    // `cells_to_write()`, which moves the stamp. Text and bytes written through `bytes()` or
    // `text()` leave it: nothing is worked out from them.
    uint64_t stamp;
    void* data;
    // The evaluator's plan for this block's statements (eval/plan.h), kept while the stamp
    // stands as it was when the plan was made; null until the block is first run.
    Plan* plan;

    const Value* cells() const { return static_cast<const Value*>(data); }
    Value* cells_to_write() {
        ++stamp;
        return static_cast<Value*>(data);
    }
    // For a word cell's remembered slot number (its `index`) and nothing else: that number is a
    // lookup hint, not part of what the block holds, so writing it leaves the stamp as it is.
    Value* cells_for_hints() { return static_cast<Value*>(data); }
    uint8_t* bytes() { return static_cast<uint8_t*>(data); }
    char* text() { return static_cast<char*>(data); }
    std::string_view view(int32_t from = 0) const {
        if (from < 0) from = 0;
        if (from > length) from = length;
        return {static_cast<const char*>(data) + from, static_cast<size_t>(length - from)};
    }
};
static_assert(sizeof(Series) == 40, "the line slot lives in padding; a bigger record costs a granule per series");

// The largest series storage we agree to allocate, in bytes (so about 67 million cells for a
// block, 2 GB of text). Lengths are 32-bit; beyond this a request is a script error
// ("no-memory") rather than an attempt to allocate tens of gigabytes.
inline constexpr int64_t kMaxSeriesBytes = 0x7ffffff0;

// The most elements a series of the kind can hold.
int64_t max_elements(SeriesKind kind);
// Raises "no-memory" when a series of n elements could never be made: every size a script
// gives (make with a size, /dup, array) is checked before anything is filled.
void check_series_size(SeriesKind kind, int64_t n);

Series* series_new(SeriesKind kind, int64_t capacity);
// Makes room for n elements: storage up to n may be written before the length is set.
void series_reserve(Series* s, int64_t n);
// The whole unused capacity, for a reader that fills as much as there is room for before it
// sets the length: returns its size in elements, and makes all of it writable.
int64_t series_room(Series* s);
void series_append(Series* s, const Value& v);
void series_append_byte(Series* s, uint8_t b);
void series_append_bytes(Series* s, const void* p, size_t n);
inline void series_append_text(Series* s, std::string_view t) { series_append_bytes(s, t.data(), t.size()); }
void series_insert(Series* s, int64_t pos, const Value& v);
void series_insert_byte(Series* s, int64_t pos, uint8_t b);
// Removes up to count elements at pos; returns the new length.
int32_t series_remove(Series* s, int64_t pos, int64_t count);
// Sets the length (within capacity after a reserve) and rewrites the terminator of text.
void series_set_length(Series* s, int64_t n);
inline Value* series_cell(Series* s, int64_t i) { return s->cells_to_write() + i; }

// Convenience builders used across the natives.
Series* text_series(std::string_view t);
Value string_value(std::string_view t, TypeId type = TypeId::string);
Value binary_value(const void* p, size_t n);
Value block_value(int64_t capacity = 8, TypeId type = TypeId::block);

}  // namespace vanto
