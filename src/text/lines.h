// Where loaded values came from: the source's name and the line of each value, for the
// "** Where:" line of an error report.
//
// Only loads from a named source keep lines (script files, --do, console lines, files loaded
// or done by scripts). A block keeps a table of the cells that begin a new line, so the memory
// is one entry per line of each block, not per value, and nothing on the evaluation path reads
// it: it is consulted only when an error is reported. The table hangs off a 16-bit slot in the
// series record (otherwise padding) that names an entry in a ring of recent tables; the entry
// remembers its series without holding it, and a series whose entry was reused has no lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/series.h"

namespace vanto::text {

// Collects the lines of the values a load appends, while that load runs.
class LineRecorder {
public:
    LineRecorder(const char* name, std::string_view text, int first_line);
    ~LineRecorder();
    // The value about to be appended at `index` of `s` starts at `at` in the text.
    void note(Series* s, int32_t index, const char* at);
    // After the header's two values were taken off the front of `s`.
    void shift(Series* s, int32_t removed);
    // Gives each block that received values its table.
    void finish();

    LineRecorder(const LineRecorder&) = delete;
    LineRecorder& operator=(const LineRecorder&) = delete;

private:
    struct Impl;
    Impl* m;
};

// The recorder of the load running now, or null (loads do not nest).
LineRecorder* active_line_recorder();

struct SourceLine {
    const char* name;
    int line;
    // The cells of that line in the block: [first, end).
    int32_t first;
    int32_t end;
};
// The source line of cell `index` of `s`; false when the block has no lines.
bool source_line(const Series* s, int32_t index, SourceLine& out);

}  // namespace vanto::text
