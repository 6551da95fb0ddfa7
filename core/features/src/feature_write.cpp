// Writing a value into a feature's node: the conversion for each node kind, the float range and
// precision, commands, enumerations by display or symbolic name, writes under a selector entry,
// and the journal entries of every write and failure.
#include <cmath>
#include <limits>
#include <stdexcept>

#include <QStringList>

#include "libkelvane/features/feature.h"
#include "libkelvane/features/properties_cache.h"
#include "torv/core/nodes.h"
#include "utilx/log/logging_journal.h"

namespace libkelvane {
namespace {

namespace nodes = torv::core::nodes;

// Throws instead of returning null, so writeNode() can use the pointer at once; setDataInternal()
// catches the exception and journals its text. A null node fails in the same way.
template <typename Typed>
std::shared_ptr<Typed> downcast(const std::shared_ptr<nodes::Node>& node, const char* failure) {
    auto typed = std::dynamic_pointer_cast<Typed>(node);
    if (!typed) {
        throw std::runtime_error(failure);
    }
    return typed;
}

QString text(const std::string& value) {
    return QString::fromUtf8(value.data(), static_cast<int>(value.size()));
}

// "a.b.c.d" as the 32-bit number whose bytes are a to d, most significant first.
qint64 ipv4Number(const QString& address) {
    const QStringList parts = address.split('.');
    if (parts.size() < 4) {
        throw std::invalid_argument("'" + address.toStdString() + "' is not an IPv4 address");
    }
    quint64 number = 0;
    for (int index = 0; index < 4; ++index) {
        bool ok = false;
        qint64 part = parts.at(index).toLongLong(&ok);
        if (!ok) {
            part = 0;
        }
        number |= static_cast<quint64>(part) << (8 * (3 - index));
    }
    return static_cast<qint64>(number);
}

constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
constexpr qint64 kInt64Min = std::numeric_limits<qint64>::min();

// A number that came as a double: NaN is no number (0), anything beyond the 64-bit range stops
// at its end. 2^63 itself is the first double above the largest 64-bit integer.
qint64 integerFromDouble(double number) {
    if (std::isnan(number)) {
        return 0;
    }
    if (number >= 9223372036854775808.0) {
        return kInt64Max;
    }
    if (number <= -9223372036854775808.0) {
        return kInt64Min;
    }
    return QVariant(number).toLongLong();
}

// The value as a 64-bit integer without passing integers through a double, so that every
// 64-bit value arrives exactly; numbers beyond the 64-bit range stop at its ends instead of
// wrapping. A value that is no number gives 0.
qint64 integerFromValue(const QVariant& value) {
    switch (value.userType()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return integerFromDouble(value.toDouble());
        case QMetaType::ULongLong: {
            const qulonglong number = value.toULongLong();
            // A plain cast would turn the largest unsigned number, 2^64 - 1, into -1.
            return number > static_cast<qulonglong>(kInt64Max) ? kInt64Max : static_cast<qint64>(number);
        }
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            const QString text = value.toString().trimmed();
            bool ok = false;
            // The integer parse comes first to keep all digits: 9007199254740993 would become
            // 9007199254740992 as a double. Text such as 1e3 fails here and reaches 1000 through
            // the double, and 1e30 stops at the largest 64-bit integer.
            const qint64 number = text.toLongLong(&ok);
            if (ok) {
                return number;
            }
            const double approximate = text.toDouble(&ok);
            return ok ? integerFromDouble(approximate) : 0;
        }
        default: {
            bool ok = false;
            const qint64 number = value.toLongLong(&ok);
            return ok ? number : 0;
        }
    }
}

}  // namespace

