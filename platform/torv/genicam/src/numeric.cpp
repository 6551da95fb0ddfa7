// Integer and Float kinds: values, limits, increments and the checks of a write.

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <cmath>
#include <limits>
#include <sstream>

#include "engine.h"
#include "value_slot.h"

namespace genicam::detail {
namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int64_t>::max();

// These kinds keep their value in a slot, which is either a literal text stored in the node or a
// reference to another node. ResolveSlot tells which of the two applies.
bool HoldsOwnValue(NodeKind k) {
    return k == NodeKind::Integer || k == NodeKind::IntKey || k == NodeKind::AdvFeatureLock || k == NodeKind::Float;
}

// The node a value-carrying node forwards to, when it forwards at all.
Node* Forward(Engine& e, const Node& n) {
    const NodeKind k = D(n).kind;
    if (!HoldsOwnValue(k) && k != NodeKind::IntConverter && k != NodeKind::Converter) return nullptr;
    // An error while resolving counts as having no target, so a limit query falls back to the
    // widest range instead of failing. The reference is also null when the slot holds a literal.
    try {
        return ResolveSlot(e, n, CacheUse::UseCache).ref;
    } catch (const Error&) {
        return nullptr;
    }
}

// Gives the lowest and highest value of a two's complement or unsigned field: 8 signed bits give
// -128 to 127, 12 unsigned bits give 0 to 4095.
std::pair<std::int64_t, std::int64_t> BitRange(unsigned bits, Sign sign) {
    // Handled apart because a shift by 64 is undefined. Values travel as int64_t, so an unsigned
    // 64-bit field tops out at kIntMax, not at 2^64 - 1.
    if (bits >= 64) return sign == Sign::Signed ? std::pair{kIntMin, kIntMax} : std::pair{std::int64_t(0), kIntMax};
    if (sign == Sign::Signed) return {-(std::int64_t(1) << (bits - 1)), (std::int64_t(1) << (bits - 1)) - 1};
    return {0, (std::int64_t(1) << bits) - 1};
}

unsigned FieldBits(Engine& e, const Node& n) {
    const NodeKind k = D(n).kind;
    if (k == NodeKind::MaskedIntReg || k == NodeKind::StructEntry) {
        // Either end may have the larger number, depending on how the register counts its bits, so
        // the width is the absolute distance plus one: 4 and 7 give 4 bits, and so do 7 and 4.
        const unsigned lsb = e.Lsb(n), msb = e.Msb(n);
        return (lsb > msb ? lsb - msb : msb - lsb) + 1;
    }
    // The length is capped at 8 bytes, since no integer here is wider than 64 bits; a 2-byte
    // register gives 16.
    return unsigned(std::min<std::int64_t>(e.RegisterLength(n), 8)) * 8;
}

// Splits the set at semicolons and drops items that do not parse, so "1;2;x;4" yields 1, 2 and 4.
// The result is empty when the element is missing, which the range checks take to mean that there
// is no restriction.
template <typename T>
std::vector<T> ParseList(const NodeData& d, std::optional<T> (*parse)(std::string_view)) {
    std::vector<T> values;
    const Property* p = d.First("ValidValueSet");
    if (!p) return values;
    std::stringstream stream(p->text);
    std::string item;
    while (std::getline(stream, item, ';'))
        if (auto v = parse(item)) values.push_back(*v);
    return values;
}

// These wrappers have exactly the signature that ParseList takes as a function pointer.
std::optional<std::int64_t> ParseIntView(std::string_view s) { return ParseInt(s); }
std::optional<double> ParseFloatView(std::string_view s) { return ParseFloat(s); }

}  // namespace

// ---- Integer ------------------------------------------------------------------------------

