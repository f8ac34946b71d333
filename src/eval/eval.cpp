// The evaluation loop (placeholder until the evaluator lands).
#include "eval/eval.h"

#include "core/error.h"

namespace vanto {

Interp g_interp;

Value do_block(const Value&, Context*) { raise_error("native-not-implemented", "do"); }
Value eval_expression(Series*, int32_t&) { raise_error("native-not-implemented", "do"); }
Value eval_next(Series*, int32_t&) { raise_error("native-not-implemented", "do"); }
Value eval_value(const Value& v) { return v; }
Value reduce_block(const Value& v) { return v; }
Value* lookup_word(const Symbol* name, Context* binding) {
    return chain_find(binding ? binding : g_interp.current, name);
}

}  // namespace vanto
