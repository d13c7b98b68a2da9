/*
 * Files URL attributes in a multimap and signals each change after the map has been updated, so a
 * listener that queries the dictionary sees the new state. The behaviours go through
 * RetrieveDependency, whose calls do nothing until a dictionary has been set.
 */
#include "vgrdatacontrol/behaviours/DependenciesDictionary.h"

#include "vgrdatacontrol/packages/PkgUrl.h"

namespace Tev::VGRDataControl {

DependenciesDictionary::RetrieveDependency::~RetrieveDependency() = default;

bool DependenciesDictionary::RetrieveDependency::addDependency(const AttributeBox& attribute)
{
    return dictionary && dictionary->addDependency(attribute);
}

void DependenciesDictionary::RetrieveDependency::removeDependency(const AttributeBox& attribute)
{
    if (dictionary)
        dictionary->removeDependency(attribute);
}

void DependenciesDictionary::RetrieveDependency::setDictionary(const QSharedPointer<DependenciesDictionary>& dictionary)
{
    this->dictionary = dictionary;
}

bool DependenciesDictionary::addDependency(const AttributeBox& attribute)
{
    Tev::Data::Attribute<std::string>* target = attribute.get();
    if (!target || !target->isAttachedToRoot())
        return false;
    // The key is the text at the time of filing. An entry does not follow later changes, so an
    // attribute with a new URL must be removed and added again.
    const QString url = QString::fromStdString(target->value());
    if (PkgUrl::dependencyUid(url) == 0)
        return false;
    const auto [first, last] = entries.equal_range(url);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second.get() == target)
            return true;
    }
    // The hint puts the entry at the end of its equal range, which is what keeps equal URLs in
    // insertion order.
    entries.emplace_hint(last, url, ObjectBox(target));
    dependencyAdded(url, ObjectBox(target));
    return true;
}

void DependenciesDictionary::removeDependency(const AttributeBox& attribute)
{
    Tev::Data::BaseObject* target = attribute.get();
    if (!target)
        return;
    // The search compares attributes and not keys, because the attribute's text may already differ
    // from the URL it was filed under.
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        if (entry->second.get() != target)
            continue;
        // Copied first, since erasing the entry destroys the key that the announcement still
        // needs.
        const QString url = entry->first;
        entries.erase(entry);
        dependencyRemoved(url, ObjectBox(target));
        return;
    }
}

QList<DependenciesDictionary::ObjectBox> DependenciesDictionary::dependencyObjects(const QString& url) const
{
    QList<ObjectBox> result;
    const auto [first, last] = entries.equal_range(url);
    for (auto entry = first; entry != last; ++entry)
        result.append(entry->second);
    return result;
}

QList<QPair<QString, DependenciesDictionary::ObjectBox>>
DependenciesDictionary::dependenciesInside(const ObjectBox& root) const
{
    QList<QPair<QString, ObjectBox>> result;
    const Tev::Data::BaseObject* top = root.get();
    if (!top)
        return result;
    for (const auto& [url, object] : entries) {
        if (!object)
            continue;
        // Climbing from each attribute avoids walking the whole subtree below the root; starting
        // at the parent keeps the root itself out of the result.
        for (const Tev::Data::BaseObject* level = object->parent(); level; level = level->parent()) {
            if (level == top) {
                result.append(qMakePair(url, object));
                break;
            }
        }
    }
    return result;
}

} // namespace Tev::VGRDataControl