std::int64_t Engine::IntValue(const Node& n, CacheUse use) {
    const NodeData& d = D(n);
    if (HoldsOwnValue(d.kind)) {
        ValueSlot slot = ResolveSlot(*this, n, use);
        // Passing use on lets a request to bypass the cache reach the node that supplies the value
        // instead of ending at this one.
        if (slot.ref) return ReadInt(*slot.ref, use);
        auto v = ParseInt(*slot.literal);
        if (!v) throw Error(ErrorKind::Generic, "value of '" + d.name + "' is not an integer");
        return *v;
    }
    if (IsRegisterKind(n)) return RegisterInt(n, use);
    if (d.kind == NodeKind::IntConverter || d.kind == NodeKind::IntSwissKnife) return FormulaInt(n, use);
    ThrowWrongKind(n, "reading an integer");
}

void Engine::SetIntValue(Node& n, std::int64_t v) {
    NodeData& d = D(n);
    if (HoldsOwnValue(d.kind)) {
        ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
        if (slot.ref) {
            WriteInt(*slot.ref, v);
        } else {
            *slot.literal = std::to_string(v);
            // A literal has no target whose write could announce the change, so it is recorded
            // here.
            MarkChanged(n);
        }
    } else if (IsRegisterKind(n)) {
        SetRegisterInt(n, v);
    } else if (d.kind == NodeKind::IntConverter) {
        ConverterWriteInt(n, v);
    } else {
        throw Error(ErrorKind::AccessDenied, "node '" + d.name + "' is not writable");
    }
    // Reached after the main write has succeeded; if that throws, the copies keep their old
    // values. The copies get v as given, not a value read back.
    for (const Property* copy : d.All("pValueCopy")) WriteInt(*copy->ref, v);
}

std::int64_t Engine::IntMin(const Node& n) {
    // A declared minimum wins over anything derived. After it come the field width of a register,
    // the limits of a converter, the minimum of the forwarded node and finally the type's own
    // limit; IntMax follows the same order.
    if (auto v = IntProperty(n, "Min", "pMin")) return *v;
    const NodeKind k = D(n).kind;
    if (IsRegisterKind(n) && k != NodeKind::Register) return BitRange(FieldBits(*this, n), RegisterSign(n)).first;
    // The limits are doubles and may lie far outside int64_t, where llround has no defined result.
    // Clamping to -9.2e18 stays just inside the type's -9.223e18, so -DBL_MAX becomes
    // -9200000000000000000.
    if (k == NodeKind::IntConverter) return std::llround(std::max(ConverterLimits(n).first, -9.2e18));
    // Recurses, so a chain of forwarding nodes is followed until one of them has a limit. Targets
    // of another type are ignored.
    if (Node* target = Forward(*this, n); target && D(*target).type == InterfaceType::Integer) return IntMin(*target);
    return kIntMin;
}

std::int64_t Engine::IntMax(const Node& n) {
    if (auto v = IntProperty(n, "Max", "pMax")) return *v;
    const NodeKind k = D(n).kind;
    if (IsRegisterKind(n) && k != NodeKind::Register) return BitRange(FieldBits(*this, n), RegisterSign(n)).second;
    if (k == NodeKind::IntConverter) return std::llround(std::min(ConverterLimits(n).second, 9.2e18));
    if (Node* target = Forward(*this, n); target && D(*target).type == InterfaceType::Integer) return IntMax(*target);
    return kIntMax;
}

std::int64_t Engine::IntInc(const Node& n) {
    if (auto v = IntProperty(n, "Inc", "pInc")) {
        // CheckIntRange divides by the increment, and a step of zero or less would have no meaning
        // there.
        if (*v <= 0) throw Error(ErrorKind::Generic, "increment of '" + D(n).name + "' is not positive");
        return *v;
    }
    if (Node* target = Forward(*this, n); target && D(*target).type == InterfaceType::Integer) return IntInc(*target);
    return 1;
}

std::vector<std::int64_t> Engine::IntValidValues(const Node& n) { return ParseList<std::int64_t>(D(n), ParseIntView); }

