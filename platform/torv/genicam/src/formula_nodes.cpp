// SwissKnife, IntSwissKnife, Converter and IntConverter: formulas over other nodes' values.

#include <cfloat>
#include <cmath>

#include "checked.h"
#include "engine.h"

namespace genicam::detail {
namespace {

// Answers a formula's variables from the node's pVariable, Constant and Expression elements;
// TO / FROM of a converter come in as the override.
class NodeResolver : public formula::Resolver {
public:
    // Keeps references to the engine, the node and its formula set, so it is meant to live only
    // for one evaluation. The node must have a formula set.
    NodeResolver(Engine& e, const Node& n, CacheUse use) : e_(e), n_(n), set_(*D(n).formulas), use_(use) {}

    // Keeps both an integer and a float form, since either kind of evaluation may ask for the
    // name. When the value does not fit an integer, the integer form is 0 and only the float form
    // carries it.
    void Override(std::string name, double value) {
        override_name_ = std::move(name);
        override_float_ = value;
        override_int_ = std::isfinite(value) && std::fabs(value) < 9.2e18 ? std::llround(value) : 0;
    }
    // The integer form stays exact; the float form may lose digits beyond 2^53.
    void Override(std::string name, std::int64_t value) {
        override_name_ = std::move(name);
        override_int_ = value;
        override_float_ = double(value);
    }

    // Looks names up in a fixed order: override, variables, constants, expressions, then dotted
    // members. A converter's TO or FROM therefore hides a variable of the same name.
    std::int64_t IntegerValue(std::size_t, const std::string& name) const override {
        if (!override_name_.empty() && name == override_name_) return override_int_;
        if (auto it = set_.variables.find(name); it != set_.variables.end()) return e_.ReadInt(*it->second, use_);
        if (auto it = set_.constants.find(name); it != set_.constants.end()) {
            // Trying the integer form first keeps large constants exact. Other numbers go through
            // a double and are rounded, and text that is no number counts as 0.
            if (auto v = ParseInt(it->second)) return *v;
            return Integer(ParseFloat(it->second).value_or(0.0), name);
        }
        if (auto it = set_.expressions.find(name); it != set_.expressions.end()) {
            // Expressions can refer to each other without reading any node in between, so this
            // guard is what stops a cycle among them from exhausting the stack.
            Engine::DepthGuard guard(e_, n_);
            return it->second.EvaluateInteger(*this);
        }
        // Member leaves the suffix in suffix_ for MemberValue, so the two must be called in this
        // order. Coming last, they never hide a name that is defined in full.
        if (Node* target = Member(name, suffix_)) return Integer(MemberValue(*target), name);
        throw formula::UnknownVariableError(name);
    }

    // Same lookup order as IntegerValue, but inputs and nested expressions are evaluated as
    // floats. A name must resolve alike in both, so keep the two in step.
    double FloatValue(std::size_t, const std::string& name) const override {
        if (!override_name_.empty() && name == override_name_) return override_float_;
        if (auto it = set_.variables.find(name); it != set_.variables.end()) return e_.ReadFloat(*it->second, use_);
        if (auto it = set_.constants.find(name); it != set_.constants.end()) return ParseFloat(it->second).value_or(0.0);
        if (auto it = set_.expressions.find(name); it != set_.expressions.end()) {
            Engine::DepthGuard guard(e_, n_);
            return it->second.EvaluateFloat(*this);
        }
        if (Node* target = Member(name, suffix_)) return MemberValue(*target);
        throw formula::UnknownVariableError(name);
    }

private:
    std::int64_t Integer(double value, const std::string& name) const {
        if (const std::optional<std::int64_t> v = RoundToInt64(value)) return *v;
        throw Error(ErrorKind::Generic, "'" + name + "' of '" + D(n_).name + "' does not fit an integer");
    }

    // "VAR.Min", "VAR.Max", "VAR.Inc", "VAR.Value": a property of a variable's node.
    Node* Member(const std::string& name, std::string& suffix) const {
        // Splits at the last dot, so the variable's name may contain dots itself: "A.B.Max" means
        // Max of variable "A.B".
        const auto dot = name.rfind('.');
        if (dot == std::string::npos) return nullptr;
        auto it = set_.variables.find(std::string_view(name).substr(0, dot));
        if (it == set_.variables.end()) return nullptr;
        suffix = name.substr(dot + 1);
        if (suffix != "Min" && suffix != "Max" && suffix != "Inc" && suffix != "Value") return nullptr;
        return it->second;
    }
    double MemberValue(const Node& target) const {
        // Only Integer nodes have integer limits; the other types are asked through the float
        // methods. Limits travel as doubles, so very large ones are rounded even in an integer
        // formula.
        const bool integer = D(target).type == InterfaceType::Integer;
        if (suffix_ == "Min") return integer ? double(e_.IntMin(target)) : e_.FloatMin(target);
        if (suffix_ == "Max") return integer ? double(e_.IntMax(target)) : e_.FloatMax(target);
        if (suffix_ == "Inc") return integer ? double(e_.IntInc(target)) : e_.FloatInc(target);
        return e_.ReadFloat(target, use_);
    }

