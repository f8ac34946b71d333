// The math natives whose plain call is a pure function of one number: for an integer or a
// decimal x, `name x` is the decimal fn(x * in_scale) * out_scale, with no error and no other
// effect. The evaluator's plans work such calls out in place (eval/plan.h), from this same
// description, so that the two give the same bits.
#pragma once

namespace vanto {
struct Callable;
}

namespace vanto::numbers {

struct PureMath {
    double (*fn)(double);
    double in_scale;
    double out_scale;

    double apply(double x) const { return fn(x * in_scale) * out_scale; }
};

// What a call of the native `c` without refinements computes, when it is one of these; or null.
const PureMath* pure_math(const Callable* c);

}  // namespace vanto::numbers
