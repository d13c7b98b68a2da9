// Cook a package, import the cooked assembly with its description as a
// package whose graphs carry the assembly as their compiled form, cook that
// again: the second assembly reads back like the first.
#include "AsmGraphTestSupport.h"
#include "AssemblyFixtureFiles.h"
#include "CookerFixture.h"

#include "cooker/assembly/AssemblyBackEnd.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/core/Surface.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Function.h"
#include "vgrdata/library/ParametersSet.h"
#include "vgrdatacontrol/reading/VGRASMDocument.h"
#include "vgrdatacontrol/reading/VGRASMDocumentReader.h"

#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <type_traits>

#include <QImage>

#include <gtest/gtest.h>

namespace Tev::Cooker::Test {
namespace {

struct CookResult {
    bool cooked = false;
    std::string bytes;
    std::string description;
    std::vector<std::string> errors;
};

// Cooks through the load, resolution and assembly stages, and reads cooked
// assemblies back as packages and as graphs.
class RoundTripBase : public ::testing::Test, protected CookerFixture {
protected:
    explicit RoundTripBase(const QString& fileName) : CookerFixture(fileName) {}

    CookResult cook(std::vector<Tev::VGRData::Content::Package*> cooked)
    {
        context.errors().clear();
        CookResult result;
        Detail::HandleImpl handle(context);
        Detail::AssemblyBackEnd backEnd(handle);
        handle.setBackEnd(&backEnd);
        OutList outList;
        for (auto* listed : cooked)
            outList.addPackage(listed);
        uint32_t uid = 0;
        result.cooked = handle.load(packages(), outList, {}, 0) && handle.resolve() && handle.assemble(result.bytes, uid);
        if (result.cooked) {
            std::ostringstream stream;
            ExternalFiles files;
            handle.writeIODescription(files, stream, false, uid);
            result.description = stream.str();
        }
        for (const Errors::Entry& entry : context.errors().entries())
            result.errors.push_back(entry.message.toStdString());
        return result;
    }

    // The cooked assembly and its description read as a package whose graphs
    // carry the assembly as their compiled form, listed beside the others.
    Tev::VGRData::Content::Package* import(const CookResult& cooked)
    {
        auto document = std::make_shared<Tev::VGRDataControl::VGRASMDocument>();
        document->data = QByteArray(cooked.bytes.data(), int(cooked.bytes.size()));
        QString error;
        EXPECT_TRUE(Tev::VGRDataControl::readDescription(*document, QByteArray::fromStdString(cooked.description),
                                                        &error))
            << error.toStdString();
        auto imported = Tev::VGRData::Content::Package::create(QStringLiteral("Imported"), QString());
        Tev::VGRDataControl::VGRASMDocumentReader reader(document, QSharedPointer<Tev::Core::Report>::create());
        EXPECT_TRUE(reader.read(*imported));
        const QString path = QDir(harness.dir.path()).filePath(QStringLiteral("imported.vgrar"));
        const Tev::VGRDataControl::PackageLoadItem entry{3900, path,
                                                         Tev::VGRDataControl::PackageLoadItem::PackageBox(imported.release()), {}};
        EXPECT_EQ(harness.manager->addPackages({entry}).size(), 1u);
        return harness.manager->packageByFilePath(path).get();
    }

