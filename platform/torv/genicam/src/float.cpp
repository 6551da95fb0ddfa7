// Float kinds: values, limits, increments and the checks of a write.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <sstream>

#include "engine.h"
#include "value_slot.h"

namespace genicam::detail {

// Keeps no cached value here, unlike IntValue; the cache mode is passed on to whatever supplies
// the value.
double Engine::FloatValue(const Node& n, CacheUse use) {
    const NodeData& d = D(n);
    switch (d.kind) {
        case NodeKind::Float: {
            ValueSlot slot = ResolveSlot(*this, n, use);
            if (slot.ref) return ReadFloat(*slot.ref, use);
            auto v = ParseFloat(*slot.literal);
            if (!v) throw Error(ErrorKind::Generic, "value of '" + d.name + "' is not a number");
            return *v;
        }
        case NodeKind::FloatReg: {
            const auto bytes = ReadBytes(n, use);
            // The length may come from another node: check it before copying.
            if (bytes.size() != 4 && bytes.size() != 8)
                throw Error(ErrorKind::Generic, "float register '" + d.name + "' must be 4 or 8 bytes long");
            // Puts the least significant byte first, as a little-endian host stores a float.
            // Big-endian bytes 3F 80 00 00 become 00 00 80 3F, which is 1.0.
            std::uint8_t ordered[8] = {};
            const bool big = RegisterEndianness(n) == Endianness::Big;
            for (std::size_t i = 0; i < bytes.size(); ++i) ordered[i] = big ? bytes[bytes.size() - 1 - i] : bytes[i];
            if (bytes.size() == 4) {
                float f;
                std::memcpy(&f, ordered, 4);
                return f;
            }
            double f;
            std::memcpy(&f, ordered, 8);
            return f;
        }
        case NodeKind::Converter: case NodeKind::SwissKnife: return FormulaFloat(n, use);
        default: ThrowWrongKind(n, "reading a float");
    }
}

// Does no range check itself; WriteFloat runs CheckFloatRange first when asked to. SwissKnife
// nodes have no way back from result to inputs and are refused.
void Engine::SetFloatValue(Node& n, double v) {
    NodeData& d = D(n);
    switch (d.kind) {
        case NodeKind::Float: {
            ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
            if (slot.ref) {
                WriteFloat(*slot.ref, v);
            } else {
                std::ostringstream text;
                // Seventeen significant digits let any finite double survive the trip through
                // text. The stream's default of six would store 0.1234567 as 0.123457.
                text.precision(17);
                text << v;
                *slot.literal = text.str();
                MarkChanged(n);
            }
            break;
        }
        case NodeKind::FloatReg: {
            const std::int64_t length = RegisterLength(n);
            std::uint8_t raw[8] = {};
            if (length == 4) {
                // Narrowing rounds to the nearest single: 0.1 reads back as about 0.10000000149.
                const float f = float(v);
                std::memcpy(raw, &f, 4);
            } else if (length == 8) {
                std::memcpy(raw, &v, 8);
            } else {
                throw Error(ErrorKind::Generic, "float register '" + d.name + "' must be 4 or 8 bytes long");
            }
            std::vector<std::uint8_t> bytes(raw, raw + length);
            // raw is in host order, so a big-endian register needs the reverse: 1.0 goes out as 3F
            // 80 00 00.
            if (RegisterEndianness(n) == Endianness::Big) std::reverse(bytes.begin(), bytes.end());
            WriteBytes(n, bytes);
            break;
        }
        case NodeKind::Converter: ConverterWrite(n, v); break;
        default: throw Error(ErrorKind::AccessDenied, "node '" + d.name + "' is not writable");
    }
    // Each copy gets the value as passed in, not the rounded or converted form that the main
    // target may hold.
    for (const Property* copy : d.All("pValueCopy")) WriteFloat(*copy->ref, v);
}

// A single-precision register cannot hold more than a float's range.
static bool IsSingle(Engine& e, const Node& n) {
    return D(n).kind == NodeKind::FloatReg && e.RegisterLength(n) == 4;
}

// The first source that applies wins: the node's own Min or pMin, the range of a single-precision
// register, a converter's computed limits, the limit of a forwarded target, and last the widest
// double. Also answers for Integer nodes, because ConverterLimits asks it about targets of either
// type.
double Engine::FloatMin(const Node& n) {
    DepthGuard guard(*this, n);
    if (auto v = FloatProperty(n, "Min", "pMin")) return *v;
    if (IsSingle(*this, n)) return -FLT_MAX;
    // ConverterLimits returns its pair sorted, so first is the lower end even when the formula
    // reverses the direction.
    if (D(n).kind == NodeKind::Converter) return ConverterLimits(n).first;
    if (Node* target = Forward(*this, n)) {
        if (D(*target).type == InterfaceType::Float) return FloatMin(*target);
        if (D(*target).type == InterfaceType::Integer) return double(IntMin(*target));
    }
    if (D(n).type == InterfaceType::Integer) return double(IntMin(n));
    return -DBL_MAX;
}

// Mirrors FloatMin with the same order of sources; a change to one order belongs in both, or the
// two ends may come from different places.
double Engine::FloatMax(const Node& n) {
    DepthGuard guard(*this, n);
    if (auto v = FloatProperty(n, "Max", "pMax")) return *v;
    if (IsSingle(*this, n)) return FLT_MAX;
    if (D(n).kind == NodeKind::Converter) return ConverterLimits(n).second;
    if (Node* target = Forward(*this, n)) {
        if (D(*target).type == InterfaceType::Float) return FloatMax(*target);
        if (D(*target).type == InterfaceType::Integer) return double(IntMax(*target));
    }
    if (D(n).type == InterfaceType::Integer) return double(IntMax(n));
    return DBL_MAX;
}

// Returns 0.0 for "no increment", which CheckFloatRange takes as nothing to test. Only a plain
// Float node inherits its target's step; a converter does not, since the target's step is in
// unconverted units.
double Engine::FloatInc(const Node& n) {
    DepthGuard guard(*this, n);
    if (auto v = FloatProperty(n, "Inc", "pInc")) {
        // Written as a negated comparison so that NaN is rejected as well.
        if (!(*v > 0)) throw Error(ErrorKind::Generic, "increment of '" + D(n).name + "' is not positive");
        return *v;
    }
    if (D(n).kind == NodeKind::Float)
        if (Node* target = Forward(*this, n); target && D(*target).type == InterfaceType::Float) return FloatInc(*target);
    return 0.0;
}

// Texts that do not parse are dropped, so a list with no usable number acts like no list at all.
std::vector<double> Engine::FloatValidValues(const Node& n) {
    std::vector<double> values;
    for (const std::string& text : ValidValueTexts(D(n)))
        if (auto v = ParseFloat(text)) values.push_back(*v);
    return values;
}

// A list of valid values replaces the increment test, but the limits apply in both cases.
void Engine::CheckFloatRange(const Node& n, double v) {
    const std::string name = "'" + D(n).name + "'";
    // NaN must be caught first: comparisons with it are false, so it would pass both limit tests
    // below.
    if (std::isnan(v)) throw Error(ErrorKind::OutOfRange, "NaN is not a valid value of " + name);
    const double min = FloatMin(n), max = FloatMax(n);
    if (v < min) throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is below the minimum " + std::to_string(min) + " of " + name);
    if (v > max) throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is above the maximum " + std::to_string(max) + " of " + name);
    const auto valid = FloatValidValues(n);
    if (!valid.empty()) {
        // The tolerance absorbs rounding from text and arithmetic. It is relative above 1 and
        // absolute below: around 1000 it is 1e-6, around 0.5 it is 1e-9.
        for (double candidate : valid)
            if (std::fabs(candidate - v) <= 1e-9 * std::max(1.0, std::fabs(v))) return;
        throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is not a valid value of " + name);
    }
    const double inc = FloatInc(n);
    if (inc > 0 && std::isfinite(min)) {
        // Counts steps from the minimum and allows for rounding. With minimum 0 and increment 0.1,
        // 0.3 gives 2.9999999999999996 steps and passes, while 0.25 gives 2.5 and is refused. The
        // maximum itself is accepted even off the grid, as 1 is with increment 0.3.
        const double steps = (v - min) / inc;
        if (std::fabs(steps - std::round(steps)) > 1e-6 * std::max(1.0, std::fabs(steps)) && v != max)
            throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is off the increment " + std::to_string(inc) + " of " + name);
    }
}

}  // namespace genicam::detail
