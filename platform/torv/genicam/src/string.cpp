// String kinds: text held by the description or by a register.

#include "engine.h"
#include "value_slot.h"

namespace genicam::detail {

// Reads, measures and writes text that sits either in a node's literal or in a register, following
// a String node's reference by recursion until one of these is reached. Each call holds a
// DepthGuard for its node while it recurses. Writing asks StringMaxLength for the limit before it
// stores anything and hands the text to the copies last.
std::string Engine::StringValue(const Node& n, CacheUse use) {
    DepthGuard guard(*this, n);
    const NodeData& d = D(n);
    if (d.kind == NodeKind::String) {
        ValueSlot slot = ResolveSlot(*this, n, use);
        return slot.ref ? StringValue(*slot.ref, use) : *slot.literal;
    }
    if (d.kind == NodeKind::StringReg || d.kind == NodeKind::TextDesc) {
        const auto bytes = ReadBytes(n, use);
        // A register filled to its last byte has no zero, so the scan is also bounded by the size.
        std::size_t end = 0;
        while (end < bytes.size() && bytes[end] != 0) ++end;
        return std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(end));
    }
    ThrowWrongKind(n, "reading a string");
}

std::int64_t Engine::StringMaxLength(const Node& n) {
    DepthGuard guard(*this, n);
    const NodeData& d = D(n);
    if (d.kind == NodeKind::StringReg || d.kind == NodeKind::TextDesc) return RegisterLength(n);
    if (d.kind != NodeKind::String) ThrowWrongKind(n, "MaxLength");
    ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
    // The limit is that of the node finally holding the text, however many String nodes lie
    // between.
    if (slot.ref) return StringMaxLength(*slot.ref);
    // A string held by the description itself has no register to fit; a generous cap keeps
    // callers from storing unbounded text in the map.
    return 4096;
}

void Engine::SetStringValue(Node& n, const std::string& v) {
    DepthGuard guard(*this, n);
    NodeData& d = D(n);
    if (v.find('\0') != std::string::npos)
        throw Error(ErrorKind::InvalidArgument, "string for '" + d.name + "' contains a zero byte");
    // The size counts bytes, so a character encoded in several bytes uses up several of them.
    if (std::int64_t(v.size()) > StringMaxLength(n))
        throw Error(ErrorKind::OutOfRange, "string longer than the " + std::to_string(StringMaxLength(n)) +
                                               " characters of '" + d.name + "'");
    if (d.kind == NodeKind::String) {
        ValueSlot slot = ResolveSlot(*this, n, CacheUse::UseCache);
        if (slot.ref) {
            SetStringValue(*slot.ref, v);
        } else {
            *slot.literal = v;
            MarkChanged(n);
        }
    } else if (d.kind == NodeKind::StringReg) {
        // Sending the full length with zeros behind the text clears whatever a longer earlier
        // string left there.
        std::vector<std::uint8_t> bytes(std::size_t(RegisterLength(n)), 0);
        std::copy(v.begin(), v.end(), bytes.begin());
        WriteBytes(n, bytes);
    } else {
        throw Error(ErrorKind::AccessDenied, "node '" + d.name + "' is not writable");
    }
    // Each copy goes through the same checks with its own limit, so a shorter register can refuse
    // text that the main node accepted.
    for (const Property* copy : d.All("pValueCopy")) SetStringValue(*copy->ref, v);
}

}  // namespace genicam::detail
