// A named group of parameter descriptions of an atomic filter (common, main,
// array of keys or FX-map node kind); owns its parameters, read-only once built.
#pragma once

#include "vgrdata/library/Parameter.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tev::VGRData::Desc {

class ParametersSet {
public:
    enum Kind : int32_t { Common = 0, Main = 1, KeysArray = 2, FxMapNode = 3 };
    // Set flag: not offered as a node kind in the FX-map node catalogue.
    static constexpr int32_t kHiddenFromFxMapCatalogue = 0x80000;

    // Kinds 0 and 1 take the fixed identifiers "__common__" and "__main__"
    // whatever the caller passes.
    ParametersSet(int32_t kind, const QString& identifier, QString label, QString description, int32_t flags = 0,
                  QString itemName = QString());
    ParametersSet(const ParametersSet&) = delete;
    ParametersSet& operator=(const ParametersSet&) = delete;

    // Appends the parameter; the name index keeps the first parameter of an
    // identifier, and an image entry flagged primary becomes primaryInput()
    // (a later one replaces an earlier one). Returns the set to chain adds.
    ParametersSet& add(std::unique_ptr<Parameter> parameter);
    ParametersSet& add(Parameter parameter);

    // Through the name index; nullptr for an unknown identifier.
    const Parameter* find(const QString& identifier) const;

    const std::vector<std::unique_ptr<Parameter>>& parameters() const { return m_parameters; }
    const QString& identifier() const { return m_identifier; }
    const QString& label() const { return m_label; }
    const QString& description() const { return m_description; }
    int32_t kind() const { return m_kind; }
    const Parameter* primaryInput() const { return m_primaryInput; }
    int32_t flags() const { return m_flags; }
    const QString& itemName() const { return m_itemName; }

private:
    std::vector<std::unique_ptr<Parameter>> m_parameters;
    QHash<QString, const Parameter*> m_nameIndex;
    QString m_identifier;
    QString m_label;
    QString m_description;
    int32_t m_kind = Common;
    const Parameter* m_primaryInput = nullptr;
    int32_t m_flags = 0;
    QString m_itemName;
};

using ParametersSetSPtr = std::shared_ptr<ParametersSet>;

// A new set of the six parameters that every atomic filter shares.
ParametersSetSPtr commonParametersSet();
// A new main set of input nodes, holding their image's resource path.
ParametersSetSPtr inputParametersSet();
// A new set describing one key of a Curve filter's curve: a point with two
// tangent handles and their locked and broken states. Parameter labels and
// help texts start with `prefix` ("Red", "Alpha" ...).
ParametersSetSPtr createCurveKeyParametersSet(const char* identifier, const char* label, const char* prefix);

} // namespace Tev::VGRData::Desc
