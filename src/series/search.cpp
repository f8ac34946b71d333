// Searching and ordering: find, select, minimum and maximum of two values or of a series,
// unique and sort.
//
// Every search is one pass over the searched range: a byte or a set of bytes is scanned for with
// memchr and table lookups, text in text with memmem or, when letter case is ignored, with memchr
// for both cases of its first byte and Knuth-Morris-Pratt over folded bytes where that would
// stall. Only patterns of several block elements and wildcard patterns compare at each start.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/native.h"
#include "core/series.h"
#include "core/symbol.h"
#include "eval/api.h"
#include "series/bitset.h"
#include "series/compare.h"
#include "series/modify.h"

namespace vanto {

namespace series {

namespace {

uint8_t fold_byte(uint8_t b) { return static_cast<uint8_t>(fold_char(static_cast<char>(b))); }
bool is_letter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// --- bytes ---------------------------------------------------------------------------------------

// The byte values one position of a string or binary may hold to match.
struct ByteSet {
    uint8_t bits[32] = {};
    int count = 0;
    uint8_t any = 0;  // one member, for the single-member scan

    void add(uint8_t b) {
        if (has(b)) return;
        bits[b >> 3] |= static_cast<uint8_t>(1u << (b & 7));
        ++count;
        any = b;
    }
    bool has(uint8_t b) const { return (bits[b >> 3] >> (b & 7)) & 1; }
};

// A byte and, ignoring case, the other case of a letter: the bytes `value_matches` equates.
ByteSet byte_and_case(uint8_t b, bool case_sensitive) {
    ByteSet set;
    if (case_sensitive) {
        set.add(b);
    } else {
        uint8_t f = fold_byte(b);
        set.add(f);
        if (f >= 'a' && f <= 'z') set.add(static_cast<uint8_t>(f - 32));
    }
    return set;
}

// The bytes a value matches as a char, by `value_matches`; a bitset matches its own bits.
ByteSet byte_matcher(const Value& v, bool case_sensitive) {
    if (v.type == TypeId::char_) return byte_and_case(v.chr, case_sensitive);
    ByteSet set;
    if (v.type == TypeId::bitset) {
        for (int b = 0; b < 256; ++b)
            if (bitset_test(v, b)) set.add(static_cast<uint8_t>(b));
        return set;
    }
    for (int b = 0; b < 256; ++b)
        if (value_matches(char_value(static_cast<uint8_t>(b)), v, case_sensitive)) set.add(static_cast<uint8_t>(b));
    return set;
}

// The first (backward: the last) offset in h[0, n) holding a member of the set; -1 when none.
int64_t scan_set(const uint8_t* h, int64_t n, const ByteSet& set, bool backward) {
    if (n <= 0 || set.count == 0) return -1;
    if (set.count == 1) {
        const void* p = backward ? memrchr(h, set.any, static_cast<size_t>(n)) : std::memchr(h, set.any, static_cast<size_t>(n));
        return p ? static_cast<const uint8_t*>(p) - h : -1;
    }
    if (backward) {
        for (int64_t i = n - 1; i >= 0; --i)
            if (set.has(h[i])) return i;
    } else {
        for (int64_t i = 0; i < n; ++i)
            if (set.has(h[i])) return i;
    }
    return -1;
}

// Knuth-Morris-Pratt, over folded bytes when `fold`, reading both texts back to front when
// `backward` so that the first match it meets is the last one. Linear in n + k whatever the texts
// hold; the first (backward: the last) offset in h[0, n) where p occurs, or -1.
int64_t kmp_search(const uint8_t* h, int64_t n, const uint8_t* p, int64_t k, bool fold, bool backward) {
    auto norm = [fold](uint8_t b) { return fold ? fold_byte(b) : b; };
    auto at_h = [&](int64_t i) { return norm(backward ? h[n - 1 - i] : h[i]); };
    auto at_p = [&](int64_t j) { return norm(backward ? p[k - 1 - j] : p[j]); };
    std::vector<int32_t> fail(static_cast<size_t>(k));
    fail[0] = 0;
    for (int64_t j = 1, q = 0; j < k; ++j) {
        while (q > 0 && at_p(j) != at_p(q)) q = fail[q - 1];
        if (at_p(j) == at_p(q)) ++q;
        fail[j] = static_cast<int32_t>(q);
    }
    for (int64_t i = 0, q = 0; i < n; ++i) {
        uint8_t c = at_h(i);
        while (q > 0 && c != at_p(q)) q = fail[q - 1];
        if (c == at_p(q)) ++q;
        if (q == k) {
            int64_t start = i - k + 1;
            return backward ? n - start - k : start;
        }
    }
    return -1;
}

// The next offset from `from` up to `end` (exclusive) holding b, or `end`.
int64_t next_byte(const uint8_t* h, int64_t from, int64_t end, uint8_t b) {
    if (from >= end) return end;
    const void* at = std::memchr(h + from, b, static_cast<size_t>(end - from));
    return at ? static_cast<const uint8_t*>(at) - h : end;
}

// The first offset in h[0, n) where the k (at least 2) bytes of p occur, ignoring letter case.
// Candidates for the first byte come from memchr over each case, and are checked in place. Each
// case's cursor only moves forward, and the other case is only looked for before the next hit
// of the first, so a text that lacks one case is not read to its end at every call (a find/tail
// loop over a long text would be quadratic). Text that keeps almost matching (a pattern "aab"
// in a run of "a") would make checking quadratic, so past a budget of compared bytes the rest
// goes to KMP.
int64_t fold_search(const uint8_t* h, int64_t n, const uint8_t* p, int64_t k) {
    uint8_t lower = fold_byte(p[0]);
    uint8_t upper = lower >= 'a' && lower <= 'z' ? static_cast<uint8_t>(lower - 32) : lower;
    int64_t starts = n - k + 1;  // candidate starts are 0 .. n - k
    int64_t budget = 4 * n + 4096;
    int64_t pos = 0;
    int64_t at_lower = -1;       // the next lower-case start at or after pos (or `starts`)
    int64_t at_upper = -1;       // an upper-case start found ahead of pos, or -1
    int64_t upper_scanned = 0;   // every upper-case start before this is known
    while (pos < starts) {
        if (at_lower < pos) at_lower = next_byte(h, pos, starts, lower);
        int64_t at = at_lower;
        if (upper != lower) {
            if (at_upper < pos) {
                int64_t from = pos > upper_scanned ? pos : upper_scanned;
                int64_t hit = from < at ? next_byte(h, from, at, upper) : at;
                at_upper = hit < at ? hit : -1;
                upper_scanned = hit < at ? hit + 1 : at;
            }
            if (at_upper >= pos && at_upper < at) at = at_upper;
        }
        if (at >= starts) break;
        int64_t j = 1;
        while (j < k && fold_byte(h[at + j]) == fold_byte(p[j])) ++j;
        if (j == k) return at;
        budget -= j;
        if (budget < 0) {
            int64_t rest = kmp_search(h + at + 1, n - at - 1, p, k, true, false);
            return rest < 0 ? -1 : at + 1 + rest;
        }
        pos = at + 1;
    }
    return -1;
}

// The first (backward: the last) offset in h[0, n) where the k bytes of p occur, comparing
// folded bytes when `fold`; -1 when none. An empty pattern occurs at every offset up to n.
int64_t search_bytes(const uint8_t* h, int64_t n, const uint8_t* p, int64_t k, bool fold, bool backward) {
    if (k == 0) return backward ? n : 0;
    if (k > n) return -1;
    // Folding changes nothing for a pattern without letters: no byte of the text folds to one
    // of its bytes except that byte itself.
    if (fold) {
        bool letters = false;
        for (int64_t j = 0; j < k && !letters; ++j) letters = is_letter(p[j]);
        fold = letters;
    }
    if (k == 1) return scan_set(h, n, byte_and_case(p[0], !fold), backward);
    if (!fold && !backward) {
        const void* at = memmem(h, static_cast<size_t>(n), p, static_cast<size_t>(k));
        return at ? static_cast<const uint8_t*>(at) - h : -1;
    }
    if (fold && !backward) return fold_search(h, n, p, k);
    return kmp_search(h, n, p, k, fold, backward);
}

bool bytes_equal_at(const uint8_t* h, const uint8_t* p, int64_t k, bool case_sensitive) {
    if (case_sensitive) return std::memcmp(h, p, static_cast<size_t>(k)) == 0;
    for (int64_t j = 0; j < k; ++j)
        if (fold_byte(h[j]) != fold_byte(p[j])) return false;
    return true;
}

// --- wildcards -------------------------------------------------------------------------------

struct Wildcards {
    bool on = false;
    uint8_t run = '*';
    uint8_t single = '?';
    bool has_single = true;
};

// Matches the pattern against the start of the text; the run wildcard takes as few characters
// as it can. Returns the number of text characters matched, or -1.
int64_t wild_match(const uint8_t* t, int64_t tn, const uint8_t* pat, int64_t m, const Wildcards& w, bool cs) {
    int64_t pi = 0, ti = 0, star_p = -1, star_t = 0;
    for (;;) {
        if (pi == m) return ti;
        if (ti == tn) {
            while (pi < m && pat[pi] == w.run) ++pi;
            return pi == m ? ti : -1;
        }
        uint8_t pc = pat[pi];
        if (pc == w.run) {
            star_p = ++pi;
            star_t = ti;
        } else if ((w.has_single && pc == w.single) || (cs ? pc == t[ti] : fold_byte(pc) == fold_byte(t[ti]))) {
            ++pi;
            ++ti;
        } else if (star_p < 0) {
            return -1;
        } else {
            pi = star_p;
            ti = ++star_t;
        }
    }
}

// --- find ------------------------------------------------------------------------------------

struct FindSpec {
    int64_t limit = 0;  // elements from the index that a forward search may use
    bool case_sensitive = false;
    Wildcards wild;
    bool tail = false;   // /tail, or select's "the value after"
    bool match = false;  // /match: only the start position, and the position after the match
    bool last = false;
    bool reverse = false;
};

struct Hit {
    int64_t at;   // start position of the match in the series, -1 when none
    int64_t len;  // elements matched
};
constexpr Hit kMiss{-1, 0};

bool searchable(TypeId t) {
    return t == TypeId::string || t == TypeId::binary || t == TypeId::block || t == TypeId::paren;
}

// The k elements from h match the pattern elements.
bool cells_match_at(const Value* h, const Value* pat, int64_t k, bool cs) {
    for (int64_t j = 0; j < k; ++j)
        if (!value_matches(h[j], pat[j], cs)) return false;
    return true;
}

// The first (backward: the last) start in h[0, n) where the k pattern elements match.
int64_t search_cells(const Value* h, int64_t n, const Value* pat, int64_t k, bool cs, bool backward) {
    if (k > n) return -1;
    if (backward) {
        for (int64_t p = n - k; p >= 0; --p)
            if (cells_match_at(h + p, pat, k, cs)) return p;
    } else {
        for (int64_t p = 0; p + k <= n; ++p)
            if (cells_match_at(h + p, pat, k, cs)) return p;
    }
    return -1;
}

Hit find_in_block(const Value& series, const Value& value, const FindSpec& f) {
    const Value* cells = series.series->cells();
    int64_t at = index_in(series);
    // A block value is a sequence of elements to find; any other value, a paren too, is one.
    const Value* pat = &value;
    int64_t k = 1;
    if (value.type == TypeId::block) {
        pat = value.series->cells() + index_in(value);
        k = remaining(value);
    }
    if (f.reverse) {
        // Starts from just before the index (the match ends at it at the latest) down to the head.
        int64_t p = search_cells(cells, at, pat, k, f.case_sensitive, !f.last);
        return p < 0 ? kMiss : Hit{p, k};
    }
    if (f.limit < k) return kMiss;
    if (f.match) return cells_match_at(cells + at, pat, k, f.case_sensitive) ? Hit{at, k} : kMiss;
    int64_t p = search_cells(cells + at, f.limit, pat, k, f.case_sensitive, f.last);
    return p < 0 ? kMiss : Hit{at + p, k};
}

Hit find_wild(const Value& series, const Value& value, const FindSpec& f) {
    const uint8_t* text = series.series->bytes();
    int64_t at = index_in(series), end = series.series->length;
    const uint8_t* pat = value.series->bytes() + index_in(value);
    int64_t m = remaining(value);
    const Wildcards& w = f.wild;
    auto try_at = [&](int64_t p) {
        int64_t len = wild_match(text + at + p, end - at - p, pat, m, w, f.case_sensitive);
        return len < 0 ? kMiss : Hit{at + p, len};
    };
    if (f.match) return try_at(0);
    // A pattern that starts with a plain character can only match where that character stands,
    // so the starts are found by scanning for it.
    bool literal = m > 0 && pat[0] != w.run && !(w.has_single && pat[0] == w.single);
    ByteSet first = literal ? byte_and_case(pat[0], f.case_sensitive) : ByteSet{};
    // Starts run from 0 to the limit inclusive; those with a character under them end here.
    int64_t with_char = f.limit + 1 < end - at ? f.limit + 1 : end - at;
    if (f.last) {
        for (int64_t p = f.limit; p >= 0; --p) {
            if (literal && (p = scan_set(text + at, p + 1 < with_char ? p + 1 : with_char, first, true)) < 0) break;
            Hit h = try_at(p);
            if (h.at >= 0) return h;
        }
    } else {
        for (int64_t p = 0; p <= f.limit; ++p) {
            if (literal) {
                int64_t q = scan_set(text + at + p, with_char - p, first, false);
                if (q < 0) break;
                p += q;
            }
            Hit h = try_at(p);
            if (h.at >= 0) return h;
        }
    }
    return kMiss;
}

Hit find_in_bytes(const Value& series, const Value& value, const FindSpec& f) {
    const uint8_t* bytes = series.series->bytes();
    int64_t at = index_in(series);
    if (value.type == TypeId::string || value.type == TypeId::binary) {
        if (f.wild.on && !f.reverse && series.type == TypeId::string && value.type == TypeId::string)
            return find_wild(series, value, f);
        const uint8_t* pat = value.series->bytes() + index_in(value);
        int64_t k = remaining(value);
        bool fold = !f.case_sensitive;
        if (f.reverse) {
            int64_t p = search_bytes(bytes, at, pat, k, fold, !f.last);
            return p < 0 ? kMiss : Hit{p, k};
        }
        if (f.limit < k) return kMiss;
        if (f.match) return bytes_equal_at(bytes + at, pat, k, f.case_sensitive) ? Hit{at, k} : kMiss;
        int64_t p = search_bytes(bytes + at, f.limit, pat, k, fold, f.last);
        return p < 0 ? kMiss : Hit{at + p, k};
    }
    // One position matches one char: a bitset by its bits (case always matters), anything else
    // by `value_matches` of the byte as a char.
    bool bits = value.type == TypeId::bitset;
    ByteSet set = byte_matcher(value, f.case_sensitive || bits);
    if (f.reverse) {
        int64_t p = scan_set(bytes, at, set, !f.last);
        return p < 0 ? kMiss : Hit{p, 1};
    }
    if (f.match && !bits) return f.limit >= 1 && set.has(bytes[at]) ? Hit{at, 1} : kMiss;
    int64_t p = scan_set(bytes + at, f.limit, set, f.last);
    return p < 0 ? kMiss : Hit{at + p, 1};
}

// The found position, or -1. With the tail setting it is the position after the match; /match
// gives that too, except where it has no effect (bitsets, reverse searches).
int64_t find_position(const Value& series, const Value& value, const FindSpec& f) {
    if (!searchable(series.type) || !series.series) return -1;
    bool bytes = series.type == TypeId::string || series.type == TypeId::binary;
    Hit h = bytes ? find_in_bytes(series, value, f) : find_in_block(series, value, f);
    if (h.at < 0) return -1;
    bool match_counts = !f.reverse && !(bytes && value.type == TypeId::bitset);
    return f.tail || (f.match && match_counts) ? h.at + h.len : h.at;
}

// The refinements find and select share, at their cell positions: /part 2 (range 3), /only 4,
// /case 5, /any 6, /with 7 (wild 8), /skip 9 (size 10). /only and /skip have no effect.
FindSpec shared_spec(Call& c, const Value& series) {
    FindSpec f;
    f.limit = part_or(c, 2, series, remaining(series));
    f.case_sensitive = c.given(5);
    if (c.given(7)) {
        f.wild.on = true;
        const Value& wild = c.at(8);
        if (wild.type == TypeId::string && remaining(wild) > 0) {
            const uint8_t* w = wild.series->bytes() + index_in(wild);
            f.wild.run = w[0];
            f.wild.has_single = remaining(wild) > 1;
            f.wild.single = f.wild.has_single ? w[1] : 0;
        }
    } else if (c.given(6)) {
        f.wild.on = true;
    }
    return f;
}

// --- ordering --------------------------------------------------------------------------------

bool is_text_like(TypeId t) { return is_any_string(t) || t == TypeId::binary; }

// Text order for sorting: bytes from each index, folded unless case-sensitive; a prefix first.
int text_order(const Value& a, const Value& b, bool cs) {
    int64_t na = remaining(a), nb = remaining(b);
    const uint8_t* x = a.series->bytes() + index_in(a);
    const uint8_t* y = b.series->bytes() + index_in(b);
    int64_t n = na < nb ? na : nb;
    for (int64_t i = 0; i < n; ++i) {
        uint8_t cx = cs ? x[i] : fold_byte(x[i]), cy = cs ? y[i] : fold_byte(y[i]);
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    return (na > nb) - (na < nb);
}

struct SortSettings {
    bool case_sensitive = false;
    bool all = false;
    bool reverse = false;
    Callable* comparator = nullptr;
    int64_t field = 0;   // the compared element of each record, from its first
    int64_t size = 1;    // elements per record
};

// A comparator left a break (or another unwind) pending: the sort stops and leaves the series.
struct SortAbandoned {};

class ElementOrder {
public:
    explicit ElementOrder(const SortSettings& s) : m_s(s) {
        if (s.comparator) m_args.assign(static_cast<size_t>(s.comparator->total > 2 ? s.comparator->total : 2), none_value());
    }

    int operator()(const Value& a, const Value& b) {
        if (m_s.comparator) return call(a, b);
        if (m_s.all && a.type != b.type) return a.type < b.type ? -1 : 1;
        if (a.type == b.type && is_text_like(a.type)) return text_order(a, b, m_s.case_sensitive);
        return value_compare(a, b);
    }

private:
    int call(const Value& a, const Value& b) {
        // Refinement flags and arguments of the comparator stay none; it may have changed them.
        for (Value& v : m_args) v = none_value();
        m_args[0] = a;
        m_args[1] = b;
        Value r = invoke(m_s.comparator, m_args.data(), static_cast<int>(m_args.size()));
        if (g_interp.unwind != Unwind::none) throw SortAbandoned{};
        switch (r.type) {
        case TypeId::integer: return (r.integer > 0) - (r.integer < 0);
        case TypeId::decimal: return (r.decimal > 0) - (r.decimal < 0);
        case TypeId::logic: return r.logic ? 1 : -1;
        default: return 0;
        }
    }

    const SortSettings& m_s;
    std::vector<Value, GcAllocator<Value>> m_args;
};

// A stable merge sort of record numbers. It reads only in-bounds positions whatever the
// comparison answers, so a comparator that contradicts itself yields some order, never a crash.
// `after(x, y)` is true when record y must come before record x.
template <class After>
void merge_sort(std::vector<int32_t>& order, After after) {
    size_t n = order.size();
    std::vector<int32_t> merged(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = lo + width < n ? lo + width : n;
            size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, o = lo;
            // Runs already in order (the common case of sorted input) are copied as they stand.
            if (mid < hi && after(order[mid - 1], order[mid])) {
                while (i < mid && j < hi) merged[o++] = after(order[i], order[j]) ? order[j++] : order[i++];
            }
            while (i < mid) merged[o++] = order[i++];
            while (j < hi) merged[o++] = order[j++];
        }
        order.swap(merged);
    }
}

// Records whose compared elements are all integers, sorted without a comparator: ordered as
// (key, record number) pairs, which gives exactly the stable order of the merge sort with a
// fraction of its work. False, leaving `order` alone, when some key is not an integer.
template <class Cells>
bool sort_integer_keys(const Cells& copy, int64_t records, const SortSettings& s, std::vector<int32_t>& order) {
    std::vector<std::pair<int64_t, int32_t>> keys(static_cast<size_t>(records));
    for (int64_t r = 0; r < records; ++r) {
        const Value& k = copy[static_cast<size_t>(r * s.size + s.field)];
        if (k.type != TypeId::integer) return false;
        keys[static_cast<size_t>(r)] = {k.integer, static_cast<int32_t>(r)};
    }
    if (s.reverse)
        std::sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first > y.first : x.second < y.second;
        });
    else
        std::sort(keys.begin(), keys.end());
    for (int64_t r = 0; r < records; ++r) order[static_cast<size_t>(r)] = keys[static_cast<size_t>(r)].second;
    return true;
}

void sort_series(const Value& series, int64_t start, int64_t end, const SortSettings& s) {
    int64_t records = (end - start) / s.size;
    if (records < 2) return;
    // The comparator may run script code that changes the series: sort a copy of the records and
    // write the result back at the end, so that an error leaves the series as it was.
    std::vector<Value, GcAllocator<Value>> copy(series.series->cells() + start,
                                                series.series->cells() + start + records * s.size);
    std::vector<int32_t> order(static_cast<size_t>(records));
    if (s.comparator || !sort_integer_keys(copy, records, s, order)) {
        for (int64_t r = 0; r < records; ++r) order[r] = static_cast<int32_t>(r);
        ElementOrder compare(s);
        auto key = [&](int32_t r) -> const Value& { return copy[static_cast<size_t>(r * s.size + s.field)]; };
        try {
            if (s.reverse)
                merge_sort(order, [&](int32_t x, int32_t y) { return compare(key(x), key(y)) < 0; });
            else
                merge_sort(order, [&](int32_t x, int32_t y) { return compare(key(x), key(y)) > 0; });
        } catch (const SortAbandoned&) {
            return;
        }
    }
    Series* target = series.series;
    if (target->length < start + records * s.size) return;  // the comparator shortened it
    for (int64_t r = 0; r < records; ++r)
        std::memcpy(static_cast<void*>(target->cells_to_write() + start + r * s.size), &copy[static_cast<size_t>(order[r] * s.size)],
                    sizeof(Value) * static_cast<size_t>(s.size));
}

// --- series elements -----------------------------------------------------------------------

// Element i of a series as a value: a char of text, an integer of bytes, a cell of a block.
Value element_at(Series* s, int64_t i) {
    switch (s->kind) {
    case SeriesKind::values: return s->cells()[i];
    case SeriesKind::text: return char_value(s->bytes()[i]);
    default: return integer_value(s->bytes()[i]);
    }
}

// minimum-of and maximum-of: the earliest best record, by its first element, from the head.
void best_of(Call& c, int want) {
    const Value& v = c.arg(0);
    if (!is_series(v.type) || !v.series) {
        c.set_none();
        return;
    }
    int64_t size = 1;
    if (c.given(1) && c.at(2).type == TypeId::integer && c.at(2).integer > 1) size = c.at(2).integer;
    Series* s = v.series;
    Value out = block_value(2);
    if (s->length >= size) {
        int64_t best = 0;
        Value best_value = element_at(s, 0);
        for (int64_t i = size; i + size <= s->length; i += size) {
            Value e = element_at(s, i);
            if (value_compare(e, best_value) * want > 0) {
                best = i;
                best_value = e;
            }
        }
        series_append(out.series, best_value);
        series_append(out.series, integer_value(best + 1));
    }
    c.set(out);
}

}  // namespace

