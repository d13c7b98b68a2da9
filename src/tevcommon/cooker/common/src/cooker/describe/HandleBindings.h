// The text pieces of the package description that travels beside every
// cooked assembly: escaping, value texts, channel lists, the input element
// with its widget elements, and the outputs each graph input alters. Used by
// HandleImpl::writeIODescription on the cooking thread.
#pragma once

#include "cooker/IntermStructs.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace Tev::Cooker::Detail::Bindings {

// The source path the description writer's debug errors carry.
extern const char kSourceFile[];

// Widget kinds of a graph input's user interface.
enum WidgetKind : int32_t {
    WidgetNone = 0,
    WidgetSlider = 1,
    WidgetAngle = 2,
    WidgetColor = 3,
    WidgetToggleButton = 4,
    WidgetComboBox = 5,
    WidgetTransformation = 6,
    WidgetStraightTransform = 7,
    WidgetPosition = 8,
    WidgetReversePosition = 9,
    WidgetImage = 10,
};

// Input uid to the uids of the outputs it alters, both ascending.
using AlteredOutputs = std::map<uint32_t, std::set<uint32_t>>;

// HTML-escaped UTF-8 (ampersand, less-than, greater-than, double quote); a
// null text gives an empty one.
std::string escapedText(Text text);
std::string escapedText(const std::string& text);
// A copy without line feeds; empty for null.
std::string strippedText(Text text);
// Writes ` name="escaped"`; nothing when the text is null, empty or escapes
// to nothing.
void writeOptionalAttribute(std::ostream& stream, const char* name, Text text);
void writeIndent(std::ostream& stream, int tabs);
// The text of a default or preset value. A type code outside the table gives
// an empty text and a debug error; a value that does not hold the type's
// alternative throws std::bad_variant_access.
std::string valueText(uint32_t valueType, const ParamValue& value);
// The `channels` element of a set of usages, at indentation 6.
void writeChannels(std::ostream& stream, const std::vector<UsageEntry>& usages);

WidgetKind widgetKindOf(const ParamInputStruct& input);
// Walks the root graph's nodes from last to first, handing each node's
// affected outputs to the nodes feeding it and to the inputs its values read.
AlteredOutputs computeAlteredOutputs(const GraphStruct& root);
// One `input` element; `ioOnly` writes the form with `pkgurl` and no GUI.
void writeInput(std::ostream& stream, const ParamInputStruct& input, bool ioOnly, const AlteredOutputs& altered);

} // namespace Tev::Cooker::Detail::Bindings
