// Where the stack floor lies (see stack.h).
#include "core/stack.h"

#include <sys/resource.h>

namespace vanto {

uintptr_t g_stack_floor = 0;

// Below the floor: room for a native's or a library's own frames (the molder's, the
// decoder's, printf's), which do not check.
constexpr size_t kReserve = size_t{2} << 20;

void set_stack_floor(size_t usable) {
    auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    g_stack_floor = usable < here ? here - usable : 0;
}

void ensure_stack_floor() {
    if (g_stack_floor) return;
    rlimit r{};
    size_t have = size_t{8} << 20;
    if (getrlimit(RLIMIT_STACK, &r) == 0 && r.rlim_cur != RLIM_INFINITY) have = r.rlim_cur;
    // The caller is some frames below the top already: leave an eighth of the stack for them
    // besides the reserve (half the stack when it is small).
    size_t usable = have > 2 * kReserve ? have - kReserve - have / 8 : have / 2;
    set_stack_floor(usable);
}

}  // namespace vanto
