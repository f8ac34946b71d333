// The bound on evaluation depth. Deep recursion in a script must end in a catchable
// "stack-overflow" error, never in a crash of the process.
#pragma once

#include "core/error.h"
#include "eval/eval.h"

namespace vanto {

// Set at start-up from the stack the process could reserve (see startup.cpp).
extern int g_depth_limit;

class DepthGuard {
public:
    DepthGuard() {
        if (++g_interp.depth > g_depth_limit) {
            --g_interp.depth;
            raise_error("stack-overflow");
        }
    }
    ~DepthGuard() { --g_interp.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace vanto
