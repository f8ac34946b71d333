#include "core/interp.h"

namespace vanto {

Interp g_interp;

}  // namespace vanto