    // The assembly's graph rebuilt on its own, every output wired straight.
    std::unique_ptr<GraphStruct> readBack(const std::string& bytes, std::vector<uint32_t>& outputUids,
                                          std::shared_ptr<Qmx::Asm::Assembly>& keep)
    {
        keep = std::make_shared<Qmx::Asm::Assembly>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        auto graph = std::make_unique<GraphStruct>(context.commonParameters());
        EXPECT_EQ(keep->definitions().size(), 1u);
        if (keep->definitions().empty())
            return graph;
        outputUids = keep->definitions().front()->definition.inputIdentifiers;
        for (uint32_t uid : outputUids) {
            GraphOutputPtr output(new GraphOutputStruct);
            output->uid = uid;
            output->channels = 0;
            graph->outputs.push_back(output);
        }
        EXPECT_TRUE(buildGraphFromAssembly(*keep, *graph, 0, context, nullptr));
        return graph;
    }
};

// The package with one node of every filter type, bitmaps of every kind, a
// drawing, a text in DejaVu Sans, FX-maps and function graphs.
class RoundTrip : public RoundTripBase {
protected:
    RoundTrip() : RoundTripBase(QStringLiteral("assembly_fixture.vgr"))
    {
        writeAssemblyFixtureFiles(harness.dir.path());
    }
};

// Two packages whose graphs read graph inputs and instance each other.
class RoundTripWithInputs : public RoundTripBase {
protected:
    RoundTripWithInputs() : RoundTripBase(QStringLiteral("resolve_a.vgr"))
    {
        second = addPackage(QStringLiteral("resolve_b.vgr"), 3200);
    }
    Tev::VGRData::Content::Package* second = nullptr;
};

// A description of a rebuilt node and of everything it reads that does not
// depend on where the node lies in the assembly: node indices, value slots and
// block offsets are left out.
class Canonical {
public:
    const std::string& of(const CompNodeStruct* node)
    {
        static const std::string none = "-";
        if (node == nullptr)
            return none;
        auto found = m_memo.find(node);
        if (found != m_memo.end())
            return found->second;
        std::ostringstream out;
        out << "{" << (node->filter ? node->filter->identifier().toStdString() : "?") << " kind " << node->kind
            << " type " << node->valueType;
        for (const auto& entry : node->parameters)
            out << " " << entry.first << "=" << param(*entry.second);
        if (node->gradient) {
            out << " gradient " << int(node->gradient->hasMidpoints);
            for (const GradientKey& key : node->gradient->keys)
                out << " " << key.position << "/" << key.colour[0] << "," << key.colour[1] << "," << key.colour[2]
                    << "," << key.colour[3] << "/" << key.midpoint;
        }
        if (node->curve)
            for (const auto& list : node->curve->curves)
                out << " curve " << list.size();
        if (!node->fxMap.empty()) {
            const FxMapStruct& fx = *node->fxMap.front();
            for (size_t i = 0; i < fx.fxNodes.size(); ++i) {
                out << " fx" << i << "(" << (fx.fxNodes[i].desc ? fx.fxNodes[i].desc->identifier().toStdString() : "?");
                for (const auto& entry : fx.datas[i].parameters)
                    out << " " << entry.first << "=" << param(*entry.second);
                for (const FxMapConnection& link : fx.fxNodes[i].inputs)
                    out << " " << link.name << ">" << (link.source - fx.fxNodes.data());
                out << ")";
            }
        }
        if (node->blob != nullptr)
            out << " block " << std::string(node->blob, node->blobLength).size() << ":"
                << std::hash<std::string>()(std::string(node->blob, node->blobLength));
        if (const AsmNodeData* data = asmNodeData(*node); data && data->bitmap) {
            const RawDataBitmap& bitmap = *data->bitmap;
            out << " bitmap " << bitmap.format << " " << bitmap.length << ":"
                << std::hash<std::string>()(std::string(reinterpret_cast<const char*>(bitmap.block), bitmap.length))
                << " " << bitmap.secondLength;
        }
        for (const InputConnection& input : node->inputs)
            out << " <" << slotFree(input.name ? input.name : "") << ":" << of(input.source) << ">";
        out << "}";
        return m_memo.emplace(node, out.str()).first->second;
    }

private:
    static std::string slotFree(const std::string& name)
    {
        return name.rfind("__global__", 0) == 0 ? "__global__" + name.substr(name.size() - 2) : name;
    }

    static std::string param(const ParamStruct& parameter)
    {
        std::ostringstream out;
        out << parameter.kind << "/" << parameter.relativeTo << ":";
        std::visit(
            [&out](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, FuncGraphSPtr>) {
                    if (!value)
                        return;
                    for (const FuncNodeStruct& node : value->nodes) {
                        out << "[" << (node.function ? node.function->identifier.toStdString() : "?") << " "
                            << node.type;
                        if (node.data)
                            out << " " << Canonical::param(*node.data);
                        for (const FuncConnection& connection : node.connections)
                            out << " " << connection.name << ">" << (connection.source ? connection.source->index : -1);
                        out << "]";
                    }
                } else if constexpr (std::is_same_v<T, std::string>) {
                    out << slotFree(value);
                } else if constexpr (std::is_same_v<T, ResourceSPtr>) {
                    out << "resource";
                } else if constexpr (std::is_arithmetic_v<T>) {
                    out << value;
                } else {
                    for (auto component : value)
                        out << component << ",";
                }
            },
            parameter.value);
        return out.str();
    }

