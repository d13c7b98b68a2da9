// The back end of a cook with its assembly stage: after the resolution passes
// it writes one record per node of the static graph (header word, filter
// words, random seed, size and parameter values, with programs, gradient keys,
// curves, FX-map trees, bitmap pixels, vector geometry, texts and fonts in
// blocks of their own), then the tables, lists and header of the assembly.
// One cook, one thread.
#pragma once

#include "cooker/assembly/AssemblySections.h"
#include "cooker/resolve/cookerdetailhandlebackendimpl.h"

#include "archive/EntryInfo.h"
#include "vgrdatacontrol/resources/Resolver.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tev::ColorManagement {
class ColorManagementEngine;
}

namespace Tev::Cooker::Detail {

// The working set of one node record.
struct NodeRecordFormat {
    int opcode = -1;
    int log2Width = 0;
    int log2Height = 0;
    int tiling = 0;
    int pixelRatio = 0;
    int format = 0;
    bool hasImageData = false;
    uint32_t headerWord = 0;
};

// What reading one resource gave: its bytes (null when they could not be
// read), the file they came from (empty for bytes inside the package), the
// archive entry that file is, and the resolver that holds embedded bytes.
struct ResourceBytes {
    QByteArray bytes;
    QString path;
    Tev::Archive::EntryInfoSPtr entry;
    Tev::VGRDataControl::ResolverHandle resolver;
    // Given to the image codecs: the entry's format, the embedded
    // resource's format, else the file's suffix.
    QByteArray formatHint;

    // The resolver keeps embedded bytes only until they are stored.
    void release();
};

// The four areas of a record, built apart and appended after the header word.
struct RecordAreas {
    RecordAreas() : filterWords(0), seed(0), size(0), parameters(0) {}
    AsmStreamBlock filterWords;
    AsmStreamBlock seed;
    AsmStreamBlock size;
    AsmStreamBlock parameters;
};

class AssemblyBackEnd : public ResolvingBackEnd, private NodeFormatSource {
public:
    // Default exponent of the largest output side a record may ask for.
    static constexpr int kMaxSizeExponent = 13;

    explicit AssemblyBackEnd(HandleImpl& handle);
    ~AssemblyBackEnd() override;

    // The colour engine that bitmap resources are converted with; none keeps
    // their colours as they are.
    void setColorEngine(std::shared_ptr<const Tev::ColorManagement::ColorManagementEngine> engine)
    {
        m_colorEngine = std::move(engine);
    }
    // Larger sides are reported and clamped to 2 to this power.
    void setMaxSizeExponent(int exponent) { m_maxSizeExponent = exponent; }

    void writeNodeBlocks(AsmBuffer& buffer, GraphStruct& graph) override;
    void dropUnusedInputs(GraphStruct& graph) override;
    uint32_t writeNodeSection(AsmBuffer& buffer, GraphStruct& graph) override;
    uint32_t writeOutputSection(AsmBuffer& buffer, GraphStruct& graph) override;
    uint32_t writeInputSection(AsmBuffer& buffer, GraphStruct& graph) override;
    void writeOutputTable(AsmStream& descriptor, GraphStruct& graph) override;
    void writeInputTable(AsmStream& descriptor, GraphStruct& graph) override;
    uint32_t writeHeader(AsmStream& header, uint32_t totalSize) override;
    // The cooked package's metadata and the files it names.
    void addMetadataFiles(HandleImpl& handle, ExternalFiles& files) override;

    // ---- Node records ----
    // False when the node's filter type has no record layout.
    bool writeCompNode(CompNodeStruct& node);

    // ---- Values ----
    template <ValueInstance I>
    ValueKind writeParameter(ParametersBaseStruct& holder, CompNodeStruct& node, int flags, Text name,
                             AsmStream& stream, typename InstanceTraits<I>::Type* variable = nullptr);
    template <ValueInstance I>
    ValueKind writeInheritedValue(CompNodeStruct& node, const char* name, AsmStream& stream);
    void writeProgramBlock(CompNodeStruct& node, const BytecodeProgram& program, AsmStream& stream);

private:
    int32_t inheritedFormat(CompNodeStruct& node) override;
    bool outputSizeIsDynamic(CompNodeStruct& node) override;