double Feature::roundToDisplayPrecision(double value) const {
    // Rounded as the property tree shows the value: that many decimals, in scientific notation
    // when the node asks for it, else fixed. A precision of 0 or less leaves the value alone.
    bool ok = false;
    const int precision = static_cast<qint16>(cached(DisplayPrecisionRole).toLongLong(&ok));
    if (!ok || precision <= 0 || !std::isfinite(value)) {
        return value;
    }
    const QVariant notation = cached(DisplayNotationRole);
    const bool scientific = notation.canConvert<nodes::NodeDisplayNotation>() &&
                            notation.value<nodes::NodeDisplayNotation>() == nodes::NodeDisplayNotation::Scientific;
    // The detour through text yields the number that is displayed. With precision 3, fixed
    // notation turns 1.23456 into 1.235; with precision 2, scientific notation turns 12345.6 into
    // 1.23e+04, that is 12300.
    return QString::number(value, scientific ? 'e' : 'f', precision).toDouble();
}

// Writes the value in the form the node's kind needs and puts into newValue what the cache should
// hold afterwards, which can differ from the request. The caller holds the node map's lock.
// Failure has two shapes: false for an unhandled kind or an unknown enumeration entry, and an
// exception from a cast, the address parser or a node call.
bool Feature::writeNode(const QVariant& value, QVariant& newValue) {
    switch (getInterfaceType()) {
        case nodes::NodeType::Integer: {
            auto integer =
                downcast<nodes::IntegerNode>(node_, "Couldn't downcast to InterNode. This shouldn't ever happen.");
            const nodes::NodeRepresentation representation = integer->Representation();
            if (representation == nodes::NodeRepresentation::IPV4Address) {
                const qint64 number = ipv4Number(value.toString());
                integer->SetValue(number);
                newValue = qlonglong(number);
            } else if (representation == nodes::NodeRepresentation::Boolean) {
                // The node takes 1 or 0 while the cache gets a bool.
                const bool on = value.toBool();
                integer->SetValue(on ? 1 : 0);
                newValue = on;
            } else {
                // A number outside the node's range is the camera's to refuse.
                const qint64 number = integerFromValue(value);
                integer->SetValue(number);
                newValue = qlonglong(number);
            }
            return true;
        }
        case nodes::NodeType::Boolean: {
            auto boolean =
                downcast<nodes::BooleanNode>(node_, "Couldn't downcast to BooleanNode. This shouldn't ever happen.");
            const bool on = value.toBool();
            boolean->SetValue(on);
            newValue = on;
            return true;
        }
        case nodes::NodeType::Command: {
            auto command =
                downcast<nodes::CommandNode>(node_, "Couldn't downcast to CommandNode. This shouldn't ever happen.");
            command->Execute();
            // newValue stays invalid, which tells setDataInternal() that there is no value to
            // cache. The wait happens under the node map's lock, so others who need the lock are
            // held up until it ends.
            command->WaitUntilDone(kCommandTimeoutMs);
            return true;
        }
        case nodes::NodeType::Float: {
            auto floating =
                downcast<nodes::FloatNode>(node_, "Couldn't downcast to FloatNode. This shouldn't ever happen.");
            double number = value.toDouble();
            if (std::isnan(number)) {
                number = 0.0;
            }
            number = roundToDisplayPrecision(number);
            // Clamped after rounding, because rounding can step over a limit: with precision 2 and
            // a maximum of 9.996, a request of 9.996 rounds to 10 and is brought back to 9.996.
            // The limits are read from the node, as cached ones may be older.
            const double minimum = floating->Minimum();
            if (minimum > number) {
                number = minimum;
            } else {
                const double maximum = floating->Maximum();
                if (number > maximum) {
                    number = maximum;
                }
            }
            floating->SetValue(number);
            newValue = number;
            return true;
        }
        case nodes::NodeType::String: {
            auto string =
                downcast<nodes::StringNode>(node_, "Couldn't downcast to StringNode. This shouldn't ever happen.");
            string->SetValue(value.toString().toUtf8().toStdString());
            newValue = value;
            return true;
        }
        case nodes::NodeType::Register: {
            auto reg =
                downcast<nodes::RegisterNode>(node_, "Couldn't downcast to RegisterNode. This shouldn't ever happen.");
            const QByteArray bytes = value.toByteArray();
            reg->Write(std::vector<uint8_t>(bytes.begin(), bytes.end()));
            newValue = bytes;
            return true;
        }
        case nodes::NodeType::Enumeration: {
            auto enumeration = downcast<nodes::EnumerationNode>(
                node_, "Couldn't downcast to EnumerationNode. This shouldn't ever happen.");
            const QString wanted = value.toString();
            for (const auto& entry : enumeration->Entries()) {
                const QString symbolic = text(entry->SymbolicValue());
                // The first entry that matches by either name wins, and the cache gets the
                // symbolic name whichever was given. No match ends in false without an exception,
                // and so without a journal entry.
                if (text(entry->DisplayName()) == wanted || symbolic == wanted) {
                    enumeration->SetCurrentEntry(entry->Value());
                    newValue = symbolic;
                    return true;
                }
            }
            return false;
        }
        default:
            return false;
    }
}

