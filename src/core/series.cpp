// Series storage: allocation, growth and the primitive edits every series native builds on.
#include "core/series.h"

#include <cstring>

#include "core/error.h"
#include "core/memory.h"

#if VANTO_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace vanto {

static size_t element_size(SeriesKind k) { return k == SeriesKind::values ? sizeof(Value) : 1; }

// On the watched heap (VANTO_GC_MALLOC in a sanitizer build) the storage past what a series holds
// is poisoned, so a read past its length is reported even inside its capacity. The bytes of n
// elements are open (text keeps its terminator open too); what a reserve asks for is opened,
// what a shrinking length gives up is poisoned again. A reserve opens only what it was asked for,
// so code that fills storage directly reserves (or takes `series_room`) first.
#if VANTO_ASAN
static size_t open_bytes(const Series* s, int64_t n) {
    return static_cast<size_t>(n) * element_size(s->kind) + (s->kind == SeriesKind::text ? 1 : 0);
}
static size_t storage_bytes(const Series* s) { return open_bytes(s, s->capacity); }
static void open_storage(Series* s, int64_t from, int64_t to) {
    if (!g_malloc_heap || to <= from) return;
    size_t a = open_bytes(s, from), b = open_bytes(s, to);
    __asan_unpoison_memory_region(static_cast<char*>(s->data) + a, b - a);
}
// Poisons the storage from the end of n elements to the end of the capacity.
static void close_storage_after(Series* s, int64_t n) {
    if (!g_malloc_heap) return;
    size_t a = open_bytes(s, n), b = storage_bytes(s);
    if (b > a) __asan_poison_memory_region(static_cast<char*>(s->data) + a, b - a);
}
static void close_storage(Series* s, int64_t from, int64_t to) {
    if (!g_malloc_heap || to <= from) return;
    size_t a = open_bytes(s, from), b = open_bytes(s, to);
    __asan_poison_memory_region(static_cast<char*>(s->data) + a, b - a);
}
#else
static void open_storage(Series*, int64_t, int64_t) {}
static void close_storage_after(Series*, int64_t) {}
static void close_storage(Series*, int64_t, int64_t) {}
#endif

static void* allocate_storage(SeriesKind kind, int64_t capacity) {
    size_t bytes = static_cast<size_t>(capacity) * element_size(kind) + (kind == SeriesKind::text ? 1 : 0);
    // Cell storage holds pointers and must be scanned; text and bytes never hold pointers.
    void* p = kind == SeriesKind::values ? gc_alloc(bytes) : gc_alloc_atomic(bytes);
    return p;
}

int64_t max_elements(SeriesKind kind) {
    return kMaxSeriesBytes / static_cast<int64_t>(element_size(kind)) - 1;
}

void check_series_size(SeriesKind kind, int64_t n) {
    if (n > max_elements(kind)) raise_error(ErrorId::no_memory);
}

Series* series_new(SeriesKind kind, int64_t capacity) {
    if (capacity < 1) capacity = 1;
    if (capacity > max_elements(kind)) raise_error(ErrorId::no_memory);
    Series* s = gc_new<Series>();
    s->refcount = 1;
    s->kind = kind;
    s->length = 0;
    s->capacity = static_cast<int32_t>(capacity);
    s->data = allocate_storage(kind, capacity);
    if (kind == SeriesKind::text) s->text()[0] = '\0';
    close_storage_after(s, 0);
    return s;
}

void series_reserve(Series* s, int64_t n) {
    if (n <= s->capacity) {
        open_storage(s, s->length, n);
        return;
    }
    int64_t limit = max_elements(s->kind);
    if (n > limit) raise_error(ErrorId::no_memory);
    int64_t c = s->capacity < 1 ? 1 : s->capacity;
    while (c < n) c *= 2;
    if (c > limit) c = limit;
    void* p = allocate_storage(s->kind, c);
    size_t used = static_cast<size_t>(s->length) * element_size(s->kind);
    std::memcpy(p, s->data, used);
    s->data = p;
    ++s->stamp;
    s->capacity = static_cast<int32_t>(c);
    close_storage_after(s, n);
    if (s->kind == SeriesKind::text) s->text()[s->length] = '\0';
}

