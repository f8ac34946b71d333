// The set of series a deep walk has entered. A tree whose branches share one block, or a block
// that holds itself, must cost one visit per distinct block: without the set, a walk pays for
// every path to a block, which doubles with each level of sharing.
#pragma once

#include <unordered_set>

#include "core/series.h"

namespace vanto {

// The walk's root keeps every entered series reachable while the walk runs, so the set may
// hold their addresses in memory the collector does not scan.
class VisitedSeries {
public:
    // True the first time `s` is offered; false when the walk has entered it already.
    bool enter(const Series* s) {
        for (int i = 0; i < m_count; ++i)
            if (m_few[i] == s) return false;
        if (m_count < kFew) {
            if (!m_more.empty() && m_more.count(s)) return false;
            m_few[m_count++] = s;
            return true;
        }
        return m_more.insert(s).second;
    }

private:
    // Most walks meet a handful of blocks: those are searched in a short list.
    static constexpr int kFew = 16;
    const Series* m_few[kFew];
    int m_count = 0;
    std::unordered_set<const Series*> m_more;
};

}  // namespace vanto