// --- natives ---------------------------------------------------------------------------------

// find series value /part range /only /case /any /with wild /skip size /match /tail /last /reverse
void n_find(Call& c) {
    const Value& series = c.arg(0);
    if (!searchable(series.type) || !series.series) {
        c.set_none();
        return;
    }
    FindSpec f = shared_spec(c, series);
    f.match = c.given(11);
    f.tail = c.given(12);
    f.last = c.given(13);
    f.reverse = c.given(14);
    int64_t at = find_position(series, c.at(1), f);
    if (at < 0) {
        c.set_none();
        return;
    }
    Value r = series;
    r.index = static_cast<int32_t>(at);
    c.set(r);
}

// select series value /part range /only /case /any /with wild /skip size
void n_select(Call& c) {
    const Value& series = c.arg(0);
    const Value& value = c.at(1);
    if (series.type == TypeId::object) {
        Value* slot = value.type == TypeId::word ? context_find(series.context, value.word.sym) : nullptr;
        c.set(slot ? *slot : none_value());
        return;
    }
    if (!searchable(series.type) || !series.series || series.type == TypeId::binary) {
        c.set_none();
        return;
    }
    FindSpec f = shared_spec(c, series);
    f.tail = true;
    int64_t at = find_position(series, value, f);
    c.set(at >= 0 && at < series.series->length ? element_at(series.series, at) : none_value());
}