bool Feature::setData(const QVariant& value) {
    if (!nodeMap_) {
        return false;
    }
    const auto lock = nodeMap_->Lock();
    return setDataInternal(value);
}

bool Feature::setDataInternal(const QVariant& value) {
    if (!node_ || !nodeMap_) {
        return false;
    }
    // setData() and setSelectorData() already hold this lock when they get here, so it has to be
    // one that the same thread can take again.
    const auto lock = nodeMap_->Lock();
    // Read before the write, because the journal entry and the way back after a failure both need
    // it.
    const QVariant oldValue = cached(ValueRole);
    QVariant newValue;
    try {
        if (!writeNode(value, newValue)) {
            return false;
        }
    } catch (const std::exception& failure) {
        log(QString("-> [%1] Couldn't set value '%2': %3")
                .arg(cached(NameRole).toString(), value.toString(), QString::fromUtf8(failure.what())),
            sourceTag_, int(utilx::log::Level::Warning));
        // Storing the old value again also announces it, so a view that already shows the
        // requested value can return to the last known one.
        setCacheData(ValueRole, oldValue);
        return false;
    }
    logSetData(oldValue.toString(), value.toString());
    if (newValue.isValid()) {
        setCacheData(ValueRole, newValue);
    }
    return true;
}

// Moves the selector to the given entry and then writes this feature, whereas selectorData() only
// looks at stored values. The selector is left on that entry. If it can't be moved the feature is
// not written, as the value would land under the wrong entry.
bool Feature::setSelectorData(Feature& selector, const QVariant& selectorValue, const QVariant& value) {
    const QString selectorName = selector.data(NameRole).toString();
    if (!isControlledBySelector(selectorName)) {
        log(name_ + " doesn't have a selector " + selectorName, "Feature::selectorData",
            int(utilx::log::Level::Warning));
        return false;
    }
    // One lock spans both writes: with a gap between them, another thread could take the lock and
    // move the selector before the value is written.
    const auto lock = nodeMap_->Lock();
    // Compared with the value and with its text, so the entry may be given either way; a selector
    // that already stands there isn't written again.
    const bool onEntry = selector.getDataInternal(ValueRole) == selectorValue ||
                         selector.getDataInternal(ValueTextRole) == selectorValue;
    if (!onEntry && !selector.setDataInternal(selectorValue)) {
        return false;
    }
    return setDataInternal(value);
}

// Asks the node for its status at the time of the call, where isWriteable() answers from the
// cache. An exception counts as not writeable, so callers need no handler.
bool Feature::isWriteableBlocking() const {
    try {
        if (!node_) {
            return false;
        }
        const nodes::NodeAccessStatus status = node_->AccessStatus();
        return status == nodes::NodeAccessStatus::WriteOnly || status == nodes::NodeAccessStatus::ReadWrite;
    } catch (...) {
        return false;
    }
}

void Feature::logSetData(const QString& oldValue, const QString& newValue) const {
    const QString displayName = data(DisplayNameRole).toString();
    const QString message = getInterfaceType() == nodes::NodeType::Command
                                ? QString("-> [%1] Executing command ...").arg(displayName)
                                : QString("-> [%1] Set value from %2 to %3").arg(displayName, oldValue, newValue);
    log(message, sourceTag_, int(utilx::log::Level::Info));
}

}  // namespace libkelvane
