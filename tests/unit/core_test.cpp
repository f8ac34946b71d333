// Core records that scripts cannot observe directly: series growth, day numbers, the symbol
// table, context slots and the native table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/bounded_read.h"
#include "core/context.h"
#include "core/error.h"
#include "eval/eval.h"
#include "core/native_table.h"
#include "core/series.h"
#include "core/symbol.h"
#include "core/value.h"

using namespace vanto;

TEST(Value, ConstructorsClearTheCell) {
    Value a = none_value(), b;
    std::memset(&b, 0, sizeof b);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    Value t = tuple_value(1, 2, 3, 255);
    EXPECT_EQ(3, t.tuple_len);
    EXPECT_EQ(255, t.tuple[3]);
    EXPECT_EQ(4, tuple_value(1, 2, 3, 4).tuple_len);
    Value c = char_value('x');
    EXPECT_EQ(0u, c.raw[1]);
    EXPECT_EQ(0u, c.raw[2]);
}

TEST(Series, GrowthDoublesAndTextStaysTerminated) {
    Value b = block_value();
    EXPECT_EQ(8, b.series->capacity);
    for (int i = 0; i < 9; ++i) series_append(b.series, integer_value(i));
    EXPECT_EQ(16, b.series->capacity);
    EXPECT_EQ(1, series_new(SeriesKind::text, 0)->capacity);
    EXPECT_EQ(1, series_new(SeriesKind::bytes, -5)->capacity);

    Series* s = text_series("abc");
    series_insert_byte(s, -3, 'X');   // a negative position inserts at the head
    series_insert_byte(s, 99, 'Y');   // past the end appends
    EXPECT_EQ("XabcY", std::string(s->view()));
    EXPECT_EQ(5, series_remove(s, 9, 1));   // past the end: unchanged
    EXPECT_EQ(5, series_remove(s, 1, 0));   // nothing to remove
    EXPECT_EQ(2, series_remove(s, 2, 100)); // more than remains: to the end
    EXPECT_EQ('\0', s->text()[s->length]);
    EXPECT_EQ("Xa", std::string(s->view()));
}

TEST(Series, AppendingACellOfItselfSurvivesGrowth) {
    Value b = block_value(1);
    series_append(b.series, integer_value(7));
    for (int i = 0; i < 20; ++i) series_append(b.series, b.series->cells()[0]);
    for (int i = 0; i < b.series->length; ++i) EXPECT_EQ(7, b.series->cells()[i].integer);
}

TEST(Dates, DayNumbers) {
    EXPECT_EQ(0, date_to_days(1970, 1, 1));
    EXPECT_EQ(11017, date_to_days(2000, 3, 1));
    int64_t y;
    int m, d;
    days_to_date(-1, y, m, d);
    EXPECT_EQ((std::tuple<int64_t, int, int>{1969, 12, 31}), std::make_tuple(y, m, d));
    for (int64_t days : {-800000LL, -719468LL, -1LL, 0LL, 59LL, 11016LL, 2932896LL, 5000000LL}) {
        days_to_date(days, y, m, d);
        EXPECT_EQ(days, date_to_days(y, m, d)) << days;
    }
    days_to_date(date_to_days(-44, 3, 15), y, m, d);
    EXPECT_EQ((std::tuple<int64_t, int, int>{-44, 3, 15}), std::make_tuple(y, m, d));
    days_to_date(date_to_days(12000, 2, 29), y, m, d);
    EXPECT_EQ((std::tuple<int64_t, int, int>{12000, 2, 29}), std::make_tuple(y, m, d));
}

TEST(Symbols, InterningIsCaseSensitiveButFoldingMatches) {
    Symbol* a = intern("Foo");
    Symbol* b = intern("foo");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, intern("Foo"));
    EXPECT_EQ(a->folded, b);
    EXPECT_EQ(b->folded, b);
    size_t before = symbol_count();
    for (int i = 0; i < 5000; ++i) intern("sym-" + std::to_string(i));
    EXPECT_EQ(before + 5000, symbol_count());
    EXPECT_EQ(intern("sym-1234"), intern("sym-1234"));
}

