// The description record of one graph input: everything that describes a
// ParamInput but its usages and its disabled flag, read from an input,
// compared, and written back into an input inside a modification. The
// widget name travels in the widget options under "editorID".
#pragma once

#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/ParamInput.h"

#include <QString>

#include <boost/any.hpp>

#include <map>
#include <string>

namespace Tev::VGRDataControl {

// Ordered by key bytes.
using AttributeMap = std::map<std::string, QString>;

// Inserts an absent key; replaces a present one only when asked. Whether
// the map changed.
bool setAttribute(AttributeMap& map, const std::string& key, const QString& value, bool replace);

class ParamInputStruct {
public:
    ParamInputStruct() = default;
    explicit ParamInputStruct(const Tev::VGRData::Content::ParamInput& input);

    // The uid takes no part. Default values are compared by the record's
    // type; a value not of that type makes the records differ.
    bool operator==(const ParamInputStruct& other) const;
    bool operator!=(const ParamInputStruct& other) const { return !(*this == other); }

    // Writes the record into the input; the identifier is written as it is.
    void applyTo(Tev::VGRData::Content::ParamInput& input, Tev::Data::ModificationContext& context) const;

    QString identifier;
    QString description;
    unsigned int uid = 0;
    unsigned int type = 0;
    boost::any defaultValue;
    QString userTags;
    QString visibleIf;
    QString label;
    QString group;
    AttributeMap widgetOptions;
    bool isConnectable = false;
};

} // namespace Tev::VGRDataControl
