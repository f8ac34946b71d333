#include "text/molder.h"
namespace vanto::text {
const char* mold_to_text(const Value&) { return "?"; }
}
