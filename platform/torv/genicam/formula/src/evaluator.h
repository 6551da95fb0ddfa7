#pragma once
// Evaluation of a compiled program in 64-bit integer or double arithmetic.

#include "program.h"

namespace genicam::formula {

std::int64_t EvaluateInteger(const Formula::Program& program, const Resolver& resolver);
double EvaluateFloat(const Formula::Program& program, const Resolver& resolver);

}  // namespace genicam::formula
