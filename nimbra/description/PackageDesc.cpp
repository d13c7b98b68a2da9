/*
 * Turns a cooked package, or an assembly with its XML text, into graph descriptions. The linker
 * unpacks a package by calling back with the description, the assembly and the resources, which
 * gather in a state local to the constructor. The text is then screened, built into a TinyXML tree
 * and read graph by graph: outputs, inputs, then presets, since each step looks up uids of the one
 * before. A refusal leaves a reason in descriptionError and no graphs. The options are applied
 * last, to image outputs, and the text is kept so that another package can be read from it with
 * other options.
 */
#include "nimbra/description/PackageDesc.h"

#include "nimbra/description/DescriptionReader.h"
#include "nimbra/linking/LinkerApi.h"
#include "nimbra/description/TextToValue.h"
#include "data/xml/XmlDocumentCheck.h"

#include <QByteArray>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace Nimbra {

namespace Details {

namespace {

// Not owned. The table has to outlive every session, because LinkerSession keeps a reference to
// it.
const LinkerApi* g_linkerApi = nullptr;

} // namespace

void setLinkerApi(const LinkerApi* api)
{
    g_linkerApi = api;
}

const LinkerApi* linkerApi()
{
    return g_linkerApi;
}

} // namespace Details

namespace {

// Counts in the description only size reservations; one past this is taken as
// a damaged description rather than a request for gigabytes.
constexpr int kMaxDescribedCount = 1 << 16;

// One class of interchangeable format codes, padded with -1. ownCode is the code handed out when
// the class stands in for another, and it need not be the first: row 5 holds 5 and 9 and gives 9.
// The list `instead` ranks the other ten rows, best first.
struct FormatClass {
    std::int32_t codes[3];
    std::int32_t ownCode;
    int instead[10];
};

// A row's position is also its bit in allowedFormats and its number in the `instead` lists, so
// moving or inserting a row means renumbering all of them.
const FormatClass kFormatClasses[11] = {
    {{0, 4, 8}, 0, {6, 5, 4, 2, 7, 9, 1, 3, 8, 10}},
    {{12, -1, -1}, 12, {0, 3, 8, 10, 4, 6, 5, 2, 7, 9}},
    {{16, 20, 24}, 16, {9, 7, 0, 6, 5, 4, 3, 10, 8, 1}},
    {{28, -1, -1}, 28, {10, 8, 2, 9, 7, 1, 0, 4, 6, 5}},
    {{1, -1, -1}, 1, {6, 5, 0, 2, 7, 9, 1, 3, 8, 10}},
    {{5, 9, -1}, 9, {6, 4, 0, 2, 7, 9, 1, 3, 8, 10}},
    {{13, 17, -1}, 17, {5, 4, 0, 2, 7, 9, 1, 3, 8, 10}},
    {{80, 84, 88}, 80, {9, 2, 0, 6, 5, 4, 8, 10, 3, 1}},
    {{92, -1, -1}, 92, {10, 7, 9, 3, 2, 1, 0, 4, 6, 5}},
    {{64, 68, 72}, 64, {7, 2, 0, 6, 5, 4, 10, 8, 3, 1}},
    {{76, -1, -1}, 76, {9, 8, 7, 3, 2, 1, 0, 4, 6, 5}},
};

int formatClassOf(std::int32_t format)
{
    for (int index = 0; index < 11; ++index) {
        const auto& codes = kFormatClasses[index].codes;
        if (std::find(std::begin(codes), std::end(codes), format) != std::end(codes))
            return index;
    }
    return -1;
}

// A count attribute as a reservation size; false for a count no description
// can mean.
bool readCount(const TiXmlElement* element, int extra, std::size_t& count)
{
    int value = 0;
    // A missing or unreadable count leaves 0, which passes; the elements are read all the same.
    element->QueryIntAttribute("count", &value);
    if (value < 0 || value > kMaxDescribedCount)
        return false;
    // The extra room is added after the range check, so the result can exceed the limit by that
    // much: 65536 with 2 extra gives 65538.
    count = std::size_t(value) + std::size_t(extra);
    return true;
}

// "%f,%f,%f" without the process locale: components that do not parse stay 0.
Math::Vector3<float> readPhysicalSize(const char* text)
{
    Math::Vector3<float> size;
    std::istringstream stream(text);
    // The classic locale fixes the point as decimal sign; under a locale with a decimal comma,
    // "1,5" could be taken as one number.
    stream.imbue(std::locale::classic());
    float* const components[] = {&size.x, &size.y, &size.z};
    for (std::size_t index = 0; index < 3; ++index) {
        // Reading stops at the first thing that is not a comma, so "1.5,2" gives (1.5, 2, 0) and
        // "10;20" gives (10, 0, 0).
        if (index > 0 && stream.get() != ',')
            break;
        // Read into a local first, because a failed extraction can still write to its target, for
        // instance the largest float on overflow.
        float value = 0.0f;
        if (!(stream >> value))
            break;
        *components[index] = value;
    }
    return size;
}

// Converts an icon name to the UTF-16 form that keys the resources. Malformed input does not fail:
// it puts U+FFFD in the result, and decoding goes on.
WString utf8ToUtf16(const char* text)
{
    WString result;
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    while (*at) {
        std::uint32_t codePoint;
        int following;
        if (*at < 0x80) {
            codePoint = *at;
            following = 0;
        } else if ((*at & 0xE0) == 0xC0) {
            codePoint = *at & 0x1F;
            following = 1;
        } else if ((*at & 0xF0) == 0xE0) {
            codePoint = *at & 0x0F;
            following = 2;
        } else if ((*at & 0xF8) == 0xF0) {
            codePoint = *at & 0x07;
            following = 3;
        } else {
            // A stray continuation byte or an impossible lead byte costs one replacement character
            // and one byte.
            result.push_back(u'\xFFFD');
            ++at;
            continue;
        }
        ++at;
        bool complete = true;
        for (int index = 0; index < following; ++index, ++at) {
            // The byte that breaks the sequence is not consumed, so it is decoded afresh as the
            // next character. The closing NUL also fails this test, which keeps a truncated
            // sequence from running past the end of the text.
            if ((*at & 0xC0) != 0x80) {
                complete = false;
                break;
            }
            codePoint = (codePoint << 6) | (*at & 0x3F);
        }
        if (!complete || codePoint > 0x10FFFF) {
            result.push_back(u'\xFFFD');
        } else if (codePoint >= 0x10000) {
            // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper
            // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            codePoint -= 0x10000;
            result.push_back(char16_t(0xD800 + (codePoint >> 10)));
            result.push_back(char16_t(0xDC00 + (codePoint & 0x3FF)));
        } else {
            result.push_back(char16_t(codePoint));
        }
    }
    return result;
}

// What the linker hands over while it unpacks one package.
struct LinkerReadState {
    String xmlText;
    String assembly;
    Map<WString, String> resources;
    // The callbacks may not throw, so they leave their failures in these flags for the constructor
    // to look at after the unpack.
    bool outOfMemory = false;
    bool descriptionTooLarge = false;
};

// Finds the state that unpack attached to the handle. Null means there is nowhere to write, and
// the callbacks then return without doing anything.
LinkerReadState* readStateOf(SorbexLinkerHandle* handle)
{
    const Details::LinkerApi* api = Details::linkerApi();
    void* userData = nullptr;
    if (!api || api->handleGetUserData(handle, &userData) != 0)
        return nullptr;
    return static_cast<LinkerReadState*>(userData);
}

// The callbacks run inside the linker: nothing may unwind through it.
void onDescription(SorbexLinkerHandle* handle, std::uint32_t, const char* text, std::uint64_t size)
{
    LinkerReadState* state = readStateOf(handle);
    if (!state)
        return;
    // Tested before the copy, so an oversized description costs no memory; the constructor turns
    // the flag into the error text.
    if (size > MaxDescriptionSize) {
        state->descriptionTooLarge = true;
        return;
    }
    try {
        // Every byte the linker gives: a NUL inside the text is the text's,
        // to be refused by the reading as every reader of it refuses it.
        if (text)
            state->xmlText.assign(text, static_cast<std::size_t>(size));
        else
            state->xmlText.clear();
    } catch (const std::exception&) {
        state->outOfMemory = true;
    }
}

void onAssembly(SorbexLinkerHandle* handle, std::uint32_t, const void* bytes, std::uint64_t size)
{
    LinkerReadState* state = readStateOf(handle);
    if (!state)
        return;
    try {
        if (bytes)
            state->assembly.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
        else
            state->assembly.clear();
    } catch (const std::exception&) {
        state->outOfMemory = true;
    }
}

void onResource(SorbexLinkerHandle* handle, const char16_t* name, const void* bytes, std::uint64_t size)
{
    LinkerReadState* state = readStateOf(handle);
    if (!state || !name)
        return;
    static const char16_t kSuffix[] = u".png";
    const std::size_t suffixLength = 4;
    const std::size_t length = std::char_traits<char16_t>::length(name);
    // Only names that end in ".png", in lower case and with something before it, are kept. The
    // length test comes first because the comparison starts four characters before the end.
    if (length <= suffixLength
        || std::char_traits<char16_t>::compare(name + length - suffixLength, kSuffix, suffixLength) != 0)
        return;
    try {
        // A name given twice keeps the bytes of the last call. Should the assignment throw, an
        // incomplete entry may stay behind, but the flag makes the constructor drop the whole
        // state.
        String& entry = state->resources[WString(name, length)];
        if (bytes)
            entry.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
        else
            entry.clear();
    } catch (const std::exception&) {
        state->outOfMemory = true;
    }
}

// Releases the linker's handle and context on every way out.
class LinkerSession {
public:
    explicit LinkerSession(const Details::LinkerApi& api)
        : m_api(api)
    {
    }
    ~LinkerSession()
    {
        // The handle goes first, since it was made from the context.
        if (m_handle)
            m_api.handleRelease(m_handle);
        if (m_context)
            m_api.contextRelease(m_context);
    }
    LinkerSession(const LinkerSession&) = delete;
    LinkerSession& operator=(const LinkerSession&) = delete;