    ResolutionStage& resolution() const;
    AsmBuffer& buffer() const { return m_handle.assemblyBuffer(); }
    void report(int32_t level, const QString& message);

    // Record helpers.
    std::pair<int, int> checkedOutputSize(CompNodeStruct& node);
    void setNodeFormat(CompNodeStruct& node, NodeRecordFormat& format, int opcode);
    void writeNodeHeader(CompNodeStruct& node, NodeRecordFormat& format, AsmStreamBlock& record, RecordAreas& areas);
    ValueKind writeRelativePixelSize(CompNodeStruct& node, AsmStream& size, bool doubled, const NodeRecordFormat& f);
    uint32_t inputNodeIndex(CompNodeStruct& node, const char* input) const;
    bool writeInputNodeIndex(CompNodeStruct& node, const char* input, AsmStream& stream);
    int writeBoolMode(CompNodeStruct& node, const char* name, AsmStream& stream);
    ValueKind writeColorValue(CompNodeStruct& node, int flags, const char* name, AsmStream& stream);
    // Slots "<prefix>" and "<prefix>:<n>" of the node's connections; source
    // node index and source type mask per slot. A connection whose n the
    // record's 16-bit count cannot reach, or that would take the lists of the
    // graph's records past what one record can count, is left out with a
    // warning.
    void indexedInputs(CompNodeStruct& node, const char* prefix, bool imagesOnly, std::vector<uint32_t>& indices,
                       std::vector<uint32_t>& types);

    // Layouts.
    void writeGradient(CompNodeStruct& node, NodeRecordFormat& format, RecordAreas& areas);
    void writeBlend(CompNodeStruct& node, NodeRecordFormat& format, RecordAreas& areas);
    void writeTransformation(CompNodeStruct& node, NodeRecordFormat& format, RecordAreas& areas);
    void writeShuffle(CompNodeStruct& node, RecordAreas& areas);
    void writeFxMaps(CompNodeStruct& node, RecordAreas& areas);
    void writeText(CompNodeStruct& node, RecordAreas& areas);
    void writeCurve(CompNodeStruct& node, NodeRecordFormat& format, RecordAreas& areas);
    void writeProcessor(CompNodeStruct& node, RecordAreas& areas, bool valueProcessor);

    // FX-map trees.
    std::optional<uint32_t> writeFxMapNode(FxMapNodesStruct& node, const std::vector<uint32_t>& patternTypes,
                                           CompNodeStruct& fxmapsNode, ParametersBaseStruct* parentParameters,
                                           bool inheritFlag);

    // Resources.
    uint32_t writeBitmapSource(CompNodeStruct& node, NodeRecordFormat& format, AsmStream& words);
    std::optional<uint32_t> writeBitmapResource(CompNodeStruct& node, NodeRecordFormat& format, AsmStream& words);
    void writeVectorResource(CompNodeStruct& node, Text parameter, bool mask, bool grey, AsmStream& stream);
    void writeFixedBytes(const void* data, size_t size, AsmStream& stream);
    // The block of a font's bytes, hash and length first, once per assembly.
    uint32_t storeFont(const QByteArray& bytes);
    // The bytes of a resource: embedded ones through its listener's resolver,
    // a file (or an archive entry) through the archive manager at the path
    // the load stage checked.
    ResourceBytes resourceBytes(const ResourceStruct& resource) const;
    QString locatedMessage(const char* headline, CompNodeStruct& node, const QString& url, const QString& path) const;

    HandleImpl& m_handle;
    AssemblySections m_sections;
    std::shared_ptr<const Tev::ColorManagement::ColorManagementEngine> m_colorEngine;
    int m_maxSizeExponent = kMaxSizeExponent;
    std::map<const FxMapNodesStruct*, std::optional<uint32_t>> m_writtenFxNodes;
    // Font blocks by the hash of their bytes.
    std::map<uint32_t, uint32_t> m_fontBlocks;
    // Indexed inputs the records of the graph written so far list.
    uint64_t m_indexedSlots = 0;
};

} // namespace Tev::Cooker::Detail
