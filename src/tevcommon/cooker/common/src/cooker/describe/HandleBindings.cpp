#include "cooker/describe/HandleBindings.h"

#include "cooker/BackEnd.h"
#include "cooker/describe/ExternalFile.h"
#include "cooker/HandleImpl.h"
#include "cooker/resolve/cookerdetailhandlebackendimpl.h"
#include "image/core/DebugListener.h"
#include "vgrdata/library/Parameter.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include "data/tree/Vec.h"

#include <QString>

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

namespace Tev::Cooker::Detail {

namespace Bindings {

const char kSourceFile[] = "cookerdetailhandlebindings";

namespace {

template <class Array>
std::string joined(const Array& components)
{
    std::ostringstream text;
    const char* separator = "";
    for (const auto& component : components) {
        text << separator << component;
        separator = ",";
    }
    return text.str();
}

} // namespace

std::string escapedText(Text text)
{
    if (text == nullptr || *text == '\0')
        return std::string();
    return QString::fromUtf8(text).toHtmlEscaped().toUtf8().toStdString();
}

std::string escapedText(const std::string& text)
{
    return escapedText(text.c_str());
}

std::string strippedText(Text text)
{
    std::string result = text != nullptr ? text : "";
    result.erase(std::remove(result.begin(), result.end(), '\n'), result.end());
    return result;
}

void writeOptionalAttribute(std::ostream& stream, const char* name, Text text)
{
    if (text == nullptr || *text == '\0')
        return;
    const std::string escaped = escapedText(text);
    if (!escaped.empty())
        stream << ' ' << name << "=\"" << escaped << '"';
}

void writeIndent(std::ostream& stream, int tabs)
{
    for (int i = 0; i < tabs; ++i)
        stream << '\t';
}

std::string valueText(uint32_t valueType, const ParamValue& value)
{
    std::ostringstream text;
    // The caller's stream formatting is the default one; so is this.
    switch (valueType) {
    case TypeBoolean: text << (std::get<int32_t>(value) != 0 ? "1" : "0"); break;
    case TypeInteger1: text << static_cast<uint32_t>(std::get<int32_t>(value)); break;
    case TypeInteger2: text << joined(std::get<std::array<int32_t, 2>>(value)); break;
    case TypeInteger3: text << joined(std::get<std::array<int32_t, 3>>(value)); break;
    case TypeInteger4: text << joined(std::get<std::array<int32_t, 4>>(value)); break;
    case TypeFloat1: text << std::get<float>(value); break;
    case TypeFloat2: text << joined(std::get<std::array<float, 2>>(value)); break;
    case TypeFloat3: text << joined(std::get<std::array<float, 3>>(value)); break;
    case TypeFloat4: text << joined(std::get<std::array<float, 4>>(value)); break;
    case TypeString: text << escapedText(std::get<std::string>(value)); break;
    default: Tev::debugError("Cooker/Bindings: Unhandled type", kSourceFile, __LINE__); break;
    }
    return text.str();
}

void writeChannels(std::ostream& stream, const std::vector<UsageEntry>& usages)
{
    writeIndent(stream, 6);
    if (usages.empty()) {
        stream << "<channels/>\n";
        return;
    }
    stream << "<channels>\n";
    for (const UsageEntry& usage : usages) {
        writeIndent(stream, 7);
        stream << "<channel";
        const std::string components = escapedText(usage.components);
        // Four channels are what a reader assumes when none are named.
        if (!components.empty() && std::strcmp(usage.components, "RGBA") != 0)
            stream << " components=\"" << components << '"';
        stream << " names=\"" << escapedText(usage.name) << "\" colorspace=\"" << escapedText(usage.colorSpace)
               << "\"/>\n";
    }
    writeIndent(stream, 6);
    stream << "</channels>\n";
}

} // namespace Bindings

namespace {

using namespace Bindings;

constexpr uint32_t kCookerBuild = 518219559;
constexpr size_t kMaxOutputs = 65536;

struct OutputRecord {
    uint32_t uid = 0;
    GraphOutputPtr output;
    bool dynamicSize = false;
    std::array<int32_t, 2> logSize{0, 0};
};

struct Group {
    GraphStruct* graph = nullptr;
    std::vector<OutputRecord> outputs;
    std::vector<ParamInputPtr> inputs;
};

// The logarithmic size an output node renders at, and whether a function
// computes it. Once the back end has worked out what the node inherits, that
// is the size: its own parameter may only be relative to its input or graph,
// and a computed size carries its cook-time estimate. Before that, a node
// that does not set it gets its description's default, kept on the node so
// later readers agree.
std::array<int32_t, 2> outputSizeParameter(CompNodeStruct& node, bool& dynamic)
{
    static const char kName[] = "outputsize";
    dynamic = false;
    if (node.inheritedValues) {
        const auto inherited = node.inheritedValues->find(kName);
        if (inherited != node.inheritedValues->end()) {
            if (const auto* size = std::get_if<std::array<int32_t, 2>>(&inherited->second.value)) {
                dynamic = inherited->second.program.has_value();
                return *size;
            }
        }
    }
    ParamPtr* found = node.parameters.find(kName);
    if (found == nullptr || !*found) {
        ParamPtr created(new ParamStruct);
        created->owner = &node;
        created->desc = node.findParameterDesc(kName);
        created->kind = TypeInteger2;
        std::array<int32_t, 2> size{0, 0};
        if (created->desc != nullptr && created->desc->defaultValue.has_value()) {
            if (const auto* vec = std::any_cast<Tev::Data::Vec<int, 2>>(&created->desc->defaultValue))
                size = {(*vec)[0], (*vec)[1]};
        }
        created->value = size;
        found = node.parameters.insert(kName, created).first;
        *found = created;
    }
    const ParamStruct& parameter = **found;
    dynamic = parameter.kind == KindFunctionGraph;
    if (node.values) {
        const auto evaluated = node.values->find(kName);
        if (evaluated != node.values->end()) {
            if (const auto* size = std::get_if<std::array<int32_t, 2>>(&evaluated->second))
                return *size;
        }
    }
    if (const auto* size = std::get_if<std::array<int32_t, 2>>(&parameter.value))
        return *size;
    return {0, 0};
}

QString withoutDependency(const QString& url)
{
    QString result;
    return Tev::VGRDataControl::PkgUrl::removeQueryItem(url, QStringLiteral("dependency"), result) ? result : url;
}

std::string pkgUrlText(QString url)
{
    url.replace(QLatin1String(":///"), QLatin1String("://"));
    return escapedText(url.toUtf8().toStdString());
}

// 2 to the power of a logarithmic size; sizes below 1 (a relative size may
// halve) are printed as the fractions they are.
std::string powerOfTwo(int32_t exponent)
{
    std::ostringstream text;
    if (exponent >= 0 && exponent < 64)
        text << (uint64_t(1) << exponent);
    else
        text << std::ldexp(1.0, exponent);
    return text.str();
}

std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

void writeGraphTag(std::ostream& stream, const QString& key, GraphStruct& graph, ExternalFiles& files)
{
    const QString url = withoutDependency(key);
    writeIndent(stream, 2);
    stream << "<graph pkgurl=\"" << pkgUrlText(url) << "\" label=\"";
    if (graph.label != nullptr && *graph.label != '\0')
        stream << escapedText(graph.label);
    else
        stream << escapedText(utf8(url.section(QLatin1Char('/'), -1)));
    stream << '"';
    writeOptionalAttribute(stream, "primaryinput", graph.primaryInput);
    writeOptionalAttribute(stream, "keywords", graph.keywords);
    writeOptionalAttribute(stream, "description", graph.description);
    writeOptionalAttribute(stream, "category", graph.category);
    writeOptionalAttribute(stream, "author", graph.author);
    writeOptionalAttribute(stream, "authorurl", graph.authorUrl);
    writeOptionalAttribute(stream, "usertag", strippedText(graph.userTags).c_str());
    if (graph.hideInLibrary != 0)
        stream << " hideInLibrary=\"on\"";
    const auto& size = graph.physicalSize;
    if (size[0] != 0.0f || size[1] != 0.0f || size[2] != 0.0f) {
        char text[3 * 64];
        std::snprintf(text, sizeof text, "%f,%f,%f", double(size[0]), double(size[1]), double(size[2]));
        stream << " physicalSize=\"" << text << '"';
    }
    const std::string iconName = escapedText(graph.iconFileName);
    if (!graph.iconData.empty() && !graph.iconFileName.empty() && !iconName.empty()) {
        stream << " icon=\"" << iconName << '"';
        std::string path = graph.iconFileName;
        files.push_back(makeExternalFile(std::move(path), std::move(graph.iconData)));
        graph.iconData.clear();
    }
    stream << ">\n";
}

void writePresets(std::ostream& stream, const GraphStruct& graph)
{
    writeIndent(stream, 3);
    stream << "<vgrpresets count=\"" << graph.presets.size() << "\">\n";
    for (const PresetSPtr& preset : graph.presets) {
        writeIndent(stream, 4);
        stream << "<vgrpreset label=\"" << escapedText(preset->label) << '"';
        const std::string userTags = escapedText(preset->userTags);
        if (!userTags.empty())
            stream << " usertags=\"" << userTags << '"';
        stream << ">\n";
        for (const auto& input : preset->inputs) {
            writeIndent(stream, 5);
            stream << "<presetinput identifier=\"" << escapedText(input->identifier) << "\" type=\""
                   << static_cast<int32_t>(input->ioType) << "\" uid=\"" << input->uid << "\" value=\""
                   << valueText(input->kind, input->value) << "\"/>\n";
        }
        writeIndent(stream, 4);
        stream << "</vgrpreset>\n";
    }
    writeIndent(stream, 3);
    stream << "</vgrpresets>\n";
}

void writeGuiGroups(std::ostream& stream, const std::vector<ParamInputPtr>& inputs)
{
    std::vector<std::string> names;
    for (const ParamInputPtr& input : inputs) {
        if (input->group == nullptr || *input->group == '\0')
            continue;
        if (std::find(names.begin(), names.end(), input->group) == names.end())
            names.emplace_back(input->group);
    }
    writeIndent(stream, 3);
    if (names.empty()) {
        stream << "<guigroups/>\n";
        return;
    }
    stream << "<guigroups>\n";
    for (const std::string& name : names) {
        const std::string escaped = escapedText(name);
        writeIndent(stream, 4);
        stream << "<guigroup identifier=\"" << escaped << "\" label=\"" << escaped << "\"/>\n";
    }
    writeIndent(stream, 3);
    stream << "</guigroups>\n";
}

const char* outputTypeGui(uint32_t valueType)
{
    if ((valueType & 0xF00) != 0)
        return "float";
    if ((valueType & 0xF0) != 0)
        return "integer";
    if (valueType == TypeBoolean)
        return "boolean";
    return "image";
}

void writeOutput(std::ostream& stream, const OutputRecord& record, bool ioOnly)
{
    const GraphOutputStruct& output = *record.output;
    writeIndent(stream, 4);
    stream << "<output uid=\"" << record.uid << '"';
    if (ioOnly)
        stream << " pkgurl=\"" << pkgUrlText(output.owner != nullptr ? output.owner->url : QString()) << '"';
    stream << " identifier=\"" << escapedText(output.identifier) << "\"\n";
    const std::string userTag = strippedText(output.userTag);
    if (!userTag.empty()) {
        writeIndent(stream, 5);
        stream << "usertag=\"" << escapedText(userTag) << "\"\n";
    }
    writeIndent(stream, 5);
    stream << "type=\"" << output.ioType << '"';
    if (output.ioType == 5) {
        stream << " format=\"" << output.format << "\" width=\"" << powerOfTwo(record.logSize[0]) << "\" height=\""
               << powerOfTwo(record.logSize[1]) << "\" mipmaps=\"" << output.mipmaps << '"';
        if (record.dynamicSize)
            stream << " dynamicsize=\"yes\"";
    }
    if (ioOnly) {
        stream << "/>\n";
        return;
    }
    stream << ">\n";
    writeIndent(stream, 5);
    stream << "<outputgui label=\""
           << escapedText(output.label != nullptr && *output.label != '\0' ? output.label : output.identifier) << '"';
    writeOptionalAttribute(stream, "group", output.group);
    writeOptionalAttribute(stream, "visibleif", output.visibleIf);
    stream << " typegui=\"" << outputTypeGui(output.valueType) << "\">\n";
    writeChannels(stream, output.usages);
    writeIndent(stream, 5);
    stream << "</outputgui>\n";
    writeIndent(stream, 4);
    stream << "</output>\n";
}

} // namespace

ExternalFiles& HandleImpl::writeIODescription(ExternalFiles& files, std::ostream& stream, bool ioOnly,
                                              uint32_t assemblyUid)
{
    stream << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           << "<!DOCTYPE vgrdescription SYSTEM \"vgrdescription.dtd\">\n"
           << "<vgrdescription formatversion=\"2.1\" asmuid=\"" << assemblyUid << "\" cookerbuild=\"" << kCookerBuild
           << "\" content=\"" << (ioOnly ? "ioonly" : "full") << "\">\n";

    // Ordered by UTF-16 code units, as QString compares.
    std::map<QString, Group> groups;
    std::vector<ParamInputPtr> globalInputs;
    auto groupFor = [&groups](const QString& key, GraphStruct* graph) -> Group& {
        Group& group = groups[key];
        if (group.graph == nullptr)
            group.graph = graph;
        return group;
    };

    if (m_rootGraph) {
        GraphStruct& root = *m_rootGraph;
        size_t count = 0;
        for (const GraphOutputEntry& entry : root.outputNodes) {
            if (++count > kMaxOutputs) {
                Tev::debugError("Cooker/Bindings: Maximum output count reach\n", kSourceFile, __LINE__);
                break;
            }
            if (!entry.output) {
                Tev::debugError("Cooker/Bindings: Cannot find output desc\n", kSourceFile, __LINE__);
                continue;
            }
            GraphStruct* owner = entry.output->owner;
            const QString key = ioOnly || owner == nullptr ? QString() : owner->url;
            OutputRecord record;
            record.uid = static_cast<uint32_t>(entry.slot);
            record.output = entry.output;
            if (entry.node)
                record.logSize = outputSizeParameter(*entry.node, record.dynamicSize);
            groupFor(key, owner).outputs.push_back(record);
            if (entry.node)
                entry.node->affectedOutputs.insert(record.uid);
        }

        const AlteredOutputs altered = computeAlteredOutputs(root);

        for (const auto& entry : root.inputs) {
            const ParamInputPtr& input = entry.second;
            GraphStruct* owner = input->owner;
            const QString key = ioOnly || owner == nullptr ? QString() : owner->url;
            if (key == QLatin1String("static"))
                globalInputs.push_back(input);
            else
                groupFor(key, owner).inputs.push_back(input);
        }

        if (!globalInputs.empty()) {
            writeIndent(stream, 1);
            stream << "<global>\n";
            writeIndent(stream, 3);
            stream << "<inputs count=\"" << globalInputs.size() << "\">\n";
            for (const ParamInputPtr& input : globalInputs)
                writeInput(stream, *input, true, altered);
            writeIndent(stream, 3);
            stream << "</inputs>\n";
            writeIndent(stream, 1);
            stream << "</global>\n";
        }

        if (!ioOnly) {
            writeIndent(stream, 1);
            stream << "<graphs count=\"" << groups.size() << "\">\n";
        }
        for (auto& [key, group] : groups) {
            if (!ioOnly && group.graph != nullptr) {
                writeGraphTag(stream, key, *group.graph, files);
                writePresets(stream, *group.graph);
                writeGuiGroups(stream, group.inputs);
            }
            writeIndent(stream, 3);
            stream << "<outputs count=\"" << group.outputs.size() << "\">\n";
            std::stable_sort(group.outputs.begin(), group.outputs.end(),
                             [](const OutputRecord& a, const OutputRecord& b) {
                                 return a.output->index < b.output->index;
                             });
            for (const OutputRecord& record : group.outputs)
                writeOutput(stream, record, ioOnly);
            writeIndent(stream, 3);
            stream << "</outputs>\n";

            writeIndent(stream, 3);
            stream << "<inputs count=\"" << group.inputs.size() << "\">\n";
            std::stable_sort(group.inputs.begin(), group.inputs.end(),
                             [](const ParamInputPtr& a, const ParamInputPtr& b) { return a->index < b->index; });
            for (const ParamInputPtr& input : group.inputs)
                writeInput(stream, *input, ioOnly, altered);
            writeIndent(stream, 3);
            stream << "</inputs>\n";
            if (!ioOnly) {
                writeIndent(stream, 2);
                stream << "</graph>\n";
            }
        }
        if (!ioOnly) {
            writeIndent(stream, 1);
            stream << "</graphs>\n";
        }
    } else if (!ioOnly) {
        writeIndent(stream, 1);
        stream << "<graphs count=\"0\">\n";
        writeIndent(stream, 1);
        stream << "</graphs>\n";
    }
    stream << "</vgrdescription>\n";

    if (m_backEnd != nullptr)
        m_backEnd->addMetadataFiles(*this, files);
    return files;
}

} // namespace Tev::Cooker::Detail

namespace Tev::Cooker::Detail {

void BackEnd::addMetadataFiles(HandleImpl&, ExternalFiles&) {}

} // namespace Tev::Cooker::Detail