    Engine& e_;
    const Node& n_;
    const FormulaSet& set_;
    CacheUse use_;
    std::string override_name_;
    std::int64_t override_int_ = 0;
    double override_float_ = 0;
    mutable std::string suffix_;
};

// Runs a formula and turns a formula failure into an Error naming the node and the formula
// concerned. An Error raised while reading an input is not rewrapped, so its kind survives.
template <typename Body>
auto Evaluate(const Node& n, const char* which, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const formula::FormulaError& failure) {
        throw Error(ErrorKind::Generic, std::string(which) + " of '" + D(n).name + "' failed: " + failure.what());
    }
}

// Relies on the converter having a pValue whose reference is resolved; neither is tested here.
Node& ConverterTarget(const Node& n) { return *D(n).First("pValue")->ref; }

}  // namespace

// Evaluates IntConverter and IntSwissKnife in integer arithmetic. The two float kinds are left to
// FormulaFloat and rounded, and as FormulaFloat passes back only the integer kinds, the two
// methods cannot call each other endlessly.
std::int64_t Engine::FormulaInt(const Node& n, CacheUse use) {
    DepthGuard guard(*this, n);
    NodeResolver resolver(*this, n, use);
    // TO is the target's raw value, which the main formula turns into the value shown to the user.
    if (D(n).kind == NodeKind::IntConverter) resolver.Override("TO", ReadInt(ConverterTarget(n), use));
    if (D(n).kind == NodeKind::Converter || D(n).kind == NodeKind::SwissKnife) {
        const double v = FormulaFloat(n, use);
        if (!std::isfinite(v) || std::fabs(v) > 9.2e18) throw Error(ErrorKind::Generic, "value of '" + D(n).name + "' does not fit an integer");
        return std::llround(v);
    }
    return Evaluate(n, "formula", [&] { return D(n).formulas->main->EvaluateInteger(resolver); });
}

// Integer kinds are computed in integers first and then widened, so a float reader sees the same
// result as an integer reader.
double Engine::FormulaFloat(const Node& n, CacheUse use) {
    DepthGuard guard(*this, n);
    NodeResolver resolver(*this, n, use);
    if (D(n).kind == NodeKind::IntConverter || D(n).kind == NodeKind::IntSwissKnife) return double(FormulaInt(n, use));
    if (D(n).kind == NodeKind::Converter) resolver.Override("TO", ReadFloat(ConverterTarget(n), use));
    return Evaluate(n, "formula", [&] { return D(n).formulas->main->EvaluateFloat(resolver); });
}

// The reverse of reading: FROM is the value being set, FormulaTo turns it into the raw value, and
// that goes to the target.
void Engine::ConverterWrite(Node& n, double value) {
    if (D(n).kind == NodeKind::IntConverter) {
        // Rounding needs a finite value, so NaN and infinity are refused before the integer path
        // takes over.
        if (!std::isfinite(value)) throw Error(ErrorKind::OutOfRange, "not a finite value");
        return ConverterWriteInt(n, std::llround(value));
    }
    NodeResolver resolver(*this, n, CacheUse::UseCache);
    resolver.Override("FROM", value);
    const double raw = Evaluate(n, "FormulaTo", [&] { return D(n).formulas->to->EvaluateFloat(resolver); });
    // Stops an infinity or NaN, such as from a division by zero in the formula, before it reaches
    // the target.
    if (!std::isfinite(raw)) throw Error(ErrorKind::Generic, "FormulaTo of '" + D(n).name + "' gives no finite value");
    WriteFloat(ConverterTarget(n), raw);
}

// Keeps an IntConverter in integers all the way to the target, so large values are not rounded
// through a double. A float Converter is sent to ConverterWrite instead.
void Engine::ConverterWriteInt(Node& n, std::int64_t value) {
    if (D(n).kind == NodeKind::Converter) return ConverterWrite(n, double(value));
    NodeResolver resolver(*this, n, CacheUse::UseCache);
    resolver.Override("FROM", value);
    const std::int64_t raw = Evaluate(n, "FormulaTo", [&] { return D(n).formulas->to->EvaluateInteger(resolver); });
    WriteInt(ConverterTarget(n), raw);
}

// Derives the converter's limits by sending the target's two limits through the main formula. With
// TO * -2 and a target range of 0 to 10 the ends come out as 0 and -20 and are swapped to -20 and
// 0. The ends describe the whole range only if the formula is monotonic between them.
std::pair<double, double> Engine::ConverterLimits(const Node& n) {
    DepthGuard guard(*this, n);
    Node& target = ConverterTarget(n);
    const double lo = FloatMin(target), hi = FloatMax(target);
    auto through = [&](double to) {
        NodeResolver resolver(*this, n, CacheUse::UseCache);
        resolver.Override("TO", to);
        // Called without Evaluate on purpose of the catch below: wrapped into an Error, a formula
        // failure would escape it and make the limits throw.
        return D(n).formulas->main->EvaluateFloat(resolver);
    };
    try {
        double a = through(lo), b = through(hi);
        // NaN cannot be ordered, so the limits are treated as unknown and the widest range is
        // returned.
        if (std::isnan(a) || std::isnan(b)) return {-DBL_MAX, DBL_MAX};
        if (a > b) std::swap(a, b);
        // Clips infinities to finite values: doubling a target maximum of DBL_MAX overflows, and
        // the limit is then DBL_MAX again.
        return {std::max(a, -DBL_MAX), std::min(b, DBL_MAX)};
    } catch (const formula::FormulaError&) {
        return {-DBL_MAX, DBL_MAX};
    }
}

}  // namespace genicam::detail
