#pragma once
// Camera settings files: the streamable feature values of a node map, saved as text and applied
// back later.
//
// The file is UTF-8 text, one record per line, fields separated by a tab:
//
//   #KelvaneCameraSettings<TAB>1          format tag and version, always the first line
//   #Model<TAB>TestModel                  model and vendor of the description it came from
//   #Vendor<TAB>Kelvane
//   ExposureTime<TAB>10000                a feature and its value
//   Gain[GainSelector=Red]<TAB>2.5        a selected feature, with the selector values it holds for
//   #End<TAB>2                            the number of feature lines; a file without it is truncated
//
// Values: integers in decimal, floats in their shortest exact form ("inf", "nan" included),
// booleans "true"/"false", enumerations by symbolic name, registers in hex, strings with "\\",
// "\t", "\n", "\r" and "\xHH" escapes. Names escape '[', ']', '=', ',' and '#' as "\xHH".

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "genicam/error.h"
#include "genicam/node_map.h"

namespace genicam::settings {

// One line of a settings file that could not be applied.
struct FailedFeature {
    std::size_t line = 0;  // 1-based line in the file
    std::string feature;   // as written in the file, selector values included: "Gain[GainSelector=Red]"
    std::string reason;
};

struct LoadReport {
    std::size_t applied = 0;            // feature lines written to the node map
    std::vector<FailedFeature> failed;  // in file order
    bool Complete() const { return failed.empty(); }
    // "2 of 40 settings could not be applied: Gain[GainSelector=Red] (line 7): ...; ..."
    std::string Summary() const;
};

// Writes every streamable feature that is readable and writable now. A selected feature is
// written once per value of its selectors (nested selectors included); the selectors are set
// back to their values afterwards. Throws Error when a feature cannot be read or a selector
// cannot be set back; nothing is written to out then.
void Store(NodeMap& map, std::ostream& out);
// As Store, through a temporary file beside path that replaces path only when complete, so an
// existing file survives a failed store. Error(Generic) for file-system failures.
void StoreToFile(NodeMap& map, const std::string& path);

// Applies a settings file in file order, in a few passes so that values depending on each other
// (a width limited by an offset) settle. A line that cannot be applied (unknown feature, a value
// that does not parse or is refused) is reported and skipped; the feature keeps its value. Values
// are taken literally, never evaluated. Selectors are set only for the line that names them and set
// back afterwards. Throws Error(InvalidArgument) before touching the node map when the file is not
// a settings file of this format, is of another version, truncated or structurally corrupt.
LoadReport Load(NodeMap& map, std::istream& in);
// As Load; Error(Generic) when the file cannot be opened.
LoadReport LoadFromFile(NodeMap& map, const std::string& path);

}  // namespace genicam::settings
