// Register kinds: address and length, port access with caching, byte order, sign and bit fields.

#include <algorithm>
#include <cstring>
#include <optional>

#include "checked.h"
#include "engine.h"

namespace genicam::detail {
using namespace std::string_view_literals;
namespace {

// Moves register contents between nodes and their ports and converts them to and from integers. A
// read works out address and length from the node's properties, takes the cached bytes if they
// still apply or else asks the port, and then decodes by byte order, bit field and sign. A write
// encodes first, transfers, and only then updates the caches and marks the node changed. The
// cached bytes, their address and their valid flag live in the node's data and have to change
// together.
constexpr std::int64_t kMaxRegisterLength = 64 << 20;

// Reads or writes a Port node: the connected port, or the chunk or event bytes attached to it.
void PortTransfer(const Node& port_node, std::uint64_t address, std::uint8_t* data, std::size_t length, bool write) {
    NodeData& p = D(port_node);
    // A port with either ID works on the attached bytes alone and returns before the connected
    // port is looked at.
    if (p.Has("ChunkID") || p.Has("EventID")) {
        if (!p.is_attached)
            throw Error(ErrorKind::NotAvailable, "port '" + p.name + "' has no chunk or event data attached");
        // The second test subtracts instead of adding, so a huge address cannot wrap around; the
        // first test keeps that subtraction from going below zero. With 16 bytes attached, address
        // 12 and length 8 are refused because only 4 bytes remain.
        if (address > p.attached.size() || length > p.attached.size() - address)
            throw Error(ErrorKind::Generic, "address outside the data attached to port '" + p.name + "'");
        if (write)
            std::memcpy(p.attached.data() + address, data, length);
        else
            std::memcpy(data, p.attached.data() + address, length);
        return;
    }
    if (!p.port) throw Error(ErrorKind::NotAvailable, "port '" + p.name + "' is not connected");
    try {
        if (write)
            p.port->Write(address, data, length);
        else
            p.port->Read(address, data, length);
    } catch (const Error&) {
        // An Error keeps its own kind and message; other standard exceptions are turned into a
        // Generic Error that names the port.
        throw;
    } catch (const std::exception& failure) {
        throw Error(ErrorKind::Generic, "port '" + p.name + "': " + failure.what());
    }
}

}  // namespace

Node* Engine::PortOf(const Node& n) {
    const Property* p = D(n).First("pPort");
    return p ? p->ref : nullptr;
}

AccessStatus Engine::PortAccess(const Node* port) {
    // A missing reference or one to a node of another kind is reported as a status, not thrown, so
    // access can be queried on incomplete nodes.
    if (!port) return AccessStatus::NotAvailable;
    if (D(*port).kind != NodeKind::Port) return AccessStatus::NotAvailable;
    return Access(*port);
}

namespace {

// An Address literal: a hexadecimal one names a place in the 64-bit space, where 0xFFFF... is
// the top of it rather than the bit pattern of a negative number.
std::optional<WideInt> AddressLiteral(const std::string& text) {
    const std::optional<std::int64_t> v = ParseInt(text);
    if (!v) return std::nullopt;
    // Skipping a plus sign lets "+0x10" count as hexadecimal, while "-0x10" does not and so stays
    // the signed value -16.
    const std::string_view digits = std::string_view(text).substr(!text.empty() && text[0] == '+' ? 1 : 0);
    const bool hex = digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // ParseInt delivers 0xFFFFFFFFFFFFFFFF as -1; the unsigned cast turns it back into the top
    // address before widening.
    return hex ? WideInt(static_cast<std::uint64_t>(*v)) : WideInt(*v);
}

}  // namespace

// The exact sum of Address, pAddress, inline formulas and index times offset. A sum outside
// the 64-bit address space is refused: wrapped, it would reach some other register of the device.
std::uint64_t Engine::RegisterAddress(const Node& n, CacheUse use) {
    // Once a term or a partial sum is empty, the total stays empty, and the error is raised once
    // after the loop. Terms may be negative, as in 0x1000 plus -0x10 giving 0xFF0; only the final
    // sum has to be a valid address.
    std::optional<WideInt> sum = 0;
    auto add = [&](std::optional<WideInt> term) {
        if (sum && term) sum = CheckedAdd(*sum, *term);
        else sum = std::nullopt;
    };
    for (const Property& p : D(n).properties) {
        if (p.name == "Address"sv) {
            const std::optional<WideInt> literal = AddressLiteral(p.text);
            if (!literal) throw Error(ErrorKind::Generic, "address of '" + D(n).name + "' is not a number");
            add(literal);
        } else if (p.name == "pAddress"sv || p.name == "IntSwissKnife"sv) {
            add(WideInt(ReadInt(*p.ref, use)));
        } else if (p.name == "pIndex"sv && IsRegisterKind(n)) {
            // Without Offset or pOffset the registers of an indexed block follow each other:
            // the step is the register's own length.
            std::int64_t offset = 0;
            // A literal Offset takes precedence over a referenced one, and the register length is
            // the last resort.
            if (const std::string* literal = p.Attribute("Offset")) {
                const auto parsed = ParseInt(*literal);
                if (!parsed)
                    throw Error(ErrorKind::Generic, "index offset of '" + D(n).name + "' is not a number");
                offset = *parsed;
            } else if (p.attribute_ref) {
                offset = ReadInt(*p.attribute_ref, use);
            } else {
                offset = RegisterLength(n);
            }
            // Index 3 with a step of 4 adds 12 to the address. The product is formed in the wide
            // type, so it does not wrap at 64 bits before the range check.
            add(CheckedMul(WideInt(ReadInt(*p.ref, use)), WideInt(offset)));
        }
    }
    const std::optional<std::uint64_t> address = sum ? ToAddress(*sum) : std::nullopt;
    if (!address)
        throw Error(ErrorKind::Generic, "address of '" + D(n).name + "' lies outside the 64-bit address space");
    return *address;
}

std::uint64_t Engine::RegisterEnd(const Node& n, std::uint64_t address, std::uint64_t length) {
    // ReadBytes and WriteBytes ignore the returned end and call this for its exception, before the
    // port is touched.
    const std::optional<std::uint64_t> end = CheckedAdd(address, length);
    if (!end)
        throw Error(ErrorKind::Generic, "register '" + D(n).name + "' of " + std::to_string(length) +
                                            " bytes at address " + std::to_string(address) +
                                            " reaches past the 64-bit address space");
    return *end;
}

std::int64_t Engine::RegisterLength(const Node& n) {
    auto length = IntProperty(n, "Length", "pLength");
    if (!length) throw Error(ErrorKind::Generic, "register '" + D(n).name + "' has no length");
    // The limit is 67108864 bytes. Callers convert the result to an unsigned size and allocate
    // buffers from it, so zero, negative and huge lengths must stop here.
    if (*length <= 0 || *length > kMaxRegisterLength)
        throw Error(ErrorKind::Generic, "register '" + D(n).name + "' has an invalid length " + std::to_string(*length));
    return *length;
}

std::vector<std::uint8_t> Engine::ReadBytes(const Node& n, CacheUse use) {
    NodeData& d = D(n);
    Node* port = PortOf(n);
    if (!port || D(*port).kind != NodeKind::Port)
        throw Error(ErrorKind::NotAvailable, "register '" + d.name + "' has no port");
    // The address is worked out anew on each call because it may depend on other nodes, such as an
    // index.
    const std::uint64_t address = RegisterAddress(n, use);
    const std::size_t length = std::size_t(RegisterLength(n));
    RegisterEnd(n, address, length);
    const bool cacheable = Caching(n) != CachingMode::NoCache;
    // Cached bytes answer only if they were taken at this same address and length. An indexed
    // register whose index has moved therefore goes back to the port.
    if (use == CacheUse::UseCache && cacheable && d.cache_valid && d.cache_address == address && d.cache.size() == length)
        return d.cache;
    std::vector<std::uint8_t> bytes(length);
    try {
        PortTransfer(*port, address, bytes.data(), length, false);
    } catch (...) {
        ++unsettled;  // a port that fails now may answer on the next try
        throw;
    }
    if (!cacheable) {
        // Bytes that are not cached may differ on the next read, so they are counted in the same
        // way as a failed one.
        ++unsettled;
        return bytes;
    }
    // A read past the cache that finds other bytes than the cache held: what was worked out
    // from the old bytes is stale.
    const bool refreshed = d.cache_valid && (d.cache_address != address || d.cache != bytes);
    // The comparison above has to run before these assignments, since they overwrite the old bytes
    // and address it looks at.
    d.cache = bytes;
    d.cache_address = address;
    d.cache_valid = true;
    // The first fill of an empty cache drops nothing, as there were no earlier bytes to derive
    // from.
    if (refreshed) DropDerived({const_cast<Node*>(&n)});
    return bytes;
}

void Engine::WriteBytes(Node& n, const std::vector<std::uint8_t>& bytes) {
    NodeData& d = D(n);
    Node* port = PortOf(n);
    if (!port || D(*port).kind != NodeKind::Port)
        throw Error(ErrorKind::NotAvailable, "register '" + d.name + "' has no port");
    const std::uint64_t address = RegisterAddress(n);
    RegisterEnd(n, address, bytes.size());
    std::vector<std::uint8_t> data = bytes;
    // The transfer comes before any cache change, so if the port throws, the caches still hold
    // what they held before.
    PortTransfer(*port, address, data.data(), data.size(), true);
    InvalidateRegistersOverlapping(n, address, bytes);
    // The node's own copy is discarded in any case. Only WriteThrough then keeps the written
    // bytes; with the other modes the next read asks the port.
    d.cache_valid = false;
    if (Caching(n) == CachingMode::WriteThrough) {
        d.cache = bytes;
        d.cache_address = address;
        d.cache_valid = true;
    }
    MarkChanged(n);
}

Endianness Engine::RegisterEndianness(const Node& n) {
    // Both spellings of the property are accepted, the one with a single "n" first. Any text other
    // than "BigEndian", or no property at all, means little-endian.
    const Property* p = D(n).First("Endianess");
    if (!p) p = D(n).First("Endianness");
    return p && p->text == "BigEndian" ? Endianness::Big : Endianness::Little;
}

Sign Engine::RegisterSign(const Node& n) {
    const Property* p = D(n).First("Sign");
    return p && p->text == "Signed" ? Sign::Signed : Sign::Unsigned;
}

unsigned Engine::Lsb(const Node& n) {
    // Bit describes a field of one bit, and Msb asks for it first as well: Bit 5 makes both ends 5
    // and the width 1.
    auto v = IntProperty(n, "Bit", "pBit");
    if (!v) v = IntProperty(n, "LSB", "pLSB");
    if (!v) ThrowWrongKind(n, "a bit field");
    // This range only keeps the conversion to unsigned meaningful; FieldOf checks the number
    // against the real size of the register.
    if (*v < 0 || *v > 511) throw Error(ErrorKind::Generic, "bit number of '" + D(n).name + "' out of range");
    return unsigned(*v);
}

unsigned Engine::Msb(const Node& n) {
    auto v = IntProperty(n, "Bit", "pBit");
    if (!v) v = IntProperty(n, "MSB", "pMSB");
    if (!v) ThrowWrongKind(n, "a bit field");
    if (*v < 0 || *v > 511) throw Error(ErrorKind::Generic, "bit number of '" + D(n).name + "' out of range");
    return unsigned(*v);
}

namespace {

// The bytes 0x12, 0x34 give 0x1234 in big-endian order and 0x3412 in little-endian. Callers must
// refuse more than 8 bytes first, because a shift by 64 or more is undefined.
std::uint64_t Assemble(const std::vector<std::uint8_t>& bytes, Endianness order) {
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t significance = order == Endianness::Big ? bytes.size() - 1 - i : i;
        raw |= std::uint64_t(bytes[i]) << (8 * significance);
    }
    return raw;
}

// The inverse of Assemble. The size of the vector sets how many bytes are produced, and higher
// bits of the value are dropped: 0x12345 in two little-endian bytes becomes 0x45, 0x23.
void Disassemble(std::uint64_t raw, std::vector<std::uint8_t>& bytes, Endianness order) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t significance = order == Endianness::Big ? bytes.size() - 1 - i : i;
        bytes[i] = std::uint8_t(raw >> (8 * significance));
    }
}

