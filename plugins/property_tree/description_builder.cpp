/*
 * Turns the data roles of one feature into a single HTML string. buildDescription calls the add
 * methods in a fixed order, and each appends to the same text without keeping any state. Line
 * breaks are shared between them: buildDescription sets those after the header and the access
 * mode, addPollingTime ends its own line only if it wrote one, and addSelector starts a new line
 * for itself. A change to one method's breaks therefore shifts its neighbours.
 */
#include "description_builder.h"

#include <limits>

#include <QStringList>
#include <QVariantMap>

#include <libkelvane/features/feature.h>

using libkelvane::Feature;

namespace {

// Camera texts may hold "<" or "&"; they are shown as text, never as markup.
QString deviceText(const QVariant& value) { return value.toString().toHtmlEscaped(); }

// A missing role or text that is no number fails the conversion and gives the fallback. The flag
// is needed because toInt also returns 0 on failure, which would look like a real 0.
int intOr(const QVariant& value, int fallback) {
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : fallback;
}

// Fixed notation with the display precision, then trailing zeros and a bare point dropped.
QString floatLimit(const QVariant& value, int precision) {
    // With precision 3, 2.5 becomes "2.500" and is cut to "2.5"; 10 becomes "10.000", then "10.",
    // then "10".
    QString text = QString::number(value.toDouble(), 'f', precision);
    // Without a point the zeros belong to the number itself: 100 at precision 0 must stay "100".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

}  // namespace

// The feature must not be null, since the add methods use it unchecked.
QString DescriptionBuilder::buildDescription(const Feature* feature) {
    QString text = QStringLiteral("<html>");
    addHeader(text, feature);
    text += QStringLiteral("<br><br>");
    addAccessMode(text, feature);
    text += QStringLiteral("<br>");
    addPollingTime(text, feature);
    addType(text, feature);
    addSelector(text, feature);
    text += QStringLiteral("</html>");
    return text;
}

void DescriptionBuilder::addHeader(QString& text, const Feature* feature) {
    // One pass: a placeholder inside the name is not filled by the description.
    text += QStringLiteral("<b>%1</b>: %2")
                .arg(deviceText(feature->data(Feature::NameRole)), deviceText(feature->data(Feature::DescriptionRole)));
}

void DescriptionBuilder::addAccessMode(QString& text, const Feature* feature) {
    QString mode;
    // A missing status reads as 0 and shows "Not-Implemented"; a code outside 0 to 4 leaves the
    // bold part empty.
    switch (intOr(feature->data(Feature::AccessStatusRole), 0)) {
        case 0: mode = QStringLiteral("Not-Implemented"); break;
        case 1: mode = QStringLiteral("Not-Available"); break;
        case 2: mode = QStringLiteral("Write-only"); break;
        case 3: mode = QStringLiteral("Read-only"); break;
        case 4: mode = QStringLiteral("Read-Write"); break;
        default: break;
    }
    text += QStringLiteral("Current access: <b>%1</b>").arg(mode);
}

void DescriptionBuilder::addPollingTime(QString& text, const Feature* feature) {
    // Only caching mode 0, or a missing one, gets a polling line. Otherwise the method adds
    // nothing, not even the break, so the type follows directly under the access line.
    if (intOr(feature->data(Feature::CachingModeRole), 0) != 0) {
        return;
    }
    bool ok = false;
    qint64 polling = feature->data(Feature::PollingTimeRole).toLongLong(&ok);
    if (!ok) {
        polling = 0;
    }
    // Zero, a negative time and an unreadable one all count as not defined.
    if (polling > 0) {
        text += QStringLiteral("This feature is not cached, the polling time = %1 milliseconds.").arg(polling);
    } else {
        text += QStringLiteral("This feature is not cached, the polling time is not defined.");
    }
    text += QStringLiteral("<br>");
}

void DescriptionBuilder::addType(QString& text, const Feature* feature) {
    // A missing type reads as 0 and is described as an integer; a code without a case adds no type
    // line.
    switch (intOr(feature->data(Feature::TypeRole), 0)) {
        case 0: {
            const QVariant minimum = feature->data(Feature::MinimumRole);
            const QVariant maximum = feature->data(Feature::MaximumRole);
            QString min = minimum.toString();
            QString max = maximum.toString();
            bool ok = false;
            // The conversion on the left sets ok, so ok can only be tested after it. Just the
            // exact limit gets a name: 4294967295 shows as UINT32_MAX, 4294967294 keeps its
            // digits.
            if (maximum.toULongLong(&ok) == std::numeric_limits<quint32>::max() && ok) {
                max = QStringLiteral("UINT32_MAX");
            }
            if (minimum.toLongLong(&ok) == std::numeric_limits<qint64>::min() && ok) {
                min = QStringLiteral("INT64_MIN");
            }
            if (maximum.toLongLong(&ok) == std::numeric_limits<qint64>::max() && ok) {
                max = QStringLiteral("INT64_MAX");
            }
            text += QStringLiteral("Type: integer, min = %1, max = %2, increment = %3")
                        .arg(min, max, feature->data(Feature::IncrementRole).toString());
            break;
        }
        case 1: text += QStringLiteral("Type: boolean"); break;
        case 2: text += QStringLiteral("Type: command"); break;
        case 3: {
            // One precision serves both limits and the increment. If the role is missing it is 0,
            // and 12.7 shows as "13".
            const int precision = intOr(feature->data(Feature::DisplayPrecisionRole), 0);
            text += QStringLiteral("Type: float, min = %1, max = %2, increment = %3")
                        .arg(floatLimit(feature->data(Feature::MinimumRole), precision),
                             floatLimit(feature->data(Feature::MaximumRole), precision),
                             floatLimit(feature->data(Feature::IncrementRole), precision));
            break;
        }
        case 4:
        case 5: {
            const int length = intOr(feature->data(Feature::LengthRole), 0);
            // Status 3 is what addAccessMode calls "Read-only": the length is then given as that
            // of the text, in every other case as an upper bound.
            if (intOr(feature->data(Feature::AccessStatusRole), 0) == 3) {
                text += QStringLiteral("Type: string, length = %1").arg(length);
            } else {
                text += QStringLiteral("Type: string, max length = %1").arg(length);
            }
            break;
        }
        // The list goes on a line of its own below the type and closes itself, so no break follows
        // it here.
        case 7:
            text += QStringLiteral("Type: enumeration");
            text += QStringLiteral("<br>");
            addEnumerationValues(text, feature);
            break;
        default: break;
    }
}

void DescriptionBuilder::addSelector(QString& text, const Feature* feature) {
    const QVariantMap selector = feature->data(Feature::SelectorInfoRole).toMap();
    // A role that is missing or holds no map converts to an empty map, so a feature without a
    // selector gets neither the sentence nor the break before it.
    if (selector.isEmpty()) {
        return;
    }
    text += QStringLiteral("<br>");
    text += QStringLiteral("This feature is selected by <b>%1</b>").arg(deviceText(selector.value(QStringLiteral("Name"))));
}

void DescriptionBuilder::addEnumerationValues(QString& text, const Feature* feature) {
    const QStringList symbolic = feature->data(Feature::EntrySymbolicNamesRole).toStringList();
    const QStringList display = feature->data(Feature::EntryDisplayNamesRole).toStringList();
    const QStringList descriptions = feature->data(Feature::EntryDescriptionsRole).toStringList();
    text += QStringLiteral("<b>Values:</b>");
    text += QStringLiteral("<ul>");
    // The symbolic names set the number of items. The other two lists may be shorter, because
    // value(i) gives an empty string past their end: with three names and two descriptions, the
    // third item has nothing after its colon.
    for (int i = 0; i < symbolic.size(); ++i) {
        // All three texts go into one arg call, so a "%3" inside a display name stays as it is
        // instead of being filled with the description.
        text += QStringLiteral("<li><b>%1</b> (%2): %3</li>")
                    .arg(display.value(i).toHtmlEscaped(), symbolic.at(i).toHtmlEscaped(),
                         descriptions.value(i).toHtmlEscaped());
    }
    text += QStringLiteral("</ul>");
}