// unique set: the elements from the index, each unless it equals one already taken.
void n_unique(Call& c) {
    const Value& v = c.arg(0);
    if (v.type != TypeId::block || !v.series) {
        c.set(v);
        return;
    }
    int64_t from = index_in(v), n = remaining(v);
    Value out = block_value(n > 8 ? n : 8);
    ValueIndex taken(ValueIndex::Relation::equal, static_cast<size_t>(n));
    for (int64_t i = from; i < v.series->length; ++i) {
        const Value& e = v.series->cells()[i];
        if (taken.contains(e)) continue;
        series_append(out.series, e);
        taken.add(e);
    }
    c.set(out);
}

// sort series /case /skip size /compare comparator /part length /all /reverse
void n_sort(Call& c) {
    const Value& v = c.arg(0);
    c.set(v);
    if ((v.type != TypeId::block && v.type != TypeId::paren) || !v.series) return;
    SortSettings s;
    s.case_sensitive = c.given(1);
    if (c.given(2) && c.at(3).type == TypeId::integer && c.at(3).integer > 1) s.size = c.at(3).integer;
    if (c.given(4)) {
        const Value& cmp = c.at(5);
        if (cmp.type == TypeId::function || cmp.type == TypeId::native) {
            s.comparator = cmp.callable;
        } else if (cmp.type == TypeId::integer) {
            // A field beyond the record would read the next record's elements: the last field.
            int64_t f = cmp.integer;
            s.field = f <= 1 ? 0 : (f > s.size ? s.size : f) - 1;
        }
    }
    s.all = c.given(8);
    s.reverse = c.given(9);
    int64_t start = index_in(v), end = v.series->length;
    if (c.given(6) && c.at(7).type == TypeId::integer && c.at(7).integer > 0 &&
        c.at(7).integer < end - start)
        end = start + c.at(7).integer;
    sort_series(v, start, end, s);
}