    std::map<const CompNodeStruct*, std::string> m_memo;
};

// The value processor that publishes a value output reads the node it stands
// for through a global value slot; once rebuilt it stores into a slot of its
// own when it is published again.
const CompNodeStruct* publishedSource(const CompNodeStruct* node)
{
    while (node != nullptr && node->filter != nullptr && node->filter->identifier() == QLatin1String("valueprocessor") &&
           node->inputs.size() == 1 && std::strncmp(node->inputs[0].name, "__global__", 10) == 0) {
        const ParamPtr* function = node->parameters.find("function");
        const auto* graph = function != nullptr ? std::get_if<FuncGraphSPtr>(&(*function)->value) : nullptr;
        if (graph == nullptr || !*graph || (*graph)->nodes.empty() || (*graph)->nodes.size() > 2)
            break;
        node = node->inputs[0].source;
    }
    return node;
}

TEST_F(RoundTrip, TheSecondCookReadsBackLikeTheFirst)
{
    const CookResult first = cook({package});
    ASSERT_TRUE(first.cooked);
    // The package's bitmap node that names a drawing is the one reported.
    EXPECT_EQ(first.errors,
              std::vector<std::string>{"The type of resource is invalid. You must use a bitmap resource"});
    Tev::VGRData::Content::Package* imported = import(first);
    ASSERT_NE(imported, nullptr);
    const CookResult second = cook({imported});
    ASSERT_TRUE(second.cooked);
    EXPECT_TRUE(second.errors.empty()) << second.errors.front();

    std::vector<uint32_t> firstUids;
    std::vector<uint32_t> secondUids;
    std::shared_ptr<Qmx::Asm::Assembly> firstAssembly;
    std::shared_ptr<Qmx::Asm::Assembly> secondAssembly;
    const auto a = readBack(first.bytes, firstUids, firstAssembly);
    const auto b = readBack(second.bytes, secondUids, secondAssembly);

    // The interface: the same outputs in the same order, each published again
    // under the uid of the graph's own output (both cooks salt the uids with
    // the same graph hash); the same inputs.
    auto* source = item<Tev::VGRData::Content::Graph>("all_filters");
    ASSERT_NE(source, nullptr);
    std::vector<uint32_t> ownUids;
    for (size_t i = 0; i < source->graphOutputs.count(); ++i)
        ownUids.push_back(source->graphOutputs.elementAt(i)->uid.value());
    ASSERT_EQ(firstUids.size(), ownUids.size());
    EXPECT_EQ(secondUids, ownUids);
    for (size_t i = 1; i < firstUids.size(); ++i)
        EXPECT_EQ(firstUids[i] ^ ownUids[i], firstUids[0] ^ ownUids[0]) << i;
    const auto& firstDefinition = firstAssembly->definitions().front()->definition;
    const auto& secondDefinition = secondAssembly->definitions().front()->definition;
    ASSERT_EQ(firstDefinition.outputs.size(), secondDefinition.outputs.size());
    for (size_t i = 0; i < firstDefinition.outputs.size(); ++i) {
        EXPECT_EQ(firstDefinition.outputs[i].type, secondDefinition.outputs[i].type);
        EXPECT_EQ(firstDefinition.outputs[i].identifier, secondDefinition.outputs[i].identifier);
    }

    // The records: every output reads back the same nodes, wherever they lie
    // and whichever value slots they use; value outputs are published through
    // one more value processor each time.
    Canonical canonical;
    size_t valueOutputs = 0;
    const auto& bindings = firstDefinition.variants.front().inputBindings;
    for (size_t i = 0; i < firstUids.size(); ++i) {
        SCOPED_TRACE(i);
        const CompNodeStruct* before = a->outputNodes[i].node->inputs.front().source;
        const CompNodeStruct* after = b->outputNodes[i].node->inputs.front().source;
        ASSERT_NE(before, nullptr);
        ASSERT_NE(after, nullptr);
        if (bindings[i].kind != 5) {
            ++valueOutputs;
            before = publishedSource(before);
            after = publishedSource(after);
        }
        EXPECT_EQ(canonical.of(before), canonical.of(after));
    }
    EXPECT_GT(valueOutputs, 0u);
    EXPECT_EQ(b->nodes.size(), a->nodes.size() + valueOutputs);

    // Every kind of data came through: pixels raw and as JPEG, drawings, a
    // mask, a font, an FX-map tree, curves, gradients and function graphs.
    std::set<uint32_t> bitmapFormats;
    bool font = false;
    bool fxMap = false;
    bool function = false;
    for (const CompNodePtr& node : b->nodes) {
        if (const AsmNodeData* data = asmNodeData(*node); data && data->bitmap)
            bitmapFormats.insert(data->bitmap->format);
        font = font || (node->blob != nullptr && node->filter->identifier() == QLatin1String("text"));
        fxMap = fxMap || !node->fxMap.empty();
        for (const auto& entry : node->parameters)
            function = function || entry.second->kind == KindFunctionGraph;
    }
    EXPECT_EQ(bitmapFormats.count(9), 1u);
    EXPECT_GE(bitmapFormats.size(), 3u);
    EXPECT_TRUE(font);
    EXPECT_TRUE(fxMap);
    EXPECT_TRUE(function);
}

TEST_F(RoundTripWithInputs, GraphInputsAndTheFunctionsReadingThemComeThrough)
{
    const CookResult first = cook({package, second});
    ASSERT_TRUE(first.cooked);
    EXPECT_TRUE(first.errors.empty()) << first.errors.front();
    Tev::VGRData::Content::Package* imported = import(first);
    ASSERT_NE(imported, nullptr);
    const CookResult second = cook({imported});
    ASSERT_TRUE(second.cooked);
    EXPECT_TRUE(second.errors.empty()) << second.errors.front();

    std::vector<uint32_t> firstUids;
    std::vector<uint32_t> secondUids;
    std::shared_ptr<Qmx::Asm::Assembly> firstAssembly;
    std::shared_ptr<Qmx::Asm::Assembly> secondAssembly;
    const auto a = readBack(first.bytes, firstUids, firstAssembly);
    const auto b = readBack(second.bytes, secondUids, secondAssembly);
    ASSERT_EQ(firstUids.size(), secondUids.size());
    const auto& firstInputs = firstAssembly->definitions().front()->definition.outputs;
    const auto& secondInputs = secondAssembly->definitions().front()->definition.outputs;
    ASSERT_FALSE(firstInputs.empty());
    ASSERT_EQ(firstInputs.size(), secondInputs.size());
    for (size_t i = 0; i < firstInputs.size(); ++i)
        EXPECT_EQ(firstInputs[i].type, secondInputs[i].type) << i;

    Canonical canonical;
    const auto& bindings = firstAssembly->definitions().front()->definition.variants.front().inputBindings;
    for (size_t i = 0; i < firstUids.size(); ++i) {
        SCOPED_TRACE(i);
        const CompNodeStruct* before = a->outputNodes[i].node->inputs.front().source;
        const CompNodeStruct* after = b->outputNodes[i].node->inputs.front().source;
        if (bindings[i].kind != 5) {
            before = publishedSource(before);
            after = publishedSource(after);
        }
        EXPECT_EQ(canonical.of(before), canonical.of(after));
    }
}

} // namespace
} // namespace Tev::Cooker::Test

