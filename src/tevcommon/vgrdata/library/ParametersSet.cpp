/*
 * Stores parameters in the order they are added and keeps two shortcuts into them, the name index
 * and the primary input. Both are plain pointers to objects owned through unique_ptr, so they
 * survive growth of the vector and die with the set.
 */
#include "vgrdata/library/ParametersSet.h"

#include "vgrdata/library/TypeEnum.h"

#include <utility>

namespace Tev::VGRData::Desc {

namespace {
QString setIdentifier(int32_t kind, const QString& identifier)
{
    switch (kind) {
    case ParametersSet::Common: return QStringLiteral("__common__");
    case ParametersSet::Main: return QStringLiteral("__main__");
    default: return identifier;
    }
}
} // namespace

ParametersSet::ParametersSet(int32_t kind, const QString& identifier, QString label, QString description,
                             int32_t flags, QString itemName)
    : m_identifier(setIdentifier(kind, identifier))
    , m_label(std::move(label))
    , m_description(std::move(description))
    , m_kind(kind)
    , m_flags(flags)
    , m_itemName(std::move(itemName))
{
}

ParametersSet& ParametersSet::add(std::unique_ptr<Parameter> parameter)
{
    // Taken before the move below empties `parameter`. It is dereferenced at once, so null must
    // not be passed.
    const Parameter* added = parameter.get();
    // A second parameter with the same identifier is still stored and listed by parameters(), but
    // find() keeps returning the first.
    if (!m_nameIndex.contains(added->identifier))
        m_nameIndex.insert(added->identifier, added);
    m_parameters.push_back(std::move(parameter));
    if ((added->type & Type::IMAGE) && (added->flags & Parameter::PrimaryInput))
        m_primaryInput = added;
    return *this;
}

ParametersSet& ParametersSet::add(Parameter parameter)
{
    return add(std::make_unique<Parameter>(std::move(parameter)));
}

const Parameter* ParametersSet::find(const QString& identifier) const
{
    return m_nameIndex.value(identifier, nullptr);
}

} // namespace Tev::VGRData::Desc
