// Equality, ordering and matching of values.
#include "series/compare.h"

#include <cstring>
#include <functional>
#include <unordered_set>

#include "core/error.h"
#include "core/stack.h"
#include "core/series.h"
#include "core/symbol.h"

namespace vanto::series {

namespace {

// A block that contains itself would make element-wise comparison recurse for ever.
constexpr int kMaxCompareDepth = 4000;

// Pairs of nested blocks already found equal during one comparison. Blocks shared between many
// branches of a tree are compared once per pair instead of once per path to them, which would
// double with each level of sharing. The compared values keep every block reachable meanwhile.
struct EqualPairs {
    // Identifies one compared pair by both series and both offsets, so the same two series at
    // other offsets are separate entries.
    struct Key {
        const Series* a;
        const Series* b;
        int64_t at;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.a) * 31 + std::hash<const void*>()(k.b) * 7 + std::hash<int64_t>()(k.at);
        }
    };
    std::unordered_set<Key, Hash> found;
};
// Set only while a top-level block or paren comparison runs in value_equal, and null otherwise.
// Nested calls share it.
EqualPairs* s_equal_pairs = nullptr;

// Elements from the index to the end, or 0 when the index lies beyond a series that has shrunk.
int32_t remaining(const Value& v) {
    int32_t n = v.series->length - v.index;
    return n < 0 ? 0 : n;
}

// Compares the remaining bytes exactly, so string equality here is case-sensitive. Two empty tails
// are equal without calling memcmp.
bool text_equal(const Value& a, const Value& b) {
    int32_t n = remaining(a);
    if (n != remaining(b)) return false;
    return n == 0 || std::memcmp(a.series->bytes() + a.index, b.series->bytes() + b.index, n) == 0;
}

// Seconds from the day origin in UTC, with the zone given in minutes. On one day, 10:00 at zone
// +60 gives 36000 - 3600 = 32400, the same as 09:00 at zone 0, so the two are equal.
int64_t instant(const Value& d) { return d.date.days * 86400 + d.date.secs - int64_t{d.date.zone} * 60; }

bool equal_at(const Value& a, const Value& b, bool strict, int depth) {
    // Different types are unequal, except integer against decimal in non-strict mode, which
    // compare as doubles: 2 equals 2.0.
    if (a.type != b.type) {
        if (strict) return false;
        if (a.type == TypeId::integer && b.type == TypeId::decimal) return static_cast<double>(a.integer) == b.decimal;
        if (a.type == TypeId::decimal && b.type == TypeId::integer) return a.decimal == static_cast<double>(b.integer);
        return false;
    }
    switch (a.type) {
    case TypeId::none:
    case TypeId::unset: return true;
    case TypeId::logic: return a.logic == b.logic;
    case TypeId::integer:
    case TypeId::money: return a.integer == b.integer;
    case TypeId::decimal: return a.decimal == b.decimal;
    case TypeId::char_: return a.chr == b.chr;
    case TypeId::tuple:
        return a.tuple_len == b.tuple_len && std::memcmp(a.tuple, b.tuple, a.tuple_len) == 0;
    case TypeId::pair: return a.pair.x == b.pair.x && a.pair.y == b.pair.y;
    case TypeId::string:
    case TypeId::binary:
    case TypeId::file:
    case TypeId::url:
    case TypeId::email:
    case TypeId::issue:
    case TypeId::tag: return text_equal(a, b);
    case TypeId::block:
    case TypeId::paren: {
        int32_t n = remaining(a);
        if (n != remaining(b)) return false;
        // The same series at the same index is equal without walking it.
        if (a.series == b.series && a.index == b.index) return true;
        if (depth > kMaxCompareDepth || stack_exhausted()) raise_error(ErrorId::stack_overflow);
        // Packs a's index into the high 32 bits and b's into the low 32.
        EqualPairs::Key key{a.series, b.series, int64_t{a.index} << 32 | static_cast<uint32_t>(b.index)};
        // A pair already proven equal below the top is not walked again. The top level never
        // consults the table.
        if (depth > 0 && s_equal_pairs && s_equal_pairs->found.count(key)) return true;
        for (int32_t i = 0; i < n; ++i) {
            // Re-read each time: the series cannot change here, but keep no pointer across calls.
            Value x = a.series->cells()[a.index + i];
            Value y = b.series->cells()[b.index + i];
            if (!equal_at(x, y, strict, depth + 1)) return false;
            if (remaining(a) != n || remaining(b) != n) return false;
        }
        // Only nested blocks are remembered: a flat comparison never meets one twice.
        if (depth > 0 && s_equal_pairs) s_equal_pairs->found.insert(key);
        return true;
    }
    case TypeId::word:
    case TypeId::set_word:
    case TypeId::get_word:
    case TypeId::lit_word:
    // Words compare by their folded symbol, so differently cased spellings are equal. The word
    // type must still match, through the check above.
    case TypeId::refinement: return a.word.sym->folded == b.word.sym->folded;
    case TypeId::time: return a.time.secs == b.time.secs && a.time.nanos == b.time.nanos;
    case TypeId::date: return instant(a) == instant(b);
    case TypeId::datatype: return a.datatype == b.datatype;
    // An error! compares by its numeric code, the word of the cell that holds it: two errors
    // caught from the same failure are equal, whichever try made them.
    case TypeId::error: return (a.error ? a.error->code : 0) == (b.error ? b.error->code : 0);
    // Any other type is equal only when both cells hold the same pointer.
    default: return a.pointer == b.pointer;
    }
}