std::int64_t Extend(std::uint64_t raw, unsigned bits, Sign sign) {
    // For a signed field whose top bit is set, all higher bits are filled with ones: 4 bits
    // holding 0xF become -1, or 15 if unsigned. A 64-bit value needs no filling, and shifting by
    // 64 would be undefined.
    if (bits < 64 && sign == Sign::Signed && (raw >> (bits - 1)) & 1) raw |= ~std::uint64_t(0) << bits;
    return static_cast<std::int64_t>(raw);
}

struct Field {
    unsigned shift;
    unsigned width;
};

}  // namespace

// The bit field of a masked register in plain shift/width terms. Big-endian registers number
// their bits from the most significant end.
static Field FieldOf(Engine& e, const Node& n, std::size_t length) {
    if (length > 8) throw Error(ErrorKind::Generic, "integer register '" + D(n).name + "' is longer than 8 bytes");
    const unsigned lsb = e.Lsb(n), msb = e.Msb(n);
    const unsigned total = unsigned(length * 8);
    Field f{};
    if (e.RegisterEndianness(n) == Endianness::Big) {
        // Here the least significant bit carries the larger number. In a 2-byte register, LSB 15
        // and MSB 8 give shift 0 and width 8, the low byte of the assembled value.
        if (lsb < msb || lsb >= total) throw Error(ErrorKind::Generic, "bad bit field in '" + D(n).name + "'");
        f = {total - 1 - lsb, lsb - msb + 1};
    } else {
        if (msb < lsb || msb >= total) throw Error(ErrorKind::Generic, "bad bit field in '" + D(n).name + "'");
        // LSB 4 and MSB 7 give shift 4 and width 4, which is mask 0xF0 in the register.
        f = {lsb, msb - lsb + 1};
    }
    return f;
}

