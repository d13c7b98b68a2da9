/*
 * Builds the fields of a parameter description and ties each to its owner under a name; all but
 * widget start read-only, so code that fills a description has to lift that option first, as
 * initImageDesc does with a ScopedOptionInhibitor.
 */
#include "renderablebase/descriptions/ParameterDesc.h"

namespace Tev::RenderableBase {

using Tev::Data::SerializableFieldBase;

// C++ initialises the fields in the order the header declares them, whatever the order here, so
// keep both lists alike when adding one.
ParameterDesc::ParameterDesc(QObject* parent)
    : SerializableData(true, parent)
    , identifier(this, QStringLiteral("identifier"), SerializableFieldBase::ReadOnly)
    , uid(this, QStringLiteral("uid"), SerializableFieldBase::ReadOnly)
    , label(this, QStringLiteral("label"), SerializableFieldBase::ReadOnly)
    , group(this, QStringLiteral("group"), SerializableFieldBase::ReadOnly)
    , type(this, QStringLiteral("type"), SerializableFieldBase::ReadOnly)
    , widget(this, QStringLiteral("widget"), SerializableFieldBase::SendEvent)
    , visibleIf(this, QStringLiteral("visibleIf"), SerializableFieldBase::ReadOnly)
    , defaultValue(this, QStringLiteral("defaultValue"), SerializableFieldBase::ReadOnly)
    , minValue(this, QStringLiteral("minValue"), SerializableFieldBase::ReadOnly)
    , maxValue(this, QStringLiteral("maxValue"), SerializableFieldBase::ReadOnly)
    , valueLabels(this, QStringLiteral("valueLabels"), SerializableFieldBase::ReadOnly)
    , enumValues(this, QStringLiteral("enumValues"), SerializableFieldBase::ReadOnly)
{
}

ParameterDesc::~ParameterDesc() = default;

} // namespace Tev::RenderableBase