    // The linker's answer: Details::LinkerOk when it accepted the package.
    std::int32_t unpack(const void* data, std::uint64_t size, LinkerReadState& state)
    {
        // Success without an object is turned into -1, so the caller never mistakes it for an
        // unpacked package. Call unpack once per session: a second call would overwrite the
        // pointers that the destructor releases.
        if (const int status = m_api.contextInit(&m_context, Details::LinkerApiVersion, 0); status != 0 || !m_context)
            return status != 0 ? status : -1;
        // The casts hide the callback's signature from the compiler, so each function's parameters
        // must be kept matching its callback kind by hand.
        m_api.contextSetCallback(m_context, SORBEX_LINKER_CALLBACK_DESCRIPTION,
                                 reinterpret_cast<SorbexLinkerCallback>(&onDescription));
        m_api.contextSetCallback(m_context, SORBEX_LINKER_CALLBACK_ASSEMBLY,
                                 reinterpret_cast<SorbexLinkerCallback>(&onAssembly));
        m_api.contextSetCallback(m_context, SORBEX_LINKER_CALLBACK_RESOURCE,
                                 reinterpret_cast<SorbexLinkerCallback>(&onResource));
        if (const int status = m_api.handleInit(&m_handle, m_context); status != 0 || !m_handle)
            return status != 0 ? status : -1;
        // Must come before the push: the callbacks run during it and find their state only through
        // the handle. The state therefore has to outlive the session.
        m_api.handleSetUserData(m_handle, &state);
        return m_api.handlePushAssemblyMemory(m_handle, data, size);
    }

