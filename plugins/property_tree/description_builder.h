#pragma once
// The HTML description of one feature for the property dock's description pane: name and
// description, access, polling, type with limits, enumeration values and the selecting
// feature. Every text that comes from the camera is escaped.

#include <QString>

namespace libkelvane {
class Feature;
}

class DescriptionBuilder {
public:
    static QString buildDescription(const libkelvane::Feature* feature);
    static void addHeader(QString& text, const libkelvane::Feature* feature);
    static void addAccessMode(QString& text, const libkelvane::Feature* feature);
    static void addPollingTime(QString& text, const libkelvane::Feature* feature);
    static void addType(QString& text, const libkelvane::Feature* feature);
    static void addSelector(QString& text, const libkelvane::Feature* feature);
    static void addEnumerationValues(QString& text, const libkelvane::Feature* feature);
};