int64_t series_room(Series* s) {
    open_storage(s, s->length, s->capacity);
    return int64_t{s->capacity} - s->length;
}

void series_set_length(Series* s, int64_t n) {
    series_reserve(s, n);
    close_storage(s, n, s->length);
    ++s->stamp;
    s->length = static_cast<int32_t>(n);
    if (s->kind == SeriesKind::text) s->text()[n] = '\0';
}

void series_append(Series* s, const Value& v) {
    Value copy = v;  // v may live inside the storage that the reserve moves
    series_reserve(s, static_cast<int64_t>(s->length) + 1);
    s->cells_to_write()[s->length++] = copy;
}

void series_append_byte(Series* s, uint8_t b) {
    series_reserve(s, static_cast<int64_t>(s->length) + 1);
    ++s->stamp;
    s->bytes()[s->length++] = b;
    if (s->kind == SeriesKind::text) s->text()[s->length] = '\0';
}

void series_append_bytes(Series* s, const void* p, size_t n) {
    if (n == 0) return;
    series_reserve(s, static_cast<int64_t>(s->length) + static_cast<int64_t>(n));
    ++s->stamp;
    std::memmove(s->bytes() + s->length, p, n);
    s->length += static_cast<int32_t>(n);
    if (s->kind == SeriesKind::text) s->text()[s->length] = '\0';
}

static int64_t clamp_pos(const Series* s, int64_t pos) {
    if (pos < 0) return 0;
    if (pos > s->length) return s->length;
    return pos;
}

void series_insert(Series* s, int64_t pos, const Value& v) {
    Value copy = v;
    series_reserve(s, static_cast<int64_t>(s->length) + 1);
    pos = clamp_pos(s, pos);
    Value* c = s->cells_to_write();
    std::memmove(c + pos + 1, c + pos, static_cast<size_t>(s->length - pos) * sizeof(Value));
    c[pos] = copy;
    s->length++;
}

void series_insert_byte(Series* s, int64_t pos, uint8_t b) {
    series_reserve(s, static_cast<int64_t>(s->length) + 1);
    pos = clamp_pos(s, pos);
    ++s->stamp;
    uint8_t* d = s->bytes();
    std::memmove(d + pos + 1, d + pos, static_cast<size_t>(s->length - pos));
    d[pos] = b;
    s->length++;
    if (s->kind == SeriesKind::text) s->text()[s->length] = '\0';
}

int32_t series_remove(Series* s, int64_t pos, int64_t count) {
    if (pos < 0) pos = 0;
    if (pos > s->length) return s->length;
    if (count > s->length - pos) count = s->length - pos;
    if (count <= 0) return s->length;
    size_t es = element_size(s->kind);
    ++s->stamp;
    uint8_t* d = s->bytes();
    std::memmove(d + pos * es, d + (pos + count) * es, static_cast<size_t>(s->length - pos - count) * es);
    s->length -= static_cast<int32_t>(count);
    if (s->kind == SeriesKind::values) {
        // Clear the vacated cells so the collector does not keep what they pointed to alive.
        std::memset(static_cast<void*>(s->cells_to_write() + s->length), 0, static_cast<size_t>(count) * sizeof(Value));
    } else if (s->kind == SeriesKind::text) {
        s->text()[s->length] = '\0';
    }
    close_storage(s, s->length, s->length + count);
    return s->length;
}

Series* text_series(std::string_view t) {
    Series* s = series_new(SeriesKind::text, static_cast<int64_t>(t.size()) + 1);
    series_append_text(s, t);
    return s;
}

Value string_value(std::string_view t, TypeId type) { return series_value(type, text_series(t)); }

Value binary_value(const void* p, size_t n) {
    Series* s = series_new(SeriesKind::bytes, static_cast<int64_t>(n));
    series_append_bytes(s, p, n);
    return series_value(TypeId::binary, s);
}

Value block_value(int64_t capacity, TypeId type) {
    return series_value(type, series_new(SeriesKind::values, capacity));
}

}  // namespace vanto