    // Why the unpack was refused, when the linker can tell.
    String failure() const
    {
        const char* text = nullptr;
        // The function pointer is tested because a linker may lack this call. The text is copied
        // into a String, so it can be used after the handle is released.
        if (m_handle && m_api.handleGetLastFailure && m_api.handleGetLastFailure(m_handle, &text) == 0 && text)
            return String(text);
        return String();
    }

private:
    const Details::LinkerApi& m_api;
    SorbexLinkerContext* m_context = nullptr;
    SorbexLinkerHandle* m_handle = nullptr;
};

} // namespace

namespace Details {

// Keeps a format whose class is allowed, else takes the first allowed class in the row's ranking.
// Format 20 is in row 2; with only bits 0 and 6 set, the ranking 9, 7, 0 stops at 0 and the result
// is code 0. A format in no row, or a mask that allows none of the rows, gives the format back
// unchanged.
std::int32_t allowedFormat(std::int32_t format, std::uint32_t allowedFormats)
{
    const int formatClass = formatClassOf(format);
    if (formatClass < 0 || (allowedFormats & (1u << formatClass)))
        return format;
    for (int candidate : kFormatClasses[formatClass].instead) {
        if (allowedFormats & (1u << candidate))
            return kFormatClasses[candidate].ownCode;
    }
    return format;
}

} // namespace Details