namespace Tev::Cooker::Test {
namespace {

// A compiled form comes from a package on disk: damaged copies of a real
// cooked assembly (flipped bytes, planted huge words, cut tails) are read and
// rebuilt without crashing or reading outside the bytes (run under ASan).
TEST_F(RoundTrip, DamagedCompiledFormsRebuildWithoutCrashing)
{
    const CookResult cooked = cook({package});
    ASSERT_TRUE(cooked.cooked);
    ASSERT_GT(cooked.bytes.size(), 64u);

    std::mt19937 random(20261218);
    int rebuilt = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = cooked.bytes;
        const int edits = 1 + int(random() % 8);
        for (int edit = 0; edit < edits; ++edit) {
            const size_t at = random() % bytes.size();
            if (edit % 3 == 2 && at + 4 <= bytes.size()) {
                const uint32_t huge = 0xFFFFFFF0u - uint32_t(random() % 64);
                std::memcpy(&bytes[at & ~size_t(3)], &huge, 4);
            } else {
                bytes[at] = char(random());
            }
        }
        if (round % 10 == 9)
            bytes.resize(random() % bytes.size());
        // The reader's own copy, so that a read past the end is one ASan sees.
        std::vector<uint8_t> owned(bytes.begin(), bytes.end());
        Qmx::Asm::Assembly assembly(owned.data(), owned.size());
        if (assembly.definitions().empty())
            continue;
        GraphStruct graph(context.commonParameters());
        for (uint32_t uid : assembly.definitions().front()->definition.inputIdentifiers) {
            GraphOutputPtr output(new GraphOutputStruct);
            output->uid = uid;
            graph.outputs.push_back(output);
        }
        if (buildGraphFromAssembly(assembly, graph, 0, context, nullptr))
            ++rebuilt;
    }
    // Most single-byte damage lands in data the reader still accepts, so the
    // rebuild path itself is exercised, not only the refusals.
    EXPECT_GT(rebuilt, 0);
}

} // namespace
} // namespace Tev::Cooker::Test