int sign(int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

}  // namespace

bool value_equal(const Value& a, const Value& b, bool strict) {
    // Only a top-level block or paren comparison installs a pair table. A call made while a table
    // is in place reuses it.
    if ((a.type != TypeId::block && a.type != TypeId::paren) || s_equal_pairs) return equal_at(a, b, strict, 0);
    EqualPairs pairs;
    s_equal_pairs = &pairs;
    struct Reset {
        // Clears the global when the scope ends, so the next top-level comparison starts with no
        // remembered pairs.
        ~Reset() { s_equal_pairs = nullptr; }
    } reset;
    return equal_at(a, b, strict, 0);
}

// A three-way compare giving -1, 0 or 1. Pairs it cannot order, including mixed types outside the
// number and word groups, give 0.
int value_compare(const Value& a, const Value& b) {
    TypeId ta = a.type, tb = b.type;
    if (ta == TypeId::integer && tb == TypeId::integer) return sign((a.integer > b.integer) - (a.integer < b.integer));
    if ((ta == TypeId::integer || ta == TypeId::decimal) && (tb == TypeId::integer || tb == TypeId::decimal)) {
        // Mixed integer and decimal compare through long double.
        long double x = ta == TypeId::integer ? static_cast<long double>(a.integer) : a.decimal;
        long double y = tb == TypeId::integer ? static_cast<long double>(b.integer) : b.decimal;
        return (x > y) - (x < y);
    }
    if (ta == TypeId::char_ && tb == TypeId::char_) return (a.chr > b.chr) - (a.chr < b.chr);
    // Any two word types compare case-folded byte by byte, then by length: B and b are equal, and
    // abc sorts before abcd.
    if (is_any_word(ta) && is_any_word(tb)) {
        std::string_view x = a.word.sym->view(), y = b.word.sym->view();
        size_t n = x.size() < y.size() ? x.size() : y.size();
        for (size_t i = 0; i < n; ++i) {
            auto cx = static_cast<unsigned char>(fold_char(x[i])), cy = static_cast<unsigned char>(fold_char(y[i]));
            if (cx != cy) return cx < cy ? -1 : 1;
        }
        return (x.size() > y.size()) - (x.size() < y.size());
    }
    if (ta != tb) return 0;
    switch (ta) {
    case TypeId::pair:
        if (a.pair.x != b.pair.x) return a.pair.x < b.pair.x ? -1 : 1;
        return (a.pair.y > b.pair.y) - (a.pair.y < b.pair.y);
    case TypeId::tuple: {
        // Compares bytes up to the longer of the two lengths, at most 10.
        int n = a.tuple_len > b.tuple_len ? a.tuple_len : b.tuple_len;
        if (n > 10) n = 10;
        for (int i = 0; i < n; ++i)
            if (a.tuple[i] != b.tuple[i]) return a.tuple[i] < b.tuple[i] ? -1 : 1;
        return 0;
    }
    case TypeId::date: {
        int64_t x = instant(a), y = instant(b);
        return (x > y) - (x < y);
    }
    case TypeId::time: {
        // Times compare as seconds with the nanoseconds as a fraction.
        long double x = a.time.secs + a.time.nanos / 1e9L, y = b.time.secs + b.time.nanos / 1e9L;
        return (x > y) - (x < y);
    }
    case TypeId::money: return (a.money > b.money) - (a.money < b.money);
    case TypeId::string: {
        int32_t na = remaining(a), nb = remaining(b);
        int32_t n = na < nb ? na : nb;
        // Strings order case-sensitively, byte by byte over the remaining parts, then the shorter
        // first: ab sorts before abc.
        int c = n ? std::memcmp(a.series->bytes() + a.index, b.series->bytes() + b.index, n) : 0;
        if (c) return c < 0 ? -1 : 1;
        return (na > nb) - (na < nb);
    }
    default: return 0;
    }
}