TEST(Contexts, NewestSlotWinsAndGrowthKeepsSlots) {
    Context* c = context_new();
    for (int i = 0; i < 17; ++i) context_append(c, intern("f" + std::to_string(i)), integer_value(i));
    EXPECT_EQ(32, c->capacity);
    context_append(c, intern("X"), integer_value(1));
    context_append(c, intern("x"), integer_value(2));
    EXPECT_EQ(2, context_find(c, intern("x"))->integer);
    EXPECT_EQ(2, context_find(c, intern("X"))->integer);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(i, context_find(c, intern("f" + std::to_string(i)))->integer);
    // Shrinking (as a call ends) forgets the newer slot again, indexed or not.
    context_truncate(c, 18);
    EXPECT_EQ(1, context_find(c, intern("x"))->integer);
    EXPECT_EQ(nullptr, context_find(c, intern("missing")));
    EXPECT_EQ(nullptr, context_find(nullptr, intern("x")));
}

// The sole holder of a name may be collected and its memory become another record, whose bytes
// say anything: a lookup never reads the holder to learn whether it is the root.
TEST(Contexts, ALookupNeverReadsTheHolderOfAName) {
    Context* root = context_new();
    root->is_root = root->under_root = true;
    Context* child = context_new(root);
    child->under_root = true;
    Context* gone = context_new();
    Symbol* name = intern("held-only-by-a-gone-context");
    context_append(gone, name, integer_value(7));
    gone->is_root = true;  // the garbage its memory now holds
    EXPECT_EQ(nullptr, chain_find(child, name));
    Value w = word_value(TypeId::word, name);
    Value* slot = &w;
    EXPECT_TRUE(find_sole_holder(child, w, slot));
    EXPECT_EQ(nullptr, slot);
}

// A remembered lookup stays valid only for the epoch it was made in; after 2^32 slot changes a
// narrower epoch would come round to the stale entry's again.
TEST(Contexts, ALookupCacheEntryNeverComesBackValid) {
    Context* ctx = context_new();
    Symbol* name = intern("epoch-probe");
    context_append(ctx, name, integer_value(1));
    uint64_t saved = g_context_epoch;
    g_context_epoch = 5;
    Value* before = chain_find_cached(ctx, name);
    ASSERT_NE(nullptr, before);
    for (int i = 0; i < 40; ++i) context_append(ctx, intern("epoch-filler-" + std::to_string(i)), integer_value(i));
    ASSERT_NE(before, context_find(ctx, name));  // the slots moved
    g_context_epoch = 5 + (uint64_t{1} << 32);
    EXPECT_EQ(context_find(ctx, name), chain_find_cached(ctx, name));
    g_context_epoch = saved + (uint64_t{1} << 33);
}

TEST(NativeTable, OrderAndLookup) {
    EXPECT_STREQ("print", kNativeTable[0].name);
    EXPECT_STREQ("spec-of", kNativeTable[kNativeCount - 1].name);
    EXPECT_EQ(23, find_native("random/seed"));
    // "bitset?" stands twice; the first wins.
    int first = find_native("bitset?");
    int count = 0;
    for (int i = 0; i < kNativeCount; ++i) count += std::strcmp(kNativeTable[i].name, "bitset?") == 0;
    EXPECT_EQ(2, count);
    EXPECT_LT(first, kNativeCount - 1);
    EXPECT_EQ(-1, find_native("Print"));
    // Implemented natives are linked in, not dropped with an unused object file.
    EXPECT_NE(nullptr, kNativeTable[find_native("print")].fn);
    EXPECT_NE(nullptr, kNativeTable[find_native("func")].fn);
    EXPECT_EQ(kNativeTable[find_native("native")].fn, kNativeTable[find_native("routine")].fn);
}

// A native without an implementation answers "native-not-implemented": only those named here may
// be so, and one named here that gains its function must leave the list.
TEST(NativeTable, EveryNativeIsImplementedUnlessPending) {
    const std::set<std::string> pending = {};
    for (int i = 0; i < kNativeCount; ++i) {
        const char* name = kNativeTable[i].name;
        EXPECT_EQ(pending.count(name) != 0, kNativeTable[i].fn == nullptr) << name;
    }
}

TEST(BoundedRead, AnEndlessDeviceStopsAtTheLimit) {
    std::string out;
    // Raised errors need a guard waiting, or they end the process.
    ++g_interp.error_guards;
    EXPECT_THROW(read_file_bounded("/dev/zero", out, size_t{1} << 20), ScriptError);
    EXPECT_LE(out.size(), size_t{1} << 20);
    EXPECT_FALSE(read_file_bounded("/nonexistent/file", out, 100));
    EXPECT_FALSE(read_file_bounded("/tmp", out, 100));
    --g_interp.error_guards;
}