unsigned Engine::FieldWidth(const Node& n) { return FieldOf(*this, n, std::size_t(RegisterLength(n))).width; }

std::int64_t Engine::RegisterInt(const Node& n, CacheUse use) { return DecodeRegisterInt(n, ReadBytes(n, use)); }

std::int64_t Engine::DecodeRegisterInt(const Node& n, const std::vector<std::uint8_t>& bytes) {
    const NodeData& d = D(n);
    if (bytes.size() > 8) throw Error(ErrorKind::Generic, "integer register '" + d.name + "' is longer than 8 bytes");
    const std::uint64_t raw = Assemble(bytes, RegisterEndianness(n));
    // Only these two kinds use a bit field; for the others the whole register is the value and its
    // full width decides the sign.
    if (d.kind == NodeKind::MaskedIntReg || d.kind == NodeKind::StructEntry) {
        const Field f = FieldOf(*this, n, bytes.size());
        // A width of 64 gets its own case because shifting by 64 is undefined. A width of 4 gives
        // 0xF.
        const std::uint64_t mask = f.width >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << f.width) - 1;
        return Extend((raw >> f.shift) & mask, f.width, RegisterSign(n));
    }
    return Extend(raw, unsigned(bytes.size() * 8), RegisterSign(n));
}

void Engine::SetRegisterInt(Node& n, std::int64_t v) {
    const NodeData& d = D(n);
    if (d.kind == NodeKind::MaskedIntReg || d.kind == NodeKind::StructEntry) {
        // The port takes whole registers, so the bits outside the field are fetched first, from
        // the cache if possible, and sent back as they were.
        auto bytes = ReadBytes(n, CacheUse::UseCache);
        if (bytes.size() > 8) throw Error(ErrorKind::Generic, "integer register '" + d.name + "' is longer than 8 bytes");
        const Field f = FieldOf(*this, n, bytes.size());
        const std::uint64_t mask = f.width >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << f.width) - 1;
        std::uint64_t raw = Assemble(bytes, RegisterEndianness(n));
        // Clears the field, then inserts the value cut to its width. Writing 0xC to the upper 4
        // bits of 0xAB keeps 0x0B, adds 0xC0 and yields 0xCB.
        raw = (raw & ~(mask << f.shift)) | ((static_cast<std::uint64_t>(v) & mask) << f.shift);
        Disassemble(raw, bytes, RegisterEndianness(n));
        WriteBytes(n, bytes);
        return;
    }
    const std::int64_t length = RegisterLength(n);
    if (length > 8) throw Error(ErrorKind::Generic, "integer register '" + d.name + "' is longer than 8 bytes");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    Disassemble(static_cast<std::uint64_t>(v), bytes, RegisterEndianness(n));
    WriteBytes(n, bytes);
}

}  // namespace genicam::detail
