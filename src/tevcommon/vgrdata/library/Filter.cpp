/*
 * Keeps a filter's parameter sets in the order they were added, and lookups walk them from the
 * front, so of two sets with the same identifier the earlier one is found.
 */
#include "vgrdata/library/Filter.h"

#include <utility>

namespace Tev::VGRData::Desc {

Filter::Filter(QString identifier, int32_t typeNumber, uint32_t outputTypes, uint32_t filterFlags, QString label,
               QString shortName, QString help)
    : m_identifier(std::move(identifier))
    , m_typeNumber(typeNumber)
    , m_outputTypes(outputTypes)
    , m_filterFlags(filterFlags)
    , m_label(std::move(label))
    , m_shortName(std::move(shortName))
    , m_help(std::move(help))
{
}

void Filter::addParametersSet(ParametersSetSPtr set)
{
    m_parametersSets.push_back(std::move(set));
}

ParametersSetSPtr Filter::findParametersSet(const QString& identifier) const
{
    for (const ParametersSetSPtr& set : m_parametersSets) {
        if (set && set->identifier() == identifier)
            return set;
    }
    // A null pointer means that no set matched; callers must test it.
    return {};
}

ParametersSetSPtr Filter::mainParametersSet() const
{
    return findParametersSet(QStringLiteral("__main__"));
}

bool Filter::hasPrimaryInput() const
{
    for (const ParametersSetSPtr& set : m_parametersSets) {
        // addParametersSet() accepts a null pointer, so entries are checked before use.
        if (set && set->primaryInput())
            return true;
    }
    return false;
}

} // namespace Tev::VGRData::Desc
