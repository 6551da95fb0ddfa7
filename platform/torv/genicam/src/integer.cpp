// Integer kinds: values, limits, increments and the checks of a write.

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine.h"
#include "value_slot.h"

namespace genicam::detail {
namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int64_t>::max();

// The values a field of the given width holds; shifts are done unsigned, as a 63-bit field
// reaches the sign bit.
std::pair<std::int64_t, std::int64_t> BitRange(unsigned bits, Sign sign) {
    // Values are carried as signed 64-bit integers, so an unsigned 64-bit field is capped at the
    // largest of those.
    if (bits >= 64) return sign == Sign::Signed ? std::pair{kIntMin, kIntMax} : std::pair{std::int64_t(0), kIntMax};
    if (sign == Sign::Signed) {
        // For 8 bits half is 128, giving -128 to 127. A signed field must be at least one bit
        // wide, or the shift count would wrap.
        const std::uint64_t half = std::uint64_t(1) << (bits - 1);
        return {-static_cast<std::int64_t>(half - 1) - 1, static_cast<std::int64_t>(half - 1)};
    }
    // 12 bits give 0 to 4095.
    return {0, static_cast<std::int64_t>((std::uint64_t(1) << bits) - 1)};
}

// Masked registers and struct entries use their field width; other registers use their byte
// length, capped at 8 so that a longer one still counts as 64 bits. A 2-byte register gives 16.
unsigned FieldBits(Engine& e, const Node& n) {
    const NodeKind k = D(n).kind;
    if (k == NodeKind::MaskedIntReg || k == NodeKind::StructEntry) return e.FieldWidth(n);
    return unsigned(std::min<std::int64_t>(e.RegisterLength(n), 8)) * 8;
}

}  // namespace

// Puts a cache in front of ComputeIntValue. Bypass neither uses the stored value nor replaces it.
std::int64_t Engine::IntValue(const Node& n, CacheUse use) {
    NodeData& d = D(n);
    if (use == CacheUse::Bypass) return ComputeIntValue(n, use);
    if (d.int_value_valid) return d.int_value;
    const std::uint64_t unsettled_before = unsettled;
    const std::int64_t v = ComputeIntValue(n, use);
    // A result touched by a cut-short evaluation is returned but not stored, as the same read may
    // succeed from a shallower starting point. NoCache nodes are computed afresh on each read.
    if (unsettled == unsettled_before && Caching(n) != CachingMode::NoCache) {
        d.int_value = v;
        d.int_value_valid = true;
    }
    return v;
}

// Chooses the source by kind: the node's own slot, a register's bytes, or a formula. Called
// through IntValue, which handles the caching.
std::int64_t Engine::ComputeIntValue(const Node& n, CacheUse use) {
    const NodeData& d = D(n);
    if (HoldsOwnValue(d.kind)) {
        ValueSlot slot = ResolveSlot(*this, n, use);
        if (slot.ref) return ReadInt(*slot.ref, use);
        auto v = ParseInt(*slot.literal);
        if (!v) throw Error(ErrorKind::Generic, "value of '" + d.name + "' is not an integer");
        return *v;
    }
    if (IsRegisterKind(n)) return RegisterInt(n, use);
    if (d.kind == NodeKind::IntConverter || d.kind == NodeKind::IntSwissKnife) return FormulaInt(n, use);
    ThrowWrongKind(n, "reading an integer");
}

// Mirrors ComputeIntValue, except that an IntSwissKnife has no reverse formula and is refused. No
// range check happens here; WriteInt does that beforehand when its check flag is set.
void Engine::SetIntValue(Node& n, std::int64_t v) {
    NodeData& d = D(n);
    if (HoldsOwnValue(d.kind)) {
        ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
        if (slot.ref) {
            WriteInt(*slot.ref, v);
        } else {
            *slot.literal = std::to_string(v);
            MarkChanged(n);
        }
    } else if (IsRegisterKind(n)) {
        SetRegisterInt(n, v);
    } else if (d.kind == NodeKind::IntConverter) {
        ConverterWriteInt(n, v);
    } else {
        throw Error(ErrorKind::AccessDenied, "node '" + d.name + "' is not writable");
    }
    // Reached only after the main write succeeded; the copies then get the same integer in stored
    // order.
    for (const Property* copy : d.All("pValueCopy")) WriteInt(*copy->ref, v);
}

