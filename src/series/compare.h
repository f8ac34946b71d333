// The relations between values that the evaluator, searching, sorting and parse share, and the
// membership index that unique and the set operations build on them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "core/value.h"

namespace vanto::series {

// Equality; non-strict also equates an integer and a decimal of the same number.
bool value_equal(const Value& a, const Value& b, bool strict);
// Ordering: -1, 0 or 1 (unrelated datatypes compare as 0).
int value_compare(const Value& a, const Value& b);
// The looser matching of searching: datatypes match their values, and without case
// sensitivity chars and strings match ignoring letter case.
bool value_matches(const Value& element, const Value& pattern, bool case_sensitive);
// Membership as the set operations define it: some element of the whole block (from its head,
// whatever its index) matches `value` by `value_matches` ignoring case.
bool block_contains(const Value& block, const Value& value);

// A hash that agrees with both relations: two values that are `value_equal` (non-strict), or
// that match by `value_matches` ignoring case with a pattern that is not a datatype, hash alike.
// Numbers hash by their value as a double, so 1 and 1.0 meet; string! and char! hash folded.
uint64_t value_hash(const Value& v);

// Membership among the values added so far, in time that does not grow with their number:
// unique and the set operations would otherwise compare every element with every other.
//   equal    contains(v): some added a is `value_equal`(a, v, non-strict)
//   matches  contains(v): some added a has `value_matches`(a, v, ignoring case), so a datatype
//            v is contained when any added value is of that datatype
class ValueIndex {
public:
    enum class Relation : uint8_t { equal, matches };

    explicit ValueIndex(Relation relation, size_t expected = 0);
    void add(const Value& v);
    bool contains(const Value& v) const;

private:
    struct Node {
        Value value;
        uint64_t hash;
        int32_t next;
    };
    void rehash(size_t buckets);

    Relation m_relation;
    // Nodes hold values whose series the collector must keep: scanned storage.
    std::vector<Node, GcAllocator<Node>> m_nodes;
    std::vector<int32_t> m_heads;  // first node per bucket, -1 when empty; a power of two long
    bool m_types[256] = {};        // the datatypes added, for datatype patterns
};

}  // namespace vanto::series
