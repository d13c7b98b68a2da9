#include "DescriptionDump.h"

#include "vgrdata/library/ColorSpaces.h"
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/Functions.h"
#include "vgrdata/library/OutputComponents.h"
#include "vgrdata/library/OutputUsage.h"
#include "vgrdata/library/StaticVariables.h"
#include "vgrdata/library/TypeEnum.h"

#include "data/tree/Vec.h"

#include <charconv>
#include <stdexcept>

namespace Tev::VGRData::Test {

using nlohmann::json;
using namespace Tev::VGRData::Desc;

namespace {

std::string text(const QString& value)
{
    return value.toStdString();
}

// The shortest decimal text that reads back as the same float, as a JSON
// number: 0.33f is written 0.33, not its double expansion.
double shortestFloat(float value)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double result = 0.0;
    std::from_chars(buffer, written.ptr, result);
    return result;
}

template <typename T, std::size_t N>
json vecValues(const Tev::Data::Vec<T, N>& vector)
{
    json values = json::array();
    for (std::size_t i = 0; i < N; ++i) {
        if constexpr (std::is_same_v<T, float>)
            values.push_back(shortestFloat(vector[i]));
        else
            values.push_back(vector[i]);
    }
    return values;
}

template <typename T, std::size_t N>
bool tryVec(const std::any& value, const char* typeName, json& out)
{
    if (const auto* vector = std::any_cast<Tev::Data::Vec<T, N>>(&value)) {
        out = json{{"type", typeName}, {"values", vecValues(*vector)}};
        return true;
    }
    return false;
}

// The default with the type it is stored as, so that a value of the right
// number but the wrong holder type shows up as a difference.
json defaultValue(const std::any& value)
{
    if (!value.has_value())
        return nullptr;
    if (const auto* flag = std::any_cast<bool>(&value))
        return json{{"type", "bool"}, {"value", *flag}};
    if (const auto* number = std::any_cast<uint32_t>(&value))
        return json{{"type", "uint32"}, {"value", *number}};
    if (const auto* string = std::any_cast<QString>(&value))
        return json{{"type", "string"}, {"value", text(*string)}};
    json out;
    if (tryVec<int, 1>(value, "vec_int", out) || tryVec<int, 2>(value, "vec_int", out)
        || tryVec<int, 3>(value, "vec_int", out) || tryVec<int, 4>(value, "vec_int", out)
        || tryVec<float, 1>(value, "vec_float", out) || tryVec<float, 2>(value, "vec_float", out)
        || tryVec<float, 3>(value, "vec_float", out) || tryVec<float, 4>(value, "vec_float", out))
        return out;
    throw std::runtime_error("default value of an unexpected type");
}

json attributes(const Attributes& map)
{
    json out = json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out[text(it.key())] = text(it.value());
    return out;
}

json items(const Items& list)
{
    json out = json::array();
    for (const Item& item : list) {
        out.push_back({{"identifier", text(item.identifier)},
                       {"value", item.value},
                       {"flags", item.flags},
                       {"label", text(item.label)},
                       {"description", text(item.description)}});
    }
    return out;
}

json parameter(const Parameter& entry)
{
    return {{"identifier", text(entry.identifier)},
            {"type", entry.type},
            {"isInput", entry.isInput},
            {"flags", entry.flags},
            {"default", defaultValue(entry.defaultValue)},
            {"enumeration", items(entry.enumeration)},
            {"label", text(entry.label)},
            {"description", text(entry.description)},
            {"attributes", attributes(entry.attributes)}};
}

json parametersSet(const ParametersSet& set)
{
    json parameters = json::array();
    for (const auto& entry : set.parameters())
        parameters.push_back(parameter(*entry));
    return {{"identifier", text(set.identifier())},
            {"label", text(set.label())},
            {"description", text(set.description())},
            {"kind", set.kind()},
            {"flags", set.flags()},
            {"itemName", text(set.itemName())},
            {"primaryInput", set.primaryInput() ? json(text(set.primaryInput()->identifier)) : json(nullptr)},
            {"parameters", parameters}};
}

json filter(const Filter& description)
{
    json sets = json::array();
    for (const ParametersSetSPtr& set : description.parametersSets())
        sets.push_back(parametersSet(*set));
    json outputs = json::array();
    for (const Tev::VGRData::Desc::OutputEntry& output : description.outputs())
        outputs.push_back({{"identifier", output.identifier},
                           {"uid", output.uid},
                           {"type", output.type},
                           {"label", output.label},
                           {"description", output.description}});
    return {{"identifier", text(description.identifier())},
            {"typeNumber", description.typeNumber()},
            {"outputTypes", description.outputTypes()},
            {"filterFlags", description.filterFlags()},
            {"label", text(description.label())},
            {"shortName", text(description.shortName())},
            {"help", text(description.help())},
            {"outputs", outputs},
            {"attributes", attributes(description.attributes())},
            {"hasPrimaryInput", description.hasPrimaryInput()},
            {"parameterSets", sets}};
}

json function(const Function& kind)
{
    return {{"identifier", text(kind.identifier)},
            {"type", kind.type},
            {"outputType", kind.outputType},
            {"flags", kind.flags},
            {"inputs", items(kind.inputs)},
            {"dataType", kind.dataType},
            {"templateTypes", kind.templateTypes},
            {"label", text(kind.label)},
            {"help", text(kind.help)},
            {"attributes", attributes(kind.attributes)}};
}

} // namespace

