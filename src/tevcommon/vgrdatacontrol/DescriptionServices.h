// The small content services that reading an assembly description needs:
// text-to-value conversion and filing graphs and groups into a package. Kept minimal and separate so
// fuller package-control services can take their place.
#pragma once

#include "vgrdata/content/ContentObjectBase.h"
#include "vgrdata/content/Package.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tev::VGRDataControl {

// Value-type bit codes of graph content.
namespace ValueType {
constexpr unsigned int Color = 1;
constexpr unsigned int Grayscale = 2;
constexpr unsigned int Boolean = 4;
constexpr unsigned int Integer1 = 16;
constexpr unsigned int Integer2 = 32;
constexpr unsigned int Integer3 = 64;
constexpr unsigned int Integer4 = 128;
constexpr unsigned int Float1 = 256;
constexpr unsigned int Float2 = 512;
constexpr unsigned int Float3 = 1024;
constexpr unsigned int Float4 = 2048;
constexpr unsigned int String = 0x4000;
} // namespace ValueType

// A value converted from text for one value type.
struct TypedValue {
    unsigned int valueType = 0;
    bool boolean = false;
    std::vector<int> ints;
    std::vector<float> floats;
    std::string text;
};

// Converts `text` for `valueType`, vector components split at `separator`;
// nothing when the text does not fit the type or the type has no constant.
std::optional<TypedValue> textToValue(const QString& text, unsigned int valueType, QChar separator);

// A new constant value object holding `value`, or null when the value's
// type has no constant kind or does not match `valueType`.
std::unique_ptr<Tev::Data::BaseObject> makeConstantValue(const TypedValue& value, unsigned int valueType);

// Files `object` (a graph or group) into a package or group: fresh uid,
// identifier made unique among the container's direct content by "_1",
// "_2"..., appended without history. Returns the object now owned there.
Tev::VGRData::Content::ContentObjectBase* addToContainer(Tev::Data::BaseObject& container,
                                                         std::unique_ptr<Tev::VGRData::Content::ContentObjectBase> object);

// The container for the object named by the last segment: walks the folder
// segments, reusing the one group of that name or creating it.
Tev::Data::BaseObject& findContainerForPath(Tev::Data::BaseObject& start, const QStringList& segments);

} // namespace Tev::VGRDataControl