bool value_matches(const Value& e, const Value& p, bool case_sensitive) {
    // A datatype pattern matches any value of that type.
    if (p.type == TypeId::datatype) return e.type == p.datatype;
    // Case-insensitive matching folds each byte of chars and strings. Everything else falls to
    // non-strict equality.
    if (!case_sensitive) {
        if (e.type == TypeId::char_ && p.type == TypeId::char_) return fold_char(e.chr) == fold_char(p.chr);
        if (e.type == TypeId::string && p.type == TypeId::string) {
            int32_t n = remaining(e);
            if (n != remaining(p)) return false;
            const char* x = e.series->text() + e.index;
            const char* y = p.series->text() + p.index;
            for (int32_t i = 0; i < n; ++i)
                if (fold_char(x[i]) != fold_char(y[i])) return false;
            return true;
        }
    }
    return value_equal(e, p, false);
}

bool block_contains(const Value& block, const Value& value) {
    if (!is_any_block(block.type) || !block.series) return false;
    Series* s = block.series;
    // Scans from the series head, whatever the block's index.
    for (int32_t i = 0; i < s->length; ++i)
        if (value_matches(s->cells()[i], value, false)) return true;
    return false;
}

// --- hashing and the membership index ---------------------------------------------------------

namespace {

uint64_t mix(uint64_t h, uint64_t x) {
    // The splitmix64 finaliser over the running hash and the next word.
    uint64_t z = h ^ (x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Folds case only when asked. The byte count is mixed in at the end, so tails that differ only in
// length hash apart.
uint64_t bytes_hash(uint64_t h, const uint8_t* p, int32_t n, bool fold) {
    for (int32_t i = 0; i < n; ++i) {
        uint8_t b = fold ? static_cast<uint8_t>(fold_char(static_cast<char>(p[i]))) : p[i];
        h = (h ^ b) * 0x100000001b3ull;
    }
    return mix(h, static_cast<uint64_t>(n));
}

uint64_t double_bits(double d) {
    if (d == 0) d = 0;  // -0.0 equals 0.0
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

}  // namespace

namespace {

// Blocks hash their length and their first few elements, a few levels down: enough to spread
// blocks of one length over the buckets without walking whole nested structures.
constexpr int kHashedElements = 4;
constexpr int kHashDepth = 3;

// Values that are equal under non-strict equal_at must hash alike, so each case here hashes what
// equality compares, or something coarser.
uint64_t hash_at(const Value& v, int depth) {
    uint64_t h = mix(0xcbf29ce484222325ull, static_cast<uint64_t>(v.type));
    switch (v.type) {
    case TypeId::none:
    case TypeId::unset: return h;
    // integer! and decimal! share one tag: non-strict equality crosses between them.
    case TypeId::integer: return mix(0x51, double_bits(static_cast<double>(v.integer)));
    case TypeId::decimal: return mix(0x51, double_bits(v.decimal));
    case TypeId::logic: return mix(h, v.logic);
    case TypeId::money: return mix(h, static_cast<uint64_t>(v.money));
    // Chars fold case, matching the case-insensitive char matching in value_matches.
    case TypeId::char_: return mix(h, static_cast<uint8_t>(fold_char(static_cast<char>(v.chr))));
    case TypeId::tuple: return bytes_hash(h, v.tuple, v.tuple_len > 10 ? 10 : v.tuple_len, false);
    case TypeId::pair: return mix(mix(h, static_cast<uint64_t>(v.pair.x)), static_cast<uint64_t>(v.pair.y));
    case TypeId::string:
    case TypeId::binary:
    case TypeId::file:
    case TypeId::url:
    case TypeId::email:
    case TypeId::issue:
    case TypeId::tag:
        // Only string! folds case. The other text types hash their bytes as they are.
        return bytes_hash(h, v.series->bytes() + (v.index < 0 ? 0 : v.index), remaining(v),
                          v.type == TypeId::string);
    case TypeId::block:
    case TypeId::paren: {
        int32_t n = remaining(v);
        h = mix(h, static_cast<uint64_t>(n));
        // Below kHashDepth, a block contributes only its length.
        if (depth >= kHashDepth) return h;
        for (int32_t i = 0; i < n && i < kHashedElements; ++i) h = mix(h, hash_at(v.series->cells()[v.index + i], depth + 1));
        return h;
    }
    case TypeId::word:
    case TypeId::set_word:
    case TypeId::get_word:
    case TypeId::lit_word:
    case TypeId::refinement: return mix(h, reinterpret_cast<uintptr_t>(v.word.sym->folded));
    case TypeId::time: return mix(mix(h, static_cast<uint64_t>(v.time.secs)), static_cast<uint32_t>(v.time.nanos));
    case TypeId::date: return mix(h, static_cast<uint64_t>(instant(v)));
    case TypeId::datatype: return mix(h, static_cast<uint64_t>(v.datatype));
    default: return mix(h, reinterpret_cast<uintptr_t>(v.pointer));
    }
}

}  // namespace

uint64_t value_hash(const Value& v) { return hash_at(v, 0); }

ValueIndex::ValueIndex(Relation relation, size_t expected) : m_relation(relation) {
    // The bucket count is a power of two, at least 16 and at least twice the expected count:
    // expected 20 gives 64.
    size_t buckets = 16;
    while (buckets < expected * 2) buckets *= 2;
    m_nodes.reserve(expected);
    m_heads.assign(buckets, -1);
}

void ValueIndex::rehash(size_t buckets) {
    m_heads.assign(buckets, -1);
    size_t mask = buckets - 1;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        Node& n = m_nodes[i];
        n.next = m_heads[n.hash & mask];
        m_heads[n.hash & mask] = static_cast<int32_t>(i);
    }
}

void ValueIndex::add(const Value& v) {
    // Doubles the buckets once the nodes reach half the bucket count, keeping the power of two
    // that the mask indexing needs.
    if (m_nodes.size() * 2 >= m_heads.size()) rehash(m_heads.size() * 2);
    uint64_t h = value_hash(v);
    size_t b = h & (m_heads.size() - 1);
    // Each node links to the previous head of its bucket by index, and -1 ends a chain.
    m_nodes.push_back(Node{v, h, m_heads[b]});
    m_heads[b] = static_cast<int32_t>(m_nodes.size() - 1);
    // Records the type so that a datatype query in matches mode needs no hashing.
    m_types[static_cast<uint8_t>(v.type)] = true;
}

bool ValueIndex::contains(const Value& v) const {
    // In matches mode, a datatype query asks whether any added value has that type.
    if (m_relation == Relation::matches && v.type == TypeId::datatype) return m_types[static_cast<uint8_t>(v.datatype)];
    uint64_t h = value_hash(v);
    for (int32_t i = m_heads[h & (m_heads.size() - 1)]; i >= 0; i = m_nodes[i].next) {
        const Node& n = m_nodes[i];
        // Hashes are compared first, and the costlier equality or match runs only on an exact hash
        // hit.
        if (n.hash != h) continue;
        if (m_relation == Relation::equal ? value_equal(n.value, v, false) : value_matches(n.value, v, false))
            return true;
    }
    return false;
}

}  // namespace vanto::series