void Engine::CheckIntRange(const Node& n, std::int64_t v) {
    const std::int64_t min = IntMin(n), max = IntMax(n);
    const std::string name = "'" + D(n).name + "'";
    if (v < min) throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is below the minimum " + std::to_string(min) + " of " + name);
    if (v > max) throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is above the maximum " + std::to_string(max) + " of " + name);
    const auto valid = IntValidValues(n);
    // A list of valid values replaces the increment test, but the limits above still apply: a
    // listed value outside them is refused.
    if (!valid.empty()) {
        if (std::find(valid.begin(), valid.end(), v) == valid.end())
            throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is not a valid value of " + name);
        return;
    }
    // Steps count from the minimum, not from zero: with a minimum of 3 and an increment of 4, 7
    // and 11 pass, while 8 fails because (8 - 3) % 4 is 1. An increment of 1 admits every integer,
    // so the division is skipped.
    const std::int64_t inc = IntInc(n);
    // Unsigned difference: min may be the most negative value.
    if (inc > 1 && (static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(min)) % static_cast<std::uint64_t>(inc) != 0)
        throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is off the increment " + std::to_string(inc) + " of " + name);
}

// ---- Float --------------------------------------------------------------------------------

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
            std::uint8_t ordered[8] = {};
            const bool big = RegisterEndianness(n) == Endianness::Big;
            for (std::size_t i = 0; i < bytes.size(); ++i) ordered[i] = big ? bytes[bytes.size() - 1 - i] : bytes[i];
            if (bytes.size() == 4) {
                float f;
                std::memcpy(&f, ordered, 4);
                return f;
            }
            if (bytes.size() == 8) {
                double f;
                std::memcpy(&f, ordered, 8);
                return f;
            }
            throw Error(ErrorKind::Generic, "float register '" + d.name + "' must be 4 or 8 bytes long");
        }
        case NodeKind::Converter: case NodeKind::SwissKnife: return FormulaFloat(n, use);
        default: ThrowWrongKind(n, "reading a float");
    }
}

void Engine::SetFloatValue(Node& n, double v) {
    NodeData& d = D(n);
    switch (d.kind) {
        case NodeKind::Float: {
            ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
            if (slot.ref) {
                WriteFloat(*slot.ref, v);
            } else {
                // Seventeen significant digits bring any finite double back unchanged when the
                // text is parsed again; the stream's default of six would store 0.123456789 as
                // 0.123457.
                std::ostringstream text;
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
                // Narrowing rounds to the nearest float, so 0.1 reads back as about 0.100000001.
                // FloatMin and FloatMax give the float range for such a register unless limits are
                // declared.
                const float f = float(v);
                std::memcpy(raw, &f, 4);
            } else if (length == 8) {
                std::memcpy(raw, &v, 8);
            } else {
                throw Error(ErrorKind::Generic, "float register '" + d.name + "' must be 4 or 8 bytes long");
            }
            // The copied bytes are in host order, low byte first on a little-endian machine: 1.0f
            // is 00 00 80 3F. A big-endian register needs them reversed, to 3F 80 00 00.
            std::vector<std::uint8_t> bytes(raw, raw + length);
            if (RegisterEndianness(n) == Endianness::Big) std::reverse(bytes.begin(), bytes.end());
            WriteBytes(n, bytes);
            break;
        }
        case NodeKind::Converter: ConverterWrite(n, v); break;
        default: throw Error(ErrorKind::AccessDenied, "node '" + d.name + "' is not writable");
    }
    for (const Property* copy : d.All("pValueCopy")) WriteFloat(*copy->ref, v);
}

// A single-precision register cannot hold more than a float's range.
static bool IsSingle(Engine& e, const Node& n) {
    return D(n).kind == NodeKind::FloatReg && e.RegisterLength(n) == 4;
}