// Sources in order of precedence: the node's own Min or pMin, the range of the register field, a
// converter's computed limits, a forwarded Integer target, and last the smallest 64-bit value.
std::int64_t Engine::IntMin(const Node& n) {
    DepthGuard guard(*this, n);
    if (auto v = IntProperty(n, "Min", "pMin")) return *v;
    const NodeKind k = D(n).kind;
    // The kind Register is left out and falls through to the later sources. For the others the
    // width and sign decide: a signed 8-bit field starts at -128.
    if (IsRegisterKind(n) && k != NodeKind::Register) return BitRange(FieldBits(*this, n), RegisterSign(n)).first;
    // Clamped both ways: a formula may turn the target's limits round or far out of range.
    if (k == NodeKind::IntConverter) return std::llround(std::clamp(ConverterLimits(n).first, -9.2e18, 9.2e18));
    if (Node* target = Forward(*this, n); target && D(*target).type == InterfaceType::Integer) return IntMin(*target);
    return kIntMin;
}

// Same order of sources as IntMin. An IntConverter never reports more than 9200000000000000000,
// because its computed limit is clamped before rounding.
std::int64_t Engine::IntMax(const Node& n) {
    DepthGuard guard(*this, n);
    if (auto v = IntProperty(n, "Max", "pMax")) return *v;
    const NodeKind k = D(n).kind;
    if (IsRegisterKind(n) && k != NodeKind::Register) return BitRange(FieldBits(*this, n), RegisterSign(n)).second;
    if (k == NodeKind::IntConverter) return std::llround(std::clamp(ConverterLimits(n).second, -9.2e18, 9.2e18));
    if (Node* target = Forward(*this, n); target && D(*target).type == InterfaceType::Integer) return IntMax(*target);
    return kIntMax;
}

// The default of 1 means that any integer is on the grid. Zero or negative increments throw, which
// keeps the modulo in CheckIntRange from dividing by zero.
std::int64_t Engine::IntInc(const Node& n) {
    DepthGuard guard(*this, n);
    if (auto v = IntProperty(n, "Inc", "pInc")) {
        if (*v <= 0) throw Error(ErrorKind::Generic, "increment of '" + D(n).name + "' is not positive");
        return *v;
    }
    if (Node* target = Forward(*this, n); target && D(*target).type == InterfaceType::Integer) return IntInc(*target);
    return 1;
}

// Entries that are not integers are skipped; an empty result means that no list restricts the
// node.
std::vector<std::int64_t> Engine::IntValidValues(const Node& n) {
    std::vector<std::int64_t> values;
    for (const std::string& text : ValidValueTexts(D(n)))
        if (auto v = ParseInt(text)) values.push_back(*v);
    return values;
}

// Tests the limits first, then either the list of valid values or the increment, never both.
// Unlike the float check, it compares exactly and gives the maximum no exemption from the
// increment.
void Engine::CheckIntRange(const Node& n, std::int64_t v) {
    const std::int64_t min = IntMin(n), max = IntMax(n);
    const std::string name = "'" + D(n).name + "'";
    if (v < min) throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is below the minimum " + std::to_string(min) + " of " + name);
    if (v > max) throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is above the maximum " + std::to_string(max) + " of " + name);
    const auto valid = IntValidValues(n);
    if (!valid.empty()) {
        if (std::find(valid.begin(), valid.end(), v) == valid.end())
            throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is not a valid value of " + name);
        return;
    }
    // Steps are counted from the minimum, not from zero: with minimum -5 and increment 4, the
    // value 3 is 8 away and passes, while 4 is 9 away and is refused. The value is known to be at
    // least the minimum by now, so the unsigned difference is the true distance.
    const std::int64_t inc = IntInc(n);
    // Unsigned difference: min may be the most negative value.
    if (inc > 1 && (static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(min)) % static_cast<std::uint64_t>(inc) != 0)
        throw Error(ErrorKind::OutOfRange, std::to_string(v) + " is off the increment " + std::to_string(inc) + " of " + name);
}

}  // namespace genicam::detail
