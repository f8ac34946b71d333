#include "text/lines.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/memory.h"

namespace vanto::text {

namespace {

// A block's lines: pairs of (first cell of a line, that line), in cell order.
struct LineTable {
    uintptr_t hidden_series;  // the block, complemented: the table must not keep it alive
    const char* name;
    int32_t count;
    int32_t* pairs;  // atomic storage
};

constexpr size_t kSlots = 65536;
// Slot 0 means "no table". A global array is a root: the tables stay while they are in the ring.
LineTable* g_tables[kSlots];
size_t g_next_slot = 1;

uintptr_t hide(const Series* s) { return ~reinterpret_cast<uintptr_t>(s); }

LineRecorder* g_active = nullptr;

}  // namespace

struct LineRecorder::Impl {
    const char* name;
    const char* counted;
    int line = 1;
    struct Block {
        std::vector<int32_t> pairs;
        int last_line = 0;
    };
    // The series are reachable from the block being loaded while the load runs.
    std::unordered_map<Series*, Block> blocks;
    std::vector<Series*> order;
};

LineRecorder::LineRecorder(const char* name, std::string_view text, int first_line) : m(new Impl) {
    m->line = first_line;
    size_t n = std::strlen(name);
    auto* copy = static_cast<char*>(gc_alloc_atomic(n + 1));
    std::memcpy(copy, name, n + 1);
    m->name = copy;
    m->counted = text.data();
    g_active = this;
}

LineRecorder::~LineRecorder() {
    if (g_active == this) g_active = nullptr;
    delete m;
}

void LineRecorder::note(Series* s, int32_t index, const char* at) {
    if (at > m->counted) {
        m->line += static_cast<int>(std::count(m->counted, at, '\n'));
        m->counted = at;
    }
    auto [it, fresh] = m->blocks.try_emplace(s);
    if (fresh) m->order.push_back(s);
    Impl::Block& b = it->second;
    if (b.last_line == m->line) return;
    b.last_line = m->line;
    b.pairs.push_back(index);
    b.pairs.push_back(m->line);
}

void LineRecorder::shift(Series* s, int32_t removed) {
    auto it = m->blocks.find(s);
    if (it == m->blocks.end()) return;
    std::vector<int32_t>& p = it->second.pairs;
    std::vector<int32_t> kept;
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
        int32_t at = p[i] - removed;
        // The first value left may have begun on the header's last line.
        if (at < 0) {
            if (i + 2 < p.size() && p[i + 2] - removed <= 0) continue;
            at = 0;
        }
        kept.push_back(at);
        kept.push_back(p[i + 1]);
    }
    p = std::move(kept);
}

void LineRecorder::finish() {
    if (g_active == this) g_active = nullptr;
    for (Series* s : m->order) {
        const std::vector<int32_t>& p = m->blocks[s].pairs;
        if (p.empty()) continue;
        auto* t = gc_new<LineTable>();
        t->hidden_series = hide(s);
        t->name = m->name;
        t->count = static_cast<int32_t>(p.size() / 2);
        t->pairs = static_cast<int32_t*>(gc_alloc_atomic(p.size() * sizeof(int32_t)));
        std::memcpy(t->pairs, p.data(), p.size() * sizeof(int32_t));
        size_t slot = g_next_slot;
        g_next_slot = g_next_slot + 1 < kSlots ? g_next_slot + 1 : 1;
        g_tables[slot] = t;
        s->line_slot = static_cast<uint16_t>(slot);
    }
}

LineRecorder* active_line_recorder() { return g_active; }

bool source_line(const Series* s, int32_t index, SourceLine& out) {
    if (!s || !s->line_slot) return false;
    const LineTable* t = g_tables[s->line_slot];
    if (!t || t->hidden_series != hide(s) || t->count == 0) return false;
    // The last line starting at or before the cell.
    int32_t lo = 0, hi = t->count - 1;
    while (lo < hi) {
        int32_t mid = (lo + hi + 1) / 2;
        if (t->pairs[2 * mid] <= index) lo = mid;
        else hi = mid - 1;
    }
    out.name = t->name;
    out.line = t->pairs[2 * lo + 1];
    out.first = t->pairs[2 * lo];
    out.end = lo + 1 < t->count ? t->pairs[2 * (lo + 1)] : s->length;
    return true;
}

}  // namespace vanto::text