double Engine::FloatMin(const Node& n) {
    if (auto v = FloatProperty(n, "Min", "pMin")) return *v;
    // The lower bound is -FLT_MAX because FLT_MIN is the smallest normal positive value, not the
    // most negative one. An 8-byte register falls through to the range of a double.
    if (IsSingle(*this, n)) return -FLT_MAX;
    if (D(n).kind == NodeKind::Converter) return ConverterLimits(n).first;
    // A Float may forward to an Integer node, whose limit is then widened to double. If the target
    // is of neither type, the search goes on below.
    if (Node* target = Forward(*this, n)) {
        if (D(*target).type == InterfaceType::Float) return FloatMin(*target);
        if (D(*target).type == InterfaceType::Integer) return double(IntMin(*target));
    }
    if (D(n).type == InterfaceType::Integer) return double(IntMin(n));
    return -DBL_MAX;
}

double Engine::FloatMax(const Node& n) {
    if (auto v = FloatProperty(n, "Max", "pMax")) return *v;
    if (IsSingle(*this, n)) return FLT_MAX;
    if (D(n).kind == NodeKind::Converter) return ConverterLimits(n).second;
    if (Node* target = Forward(*this, n)) {
        if (D(*target).type == InterfaceType::Float) return FloatMax(*target);
        if (D(*target).type == InterfaceType::Integer) return double(IntMax(*target));
    }
    // The conversion rounds above 2^53, so kIntMax comes out as 9223372036854775808.0, one more
    // than the integer limit.
    if (D(n).type == InterfaceType::Integer) return double(IntMax(n));
    return DBL_MAX;
}

double Engine::FloatInc(const Node& n) {
    if (auto v = FloatProperty(n, "Inc", "pInc")) {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values.
        if (!(*v > 0)) throw Error(ErrorKind::Generic, "increment of '" + D(n).name + "' is not positive");
        return *v;
    }
    // Only the Float kind takes over its target's increment. A Converter's formula can rescale the
    // value, so a step of its target would not be a step of the converter; without a declared
    // increment it reports 0.0.
    if (D(n).kind == NodeKind::Float)
        if (Node* target = Forward(*this, n); target && D(*target).type == InterfaceType::Float) return FloatInc(*target);
    return 0.0;
}

std::vector<double> Engine::FloatValidValues(const Node& n) { return ParseList<double>(D(n), ParseFloatView); }

void Engine::CheckFloatRange(const Node& n, double v) {
    const std::string name = "'" + D(n).name + "'";
    // Has to come first: NaN compares false with everything, so it would pass both limit tests and
    // the increment test below.
    if (std::isnan(v)) throw Error(ErrorKind::OutOfRange, "NaN is not a valid value of " + name);
    const double min = FloatMin(n), max = FloatMax(n);
    if (v < min) throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is below the minimum " + std::to_string(min) + " of " + name);
    if (v > max) throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is above the maximum " + std::to_string(max) + " of " + name);
    const auto valid = FloatValidValues(n);
    if (!valid.empty()) {
        // Listed decimals rarely match a computed double exactly, so a relative tolerance applies,
        // with a floor for small values: 1e-9 for v up to 1, 0.001 for v = 1000000.
        for (double candidate : valid)
            if (std::fabs(candidate - v) <= 1e-9 * std::max(1.0, std::fabs(v))) return;
        throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is not a valid value of " + name);
    }
    const double inc = FloatInc(n);
    // Without a finite minimum there is no point from which to count steps, so the increment is
    // not enforced.
    if (inc > 0 && std::isfinite(min)) {
        // The step count may miss a whole number by rounding: 0.3 in steps of 0.1 from 0 gives
        // 2.9999999999999996, which is accepted, while 0.35 gives about 3.5 and is refused. The
        // maximum passes even off the grid, as 1.0 does with steps of 0.3 from 0.
        const double steps = (v - min) / inc;
        if (std::fabs(steps - std::round(steps)) > 1e-6 * std::max(1.0, std::fabs(steps)) && v != max)
            throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is off the increment " + std::to_string(inc) + " of " + name);
    }
}

}  // namespace genicam::detail
