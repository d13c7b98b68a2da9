/*
 * Decides whether a parameter is shown by compiling its condition text against a functor and
 * evaluating the program. The functor resolves identifiers through find, both to say whether a
 * name exists and to turn a parameter's current value into a token. A parameter without a stored
 * value is read at its default. Unknown names and components out of range are reported through the
 * error flag, not by an exception.
 */
#include "assets/materialutils/VisibleIfFunctor.h"

#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

namespace Tev::MaterialUtils {

using Tev::RenderableBase::ParameterDesc;

namespace {

// Component `index` of the value read as an N-component vector; zeros when
// the value does not convert.
float vectorComponent(const QVariant& value, int count, std::uint32_t index)
{
    // Starts as four zeros, which is what remains when no branch converts the value. Shorter
    // vectors are padded, so index 3 of a three-component value reads 0; the check on the index
    // keeps the access inside the four components.
    QVector4D vector;
    if (count == 2 && value.canConvert<QVector2D>())
        vector = QVector4D(value.value<QVector2D>(), 0.0f, 0.0f);
    else if (count == 3 && value.canConvert<QVector3D>())
        vector = QVector4D(value.value<QVector3D>(), 0.0f);
    else if (count == 4 && value.canConvert<QVector4D>())
        vector = value.value<QVector4D>();
    return index < 4 ? vector[int(index)] : 0.0f;
}

int componentCount(ParameterDesc::Type type)
{
    switch (type) {
    case ParameterDesc::Float2:
    case ParameterDesc::Integer2:
        return 2;
    case ParameterDesc::Float3:
    case ParameterDesc::Integer3:
        return 3;
    case ParameterDesc::Float4:
    case ParameterDesc::Integer4:
        return 4;
    // Every other type counts as a single component, which makes operator() read it with toFloat.
    default:
        return 1;
    }
}

} // namespace

VisibleIfFunctor::VisibleIfFunctor(const Tev::RenderableBase::RenderableIODesc& description,
                                   const Tev::RenderableBase::ParameterValues& values)
    : m_description(description), m_values(values)
{
}

const ParameterDesc* VisibleIfFunctor::find(const QString& identifier) const
{
    for (const Tev::RenderableBase::InputDesc* input : m_description.inputs) {
        if (input && input->identifier.value() == identifier)
            return input;
    }
    for (const ParameterDesc* parameter : m_description.parameters) {
        if (parameter && parameter->identifier.value() == identifier)
            return parameter;
    }
    return nullptr;
}

bool VisibleIfFunctor::isValid(const char* identifier)
{
    return find(QString::fromUtf8(identifier)) != nullptr;
}

Nimbra::VisibleIf::Token VisibleIfFunctor::operator()(const char* identifier, std::uint32_t component, bool& error)
{
    error = false;
    // An unknown identifier returns this zero together with the error flag.
    Nimbra::VisibleIf::Token token = Nimbra::VisibleIf::Token::makeNumber(0.0f);
    token.code = Nimbra::VisibleIf::InputComponentBase + std::int32_t(component);
    const ParameterDesc* parameter = find(QString::fromUtf8(identifier));
    if (!parameter) {
        error = true;
        return token;
    }
    // Values are keyed by uid, whereas conditions name parameters by identifier, hence the lookup
    // of the description first.
    const QVariant value = m_values.value(parameter->uid.value(), parameter->defaultValue.value());
    const int count = componentCount(parameter->type.value());
    // The widget is tested before the component count, so a toggle button yields a boolean token
    // whatever its type.
    if (parameter->widget.value() == ParameterDesc::Widget_Togglebutton) {
        token.kind = Nimbra::VisibleIf::Token_Bool;
        token.value.bits = 0;
        token.value.boolean = value.toBool() ? 1 : 0;
    } else if (count > 1) {
        token.value.number = vectorComponent(value, count, component);
    } else {
        token.value.number = value.toFloat();
    }
    // Checked after the value is read, so the token is filled even on error: component 1 of a
    // scalar returns the scalar with the error set, and component 3 of a Float3 returns 0 with it.
    if (component >= std::uint32_t(count))
        error = true;
    return token;
}

bool isParameterVisible(const ParameterDesc& parameter, const Tev::RenderableBase::RenderableIODesc& description,
                        const Tev::RenderableBase::ParameterValues& values)
{
    const QString condition = parameter.visibleIf.value();
    if (condition.isEmpty())
        return true;
    VisibleIfFunctor functor(description, values);
    // A named local, because constData points into it and must stay valid while the program is
    // compiled and evaluated.
    const QByteArray text = condition.toUtf8();
    Nimbra::VisibleIf::Program program = Nimbra::VisibleIf::compile(text.constData(), functor);
    return Nimbra::VisibleIf::evaluate(program);
}

} // namespace Tev::MaterialUtils