namespace {

// Builds TinyXML's tree from the reading that screens the description:
// TinyXML's own parser ends some constructs elsewhere than the screening
// does (a processing instruction at its first '>') and recurses once per
// element it then finds, so it never reads the bytes. The tree holds what
// the description is read for, elements and their attributes.
class TinyXmlTree : public Tev::Data::XmlTreeBuilder {
public:
    // The document sits at the bottom of the stack, so the root element has a parent to be linked
    // to. It must outlive this builder.
    explicit TinyXmlTree(TiXmlDocument& document)
        : m_open{&document}
    {
    }

    void startElement(const QXmlStreamReader& reader) override
    {
        auto* element = new TiXmlElement(reader.qualifiedName().toUtf8().constData());
        // Qualified names keep a prefix as written. The UTF-8 temporaries last only until the end
        // of the statement, which is enough because TinyXML copies both strings.
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            element->SetAttribute(attribute.qualifiedName().toUtf8().constData(),
                                  attribute.value().toUtf8().constData());
        // Linking hands ownership to the parent, so the whole tree goes with the document; the
        // stack holds plain pointers to the elements still open.
        m_open.back()->LinkEndChild(element);
        m_open.push_back(element);
    }
    // Relies on exactly one call for each startElement; one too many would take the document off
    // the stack.
    void endElement() override { m_open.pop_back(); }
    void text(const QXmlStreamReader&) override {}

private:
    std::vector<TiXmlNode*> m_open;
};

String tooLargeText()
{
    return String("the description is larger than ") + std::to_string(MaxDescriptionSize >> 20).c_str() + " MiB";
}

// Why the graph is refused for a text that may not be cut (an identifier, an
// address, an expression, a value) and is longer than any the window or the
// library keeps; empty when none is.
std::string oversizeTextReason(const GraphDesc& graph)
{
    struct Text {
        const char* what;
        const String* text;
        std::size_t bound;
    };
    // The list points into the graph's own strings, so the graph must not change before the last
    // loop. The order of collection decides which of several oversized texts is reported.
    std::vector<Text> texts{{"a package address", &graph.packageUrl, MaxLabelSize}};
    const auto addChannels = [&texts](const Vector<String>& names) {
        for (const String& name : names)
            texts.push_back({"a channel name", &name, MaxLabelSize});
    };
    for (const OutputDesc& output : graph.outputs) {
        texts.push_back({"an output identifier", &output.identifier, MaxLabelSize});
        texts.push_back({"a condition of visibility", &output.guiVisibleIf, MaxDescriptionTextSize});
        addChannels(output.channelNames);
    }
    for (const InputDescPtr& input : graph.inputs) {
        if (!input)
            continue;
        texts.push_back({"an input identifier", &input->identifier, MaxLabelSize});
        texts.push_back({"a condition of visibility", &input->guiVisibleIf, MaxDescriptionTextSize});
        addChannels(input->channelNames);
        // The kind is checked first, as the static cast is valid only for a text input.
        if (input->isString())
            texts.push_back({"a default text", &static_cast<const InputDescString&>(*input).defaultValue,
                             MaxDescriptionTextSize});
    }
    for (const Preset& preset : graph.presets) {
        for (const Preset::InputValue& value : preset.inputValues) {
            texts.push_back({"a preset input identifier", &value.identifier, MaxLabelSize});
            texts.push_back({"a preset value", &value.value, MaxDescriptionTextSize});
        }
    }
    for (const Text& text : texts) {
        // A text of exactly the bound passes. The label quoted in the message was cut to
        // MaxLabelSize when it was read, so the message stays short.
        if (text.text->size() > text.bound)
            return "the material \"" + std::string(graph.label.c_str()) + "\" holds " + text.what + " of "
                + std::to_string(text.text->size()) + " bytes, more than the " + std::to_string(text.bound)
                + " it may hold";
    }
    return std::string();
}

} // namespace

