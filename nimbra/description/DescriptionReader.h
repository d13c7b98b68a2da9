// Readers of the elements below the graph level of a package's XML
// description: outputs, channel lists, presets and inputs. Bad or missing data
// is never reported: absent attributes keep their defaults and unreadable
// numbers give 0.
#pragma once

#include "nimbra/description/GraphDesc.h"
#include "nimbra/description/InputDesc.h"
#include "nimbra/Memory.h"

class TiXmlElement;

namespace Nimbra::Details {

// When the attribute is present the text becomes its value, else it is kept.
void readStringAttribute(String& text, const TiXmlElement* element, const char* name);
// A text longer than `limit` bytes is cut at the last character boundary
// within it and ends in "…".
void cutText(String& text, std::size_t limit);
// A ';'-separated list longer than `limit` bytes keeps its items up to the
// last ';' within it; a first item longer than the limit is cut as a text.
void cutList(String& text, std::size_t limit);
// readStringAttribute, then cutText.
void readShownText(String& text, const TiXmlElement* element, const char* name, std::size_t limit);

// Fills a default-constructed output; never fails (returns true).
bool readOutputDesc(const TiXmlElement* outputElement, OutputDesc& output);
// The "channels" child of a gui element: the names and their channel uses.
void readChannels(const TiXmlElement* guiElement, Vector<String>& channelNames, Vector<std::int32_t>& channels);
// Appends the presets of a "vgrpresets" element to the graph.
void readPresets(const TiXmlElement* presetsElement, GraphDesc& graph);
// With a graph, the preset takes the graph's url and each input's type and
// identifier from the graph's input of that uid.
void readPreset(Preset& preset, const TiXmlElement* presetElement, const GraphDesc* graph);

// One "input" element of a graph whose outputs and output uid table are read;
// appends the input's uid to the altering inputs of the outputs it alters.
// Null for fonts and unknown types.
InputDescPtr readInputDesc(const TiXmlElement* inputElement, GraphDesc& graph);
// The numeric fields of a numeric description (T as in InputDescNumerical).
template <class T>
FrameworkPtr<InputDescNumerical<T>> readNumericInputDesc(const TiXmlElement* inputElement);

} // namespace Nimbra::Details