json dumpDescriptions(const Filters& filters, const Functions& functions)
{
    json dump;

    json types = json::array();
    for (uint32_t code : {1u, 2u, 4u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u, 16384u, 3u, 32768u, 65536u,
                          131072u})
        types.push_back({{"code", code}, {"name", text(typeName(code))}, {"label", text(typeLabel(code))}});
    dump["typeCodes"] = types;

    json spaces = json::array();
    for (const QString& space : predefinedColorSpaces())
        spaces.push_back(text(space));
    dump["colorSpaces"] = {{"predefined", spaces}, {"default", text(defaultColorSpace())}};

    json components = json::array();
    for (const QString& name : OutputComponents::instance()->entries())
        components.push_back(text(name));
    dump["outputComponents"] = components;

    json usages = json::array();
    const QStringList& usageNames = OutputUsage::instance()->entries();
    for (int position = 0; position < usageNames.size(); ++position) {
        const int componentsPosition = defaultComponentsForUsageIndex(position);
        usages.push_back(
            {{"position", position},
             {"name", text(usageNames.at(position))},
             {"colorSpaceLinear", text(defaultColorSpaceForUsage(usageNames.at(position), true))},
             {"colorSpace", text(defaultColorSpaceForUsage(usageNames.at(position), false))},
             {"colorSpaceCodeLinear", colorSpaceCodeForUsageIndex(position, true)},
             {"colorSpaceCode", colorSpaceCodeForUsageIndex(position, false)},
             {"components", text(OutputComponents::instance()->entries().at(componentsPosition))}});
    }
    dump["outputUsages"] = usages;

    json variables = json::array();
    for (const StaticVariables::Entry& entry : StaticVariables::instance()->entries()) {
        variables.push_back({{"name", text(entry.name)},
                             {"type", entry.type},
                             {"contextMask", entry.contextMask},
                             {"engineNumber", entry.engineNumber}});
    }
    dump["staticVariables"] = variables;

    dump["parameterSets"] = {{"common", parametersSet(*commonParametersSet())},
                             {"input", parametersSet(*inputParametersSet())}};

    json filterList = json::array();
    for (const FilterSPtr& description : filters.inRegistrationOrder())
        filterList.push_back(filter(*description));
    json colours = json::array();
    for (int32_t typeNumber = -1; typeNumber <= 27; ++typeNumber) {
        Filters::Rgba colour;
        Filters::typeColor(typeNumber, colour);
        colours.push_back(
            {{"typeNumber", typeNumber}, {"rgba", {colour.red, colour.green, colour.blue, colour.alpha}}});
    }
    dump["filters"] = filterList;
    dump["typeColors"] = colours;

    json kinds = json::array();
    for (const FunctionSPtr& kind : functions)
        kinds.push_back(function(*kind));
    dump["functions"] = kinds;
    return dump;
}

} // namespace Tev::VGRData::Test
