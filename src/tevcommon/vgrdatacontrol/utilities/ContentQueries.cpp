#include "vgrdatacontrol/utilities/ContentQueries.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/packages/PackageListener.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Tev::Data::BaseObject;
using StringAttribute = Tev::Data::Attribute<std::string>;

PackageListener* PackageListener::getOrCreate(Content::Package& package)
{
    for (const BaseObject::ListenerEntry& entry : package.listenerEntries()) {
        if (auto* existing = dynamic_cast<PackageListener*>(entry.listener.get()))
            return existing;
    }
    auto* listener = new PackageListener(&package); // owned by the package from here on
    package.addListener(listener);
    return listener;
}

namespace {

bool skippedPackage(BaseObject& object)
{
    auto* package = dynamic_cast<Content::Package*>(&object);
    return package && !PackageListener::getOrCreate(*package)->isSearchable();
}

bool entered(BaseObject& object, const ElementNameFilter& filter)
{
    const QString& name = object.meta().name;
    if (!filter.included.isEmpty() && !filter.included.contains(name))
        return false;
    if (!filter.excluded.isEmpty() && filter.excluded.contains(name))
        return false;
    return !(filter.honourPackages && skippedPackage(object));
}

bool textMatches(const QString& value, const QString& text, bool containsMode)
{
    return containsMode ? value.contains(text) : value == text;
}

// Pre-order; true stops the walk.
bool walkPreOrder(BaseObject& object, const std::function<bool(BaseObject&)>& visit)
{
    if (visit(object))
        return true;
    bool stopped = false;
    object.forEachChild([&](BaseObject* child) {
        stopped = walkPreOrder(*child, visit);
        return stopped;
    });
    return stopped;
}

// Post-order; false stops the walk.
bool walkPostOrder(BaseObject& object, const std::function<bool(BaseObject&)>& visit)
{
    bool going = true;
    object.forEachChild([&](BaseObject* child) {
        going = walkPostOrder(*child, visit);
        return !going;
    });
    return going && visit(object);
}

bool findIn(BaseObject& object, const ObjectPredicate& predicate, const QStringList& wantedNames,
            const ElementNameFilter& filter)
{
    if (!entered(object, filter))
        return false;
    if (wantedNames.contains(object.meta().name) && predicate(object))
        return true;
    bool found = false;
    object.forEachChild([&](BaseObject* child) {
        found = findIn(*child, predicate, wantedNames, filter);
        return found;
    });
    return found;
}

void replaceIn(BaseObject& object, Tev::Data::ModificationContext& context, const TextReplacements& replacements,
               bool containsMode)
{
    if (skippedPackage(object))
        return;
    if (auto* attribute = dynamic_cast<StringAttribute*>(&object)) {
        if (!attribute->value().empty()) {
            QString text = QString::fromStdString(attribute->value());
            for (const auto& [find, replacement] : replacements) {
                // An empty find text would match between every character.
                if (find.isEmpty() || !textMatches(text, find, containsMode))
                    continue;
                text.replace(find, replacement, Qt::CaseSensitive);
                attribute->setValue(context, text.toStdString());
            }
        }
    }
    object.forEachChild([&](BaseObject* child) {
        replaceIn(*child, context, replacements, containsMode);
        return false;
    });
}

template <class Constant>
auto constantOr(const Content::ParamInput& input, const typename Constant::ValueType& neutral)
{
    if (const auto* constant = dynamic_cast<const Constant*>(input.defaultValue.held()))
        return constant->value();
    return neutral;
}

template <class T, std::size_t N>
Tev::Data::Vec<T, N> filled(T value)
{
    Tev::Data::Vec<T, N> vector;
    for (std::size_t i = 0; i < N; ++i)
        vector[i] = value;
    return vector;
}

} // namespace

bool containsText(const QString& text, BaseObject& object, bool containsMode)
{
    return walkPreOrder(object, [&](BaseObject& level) {
        const auto* attribute = dynamic_cast<const StringAttribute*>(&level);
        return attribute && !attribute->value().empty() &&
               textMatches(QString::fromStdString(attribute->value()), text, containsMode);
    });
}

bool findObject(const ObjectPredicate& predicate, const QStringList& wantedNames, BaseObject& root,
                const ElementNameFilter& filter)
{
    return findIn(root, predicate, wantedNames, filter);
}

void replaceTexts(Tev::Data::ModificationContext& context, const TextReplacements& replacements, BaseObject& root,
                  bool containsMode)
{
    if (replacements.isEmpty())
        return;
    replaceIn(root, context, replacements, containsMode);
}

bool collectDependencyUrls(const Tev::Data::SecuredPtr<BaseObject>& root, QList<StringAttributeBox>& urls)
{
    BaseObject* object = root.get();
    if (!object)
        return true;
    walkPostOrder(*object, [&urls](BaseObject& level) {
        auto* attribute = dynamic_cast<StringAttribute*>(&level);
        if (attribute && attribute->hasContent() &&
            PkgUrl::dependencyUid(QString::fromStdString(attribute->value())) != 0)
            urls.append(StringAttributeBox(attribute));
        return true;
    });
    return true;
}

unsigned int primaryInputUid(const Content::Graph& graph)
{
    const Content::GraphInputsList& inputs = graph.paraminputs;
    const auto isImage = [](const Content::ParamInput& input) {
        return (input.type.value() & (ValueType::Color | ValueType::Grayscale)) != 0;
    };
    const unsigned int declared = graph.primaryInput.value();
    if (declared != 0) {
        for (std::size_t index = 0; index < inputs.count(); ++index) {
            const Content::ParamInput& input = *inputs.elementAt(index);
            if (input.uid.value() != declared)
                continue;
            if (isImage(input))
                return declared;
            break;
        }
    }
    for (std::size_t index = 0; index < inputs.count(); ++index) {
        if (isImage(*inputs.elementAt(index)))
            return inputs.elementAt(index)->uid.value();
    }
    return 0;
}

boost::any inputDefaultValue(const Content::ParamInput& input)
{
    const unsigned int type = input.type.value();
    if (type & (ValueType::Color | ValueType::Grayscale | ValueType::String | ValueType::Text))
        return constantOr<Content::ConstantValueString>(input, std::string());
    if (type & ValueType::Float1)
        return constantOr<Content::ConstantValueFloat1>(input, filled<float, 1>(1.f));
    if (type & ValueType::Float2)
        return constantOr<Content::ConstantValueFloat2>(input, filled<float, 2>(1.f));
    if (type & ValueType::Float3)
        return constantOr<Content::ConstantValueFloat3>(input, filled<float, 3>(1.f));
    if (type & ValueType::Float4)
        return constantOr<Content::ConstantValueFloat4>(input, filled<float, 4>(1.f));
    if (type & ValueType::Integer1) {
        // Older documents hold a single integer as an unsigned constant.
        if (const auto* number = dynamic_cast<const Content::ConstantValueInt32*>(input.defaultValue.held()))
            return filled<int, 1>(static_cast<int>(number->value()));
        return constantOr<Content::ConstantValueInt1>(input, filled<int, 1>(1));
    }
    if (type & ValueType::Integer2)
        return constantOr<Content::ConstantValueInt2>(input, filled<int, 2>(1));
    if (type & ValueType::Integer3)
        return constantOr<Content::ConstantValueInt3>(input, filled<int, 3>(1));
    if (type & ValueType::Integer4)
        return constantOr<Content::ConstantValueInt4>(input, filled<int, 4>(1));
    if (type & ValueType::Boolean)
        return constantOr<Content::ConstantValueBool>(input, false);
    return boost::any();
}

} // namespace Tev::VGRDataControl