PackageDesc::PackageDesc() = default;

PackageDesc::PackageDesc(const void* packageData, std::uint64_t packageSize, const PackageOptions& options)
{
    const Details::LinkerApi* api = Details::linkerApi();
    if (!api)
        return;
    // Declared outside the block so that it outlives the session, whose handle points to it. The
    // block ends the session before the state's contents are moved out.
    LinkerReadState state;
    {
        LinkerSession session(*api);
        unpackStatus = session.unpack(packageData, packageSize, state);
        // Asked while the session still exists, because the answer comes from its handle.
        if (unpackStatus != Details::LinkerOk)
            unpackFailure = session.failure();
    }
    // After a lack of memory in a callback the status still reads as success, yet nothing is kept,
    // since any part of the state may be incomplete.
    if (unpackStatus != Details::LinkerOk || state.outOfMemory)
        return;
    linkData = Details::makeLinkData<Details::LinkDataAssembly>(std::move(state.assembly));
    if (state.descriptionTooLarge)
        descriptionError = tooLargeText();
    // Without a description the package keeps its link data and has no graphs. After an oversized
    // one this return also preserves the error just set, which readXml would clear.
    if (state.xmlText.empty())
        return;
    // Moved in before the reading, which looks up each graph's icon there.
    resources = std::move(state.resources);
    xmlText = std::move(state.xmlText);
    readDescription(options);
}

PackageDesc::PackageDesc(const void* assemblyData, std::uint64_t assemblySize, const char* text,
                         const PackageOptions& options)
    : linkData(Details::makeLinkData<Details::LinkDataAssembly>(assemblyData, assemblySize))
{
    // A null text is allowed and leaves just the link data. There are no resources on this path,
    // so the graphs get no icons.
    if (!text)
        return;
    xmlText = text;
    readDescription(options);
}

// Reads the text again instead of copying the graphs. Formats and mipmaps thus start from the
// described values and not from those the source's options produced, and each graph's parent is
// this package.
PackageDesc::PackageDesc(const PackageDesc& source, const PackageOptions& options)
    : xmlText(source.xmlText)
    , linkData(source.linkData)
    , resources(source.resources)
{
    readDescription(options);
}

PackageDesc::~PackageDesc() = default;

void PackageDesc::readDescription(const PackageOptions& options)
{
    if (!readXml()) {
        // A refusal can come after several graphs were read, so the finished ones are dropped too.
        graphs.clear();
        return;
    }
    applyOptions(options);
}