void n_minimum_of(Call& c) { best_of(c, -1); }
void n_maximum_of(Call& c) { best_of(c, 1); }

}  // namespace series

namespace numbers {

namespace {

// The lesser (greater) of two values. Pairs and tuples combine component by component; other
// values are ordered by `value_compare`, and a tie gives the first.
Value extreme(const Value& a, const Value& b, bool greater) {
    if (a.type == TypeId::pair && b.type == TypeId::pair) {
        auto pick = [&](int64_t x, int64_t y) { return greater ? (x > y ? x : y) : (x < y ? x : y); };
        return pair_value(pick(a.pair.x, b.pair.x), pick(a.pair.y, b.pair.y));
    }
    if (a.type == TypeId::tuple && b.type == TypeId::tuple) {
        int n = a.tuple_len > b.tuple_len ? a.tuple_len : b.tuple_len;
        if (n > 10) n = 10;
        Value t = make_cell(TypeId::tuple);
        for (int i = 0; i < n; ++i) {
            uint8_t x = a.tuple[i], y = b.tuple[i];
            t.tuple[i] = greater ? (x > y ? x : y) : (x < y ? x : y);
        }
        if (n < 4) t.tuple[3] = 255;
        t.tuple_len = static_cast<uint8_t>(n);
        return t;
    }
    int order = series::value_compare(a, b);
    if (greater) return order < 0 ? b : a;
    return order <= 0 ? a : b;
}

}  // namespace

void n_minimum(Call& c) { c.set(extreme(c.arg(0), c.arg(1), false)); }
void n_maximum(Call& c) { c.set(extreme(c.arg(0), c.arg(1), true)); }

}  // namespace numbers

}  // namespace vanto
