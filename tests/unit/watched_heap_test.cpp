// The watched heap of the sanitizer build (VANTO_GC_MALLOC=1): a read past what a series holds is
// reported, inside its capacity as well as past it, while every access the series primitives
// allow stays quiet. Each case switches the mode on in the death test's own child process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "core/memory.h"
#include "core/series.h"

#if VANTO_ASAN

using namespace vanto;

namespace {

// Poison that ends inside an 8-byte granule is reported as an overflow of the allocation.
constexpr const char* kReported = "AddressSanitizer: (use-after-poison|heap-buffer-overflow)";

void watch_heap() {
    g_malloc_heap = true;
    g_heap_watched = true;
}

template <class T>
void touch(const T& x) {
    volatile T sink = x;
    (void)sink;
}

}  // namespace

TEST(WatchedHeapDeathTest, ReadsPastTheLengthAreReported) {
    // Past the length of a block, inside its capacity.
    EXPECT_DEATH(
        {
            watch_heap();
            Series* s = series_new(SeriesKind::values, 8);
            for (int i = 0; i < 3; ++i) series_append(s, integer_value(i));
            touch(s->cells()[3].integer);
        },
        kReported);
    // Text keeps its terminator readable, and nothing after it.
    EXPECT_DEATH(
        {
            watch_heap();
            Series* s = series_new(SeriesKind::text, 40);
            series_append_text(s, "abc");
            touch(s->text()[3]);
            touch(s->text()[4]);
        },
        kReported);
    // What a remove gives up.
    EXPECT_DEATH(
        {
            watch_heap();
            Series* s = text_series("abcdef");
            series_remove(s, 2, 3);
            touch(s->text()[3]);
            touch(s->text()[5]);
        },
        kReported);
    // A shorter length.
    EXPECT_DEATH(
        {
            watch_heap();
            Series* s = series_new(SeriesKind::bytes, 16);
            series_set_length(s, 10);
            series_set_length(s, 4);
            touch(s->bytes()[4]);
        },
        kReported);
    // Past the capacity: the redzone of its own allocation.
    EXPECT_DEATH(
        {
            watch_heap();
            Series* s = series_new(SeriesKind::bytes, 16);
            series_set_length(s, 16);
            touch(s->bytes()[16]);
        },
        "heap-buffer-overflow");
    // A string read as cells walks past its end (a non-block body read as one).
    EXPECT_DEATH(
        {
            watch_heap();
            Series* s = text_series("abcdefgh");
            const Value* cells = static_cast<const Value*>(s->data);
            touch(cells[1].integer);
        },
        kReported);
}

TEST(WatchedHeapDeathTest, WhatThePrimitivesAllowStaysQuiet) {
    EXPECT_EXIT(
        {
            watch_heap();
            Series* b = series_new(SeriesKind::values, 2);
            for (int i = 0; i < 100; ++i) series_insert(b, i / 2, integer_value(i));
            series_remove(b, 10, 50);
            for (int i = 0; i < b->length; ++i) touch(b->cells()[i].integer);
            series_set_length(b, 70);  // reopened, and filled by its owner
            std::memset(static_cast<void*>(b->cells_to_write() + 50), 0, 20 * sizeof(Value));

            Series* t = series_new(SeriesKind::text, 4);
            series_reserve(t, 30);  // a reserve opens what it asks for, to be filled in place
            std::memset(t->text(), 'x', 30);
            series_set_length(t, 30);
            touch(t->text()[30]);
            series_append_text(t, "yz");
            series_insert_byte(t, 0, 'w');
            touch(std::strlen(t->text()));

            Series* r = series_new(SeriesKind::bytes, 8);
            int64_t room = series_room(r);  // a reader fills all the room there is
            std::memset(r->bytes(), 1, static_cast<size_t>(room));
            series_set_length(r, room);
            _exit(0);  // no leak report: the watched heap never frees
        },
        testing::ExitedWithCode(0), "");
}

#endif