// Fills the graphs from xmlText, or returns false with the reason in descriptionError. It appends
// to the graphs and does not clear them on refusal; readDescription does that.
bool PackageDesc::readXml()
{
    descriptionError.clear();
    const auto refuse = [this](const std::string& reason) {
        descriptionError.assign(reason.begin(), reason.end());
        return false;
    };
    // Also guards the conversion to int below: MaxDescriptionSize has to stay within the range of
    // int.
    if (xmlText.size() > MaxDescriptionSize)
        return refuse(std::string(tooLargeText().c_str()));
    // The cooker writes no processing instruction; parsers disagree on where
    // one ends, and every reader of the description must see the same tree.
    Tev::Data::XmlCheckFailure failure;
    TiXmlDocument document;
    TinyXmlTree tree(document);
    // fromRawData makes no copy, so xmlText must stay untouched during this call.
    if (!Tev::Data::readUntrustedXml(QByteArray::fromRawData(xmlText.data(), int(xmlText.size())), tree, &failure,
                                     Tev::Data::DocumentTypePolicy::AllowExternalOnly,
                                     Tev::Data::InstructionPolicy::Refuse))
        return refuse(QStringLiteral("%1 (line %2, column %3)")
                          .arg(failure.message)
                          .arg(failure.line)
                          .arg(failure.column)
                          .toStdString());

    const TiXmlElement* root = document.FirstChildElement("vgrdescription");
    if (!root || !root->Attribute("asmuid"))
        return refuse("the description has no <vgrdescription asmuid=...> root");
    // Assembly uids use all 32 bits, so they are read as unsigned.
    asmUid = Details::textToValue<std::uint32_t>(root->Attribute("asmuid"));

    const TiXmlElement* graphsElement = root->FirstChildElement("graphs");
    if (!graphsElement)
        return refuse("the description has no <graphs> element");

    // These elements belong to the local document and are read anew for each graph, because the
    // outputs they alter differ from graph to graph.
    Vector<const TiXmlElement*> globalInputs;
    if (const TiXmlElement* global = root->FirstChildElement("global")) {
        if (const TiXmlElement* inputs = global->FirstChildElement("inputs")) {
            for (const TiXmlElement* input = inputs->FirstChildElement("input"); input;
                 input = input->NextSiblingElement("input")) {
                const char* identifier = input->Attribute("identifier");
                if (identifier && (std::strcmp(identifier, "$time") == 0 || std::strcmp(identifier, "$normalformat") == 0))
                    globalInputs.push_back(input);
            }
        }
    }

    // A count no description can mean refuses the whole description, named
    // like every other refusal so the window can say why nothing is offered.
    const auto refuseCount = [&refuse](const char* element) {
        return refuse(std::string("the description's <") + element + "> count is not from 0 to " +
                      std::to_string(kMaxDescribedCount));
    };
    std::size_t count = 0;
    if (!readCount(graphsElement, 0, count))
        return refuseCount("graphs");
    graphs.reserve(count);

    for (const TiXmlElement* graphElement = graphsElement->FirstChildElement("graph"); graphElement;
         graphElement = graphElement->NextSiblingElement("graph")) {
        graphs.emplace_back();
        // Good for this round only: the next emplace_back may move the graphs, and pop_back below
        // destroys this one.
        GraphDesc& graph = graphs.back();
        Details::readStringAttribute(graph.packageUrl, graphElement, "pkgurl");
        Details::readShownText(graph.label, graphElement, "label", MaxLabelSize);
        Details::readShownText(graph.description, graphElement, "description", MaxDescriptionTextSize);
        Details::readShownText(graph.category, graphElement, "category", MaxLabelSize);
        // A list is cut between items, so that no shortened keyword passes for a real one; just a
        // first item over the limit is cut inside.
        Details::readStringAttribute(graph.keywords, graphElement, "keywords");
        Details::cutList(graph.keywords, MaxListTextSize);
        Details::readShownText(graph.author, graphElement, "author", MaxLabelSize);
        Details::readStringAttribute(graph.authorUrl, graphElement, "authorurl");
        // A shortened address would lead elsewhere, so one that is too long is dropped whole,
        // without refusing the package.
        if (graph.authorUrl.size() > MaxLabelSize)
            graph.authorUrl = String();
        Details::readStringAttribute(graph.userTag, graphElement, "usertag");
        Details::cutList(graph.userTag, MaxListTextSize);

        const char* icon = graphElement->Attribute("icon");
        if (icon && *icon) {
            // The keys are full resource names, ".png" included, so the attribute must match
            // exactly. An unknown name leaves the icon empty.
            const auto found = resources.find(utf8ToUtf16(icon));
            if (found != resources.end())
                graph.icon = found->second;
        }
        const char* physicalSize = graphElement->Attribute("physicalSize");
        if (physicalSize && *physicalSize)
            graph.physicalSize = readPhysicalSize(physicalSize);
        graph.parent = this;

        if (const TiXmlElement* outputs = graphElement->FirstChildElement("outputs")) {
            if (!readCount(outputs, 0, count))
                return refuseCount("outputs");
            graph.outputs.reserve(count);
            for (const TiXmlElement* output = outputs->FirstChildElement("output"); output;
                 output = output->NextSiblingElement("output")) {
                graph.outputs.emplace_back();
                if (!Details::readOutputDesc(output, graph.outputs.back()))
                    graph.outputs.pop_back();
            }
        }
        // A graph without outputs is skipped without an error, and the reading goes on with the
        // next one.
        if (graph.outputs.empty()) {
            graphs.pop_back();
            continue;
        }
        // Has to precede every readInputDesc call, which needs the table to find the outputs an
        // input alters. The outputs may not be added to or reordered from here on.
        graph.buildOutputUidTable();

        for (const TiXmlElement* globalInput : globalInputs) {
            InputDescPtr input = Details::readInputDesc(globalInput, graph);
            // A global input joins only the graphs where it alters some output. It is placed ahead
            // of the graph's own inputs.
            if (input && !input->alteredOutputs.empty())
                graph.inputs.push_back(std::move(input));
        }

        Map<String, String> groupLabels;
        if (const TiXmlElement* groups = graphElement->FirstChildElement("guigroups")) {
            for (const TiXmlElement* group = groups->FirstChildElement("guigroup"); group;
                 group = group->NextSiblingElement("guigroup")) {
                const char* identifier = group->Attribute("identifier");
                String label;
                Details::readShownText(label, group, "label", MaxLabelSize);
                // emplace does not overwrite, so when two groups share an identifier the first
                // label wins.
                groupLabels.emplace(String(identifier ? identifier : ""), std::move(label));
            }
        }

        const TiXmlElement* inputs = graphElement->FirstChildElement("inputs");
        if (inputs) {
            if (!readCount(inputs, 2, count))
                return refuseCount("inputs");
            // Room for the global inputs already in place comes on top: with two of them and a
            // count of 10 this reserves 2 + 10 + 2 = 14.
            graph.inputs.reserve(graph.inputs.size() + count);
            for (const TiXmlElement* inputElement = inputs->FirstChildElement("input"); inputElement;
                 inputElement = inputElement->NextSiblingElement("input")) {
                InputDescPtr input = Details::readInputDesc(inputElement, graph);
                if (!input)
                    continue;
                // Until here guiGroup holds the group's identifier; it now becomes the label to
                // show, or empty when no such group is listed.
                const auto group = groupLabels.find(input->guiGroup);
                input->guiGroup = group != groupLabels.end() ? group->second : String();
                graph.inputs.push_back(std::move(input));
            }
        }
        // Comes after the last input and before the presets, which look up the type and identifier
        // of each input by uid.
        graph.buildInputUidTable();

        // Uids were appended in reading order, global inputs first, so 90 followed by 12 has to
        // become 12, 90 to keep the promised ascending order.
        for (OutputDesc& output : graph.outputs)
            std::sort(output.alteringInputs.begin(), output.alteringInputs.end());

        if (const TiXmlElement* presets = graphElement->FirstChildElement("vgrpresets"))
            Details::readPresets(presets, graph);
        // Checked last so that the presets are covered as well. One oversized text refuses the
        // whole package, not just its graph.
        const std::string oversize = oversizeTextReason(graph);
        if (!oversize.empty())
            return refuse(oversize);
    }
    return true;
}

// Changes the outputs in place and compares them with what they held on entry. It is meant to run
// once per reading: a second run would take the first run's results for the described values.
void PackageDesc::applyOptions(const PackageOptions& options)
{
    for (GraphDesc& graph : graphs) {
        for (OutputDesc& output : graph.outputs) {
            // Numeric outputs carry format -1, which is also the padding in the format table, so
            // they must not reach the format lookup.
            if (output.type != InputType_Image) {
                output.formatOverridden = false;
                continue;
            }
            const std::int32_t format = output.format;
            const std::uint32_t mipmaps = output.mipmaps;
            output.format = Details::allowedFormat(format, options.allowedFormats);
            // Mode 0 keeps the described count, mode 2 sets 1, and other modes set 0.
            if (options.mipmapMode == 2)
                output.mipmaps = 1;
            else if (options.mipmapMode != 0)
                output.mipmaps = 0;
            // Tells a real change from a mere request: a count of 1 under mode 2 stays 1 and, with
            // the format kept, is not marked as overridden.
            output.formatOverridden = output.format != format || output.mipmaps != mipmaps;
        }
    }
}

} // namespace Nimbra
