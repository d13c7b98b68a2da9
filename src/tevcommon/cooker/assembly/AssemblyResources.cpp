// The records' blocks that do not hold plain values: texts and fonts, FX-map
// trees, bitmap pixels and vector geometry.
#include "cooker/assembly/AssemblyBackEnd.h"
#include "core/files/RegularFile.h"

#include "cooker/assembly/BitmapPreparation.h"
#include "cooker/assembly/VectorResource.h"
#include "cooker/Context.h"
#include "cooker/HandleImpl.h"
#include "cooker/rebuild/cookerdetailasmgraph.h"
#include "archive/ArchiveManager.h"
#include "core/urls/UrlUtils.h"
#include "image/core/DebugListener.h"
#include "image/font/FontDatabase.h"
#include "vgrdatacontrol/resources/FontLookup.h"
#include "vgrdatacontrol/resources/ResourceContext.h"
#include "vgrdatacontrol/resources/ResourceListener.h"
#include "vgrdatacontrol/resources/ResourceResolver.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Tev::Cooker::Detail {

// Gives storeFont the key under which a font block is shared, and the first word of that block.
uint32_t murmurHash3(const void* data, size_t length);

namespace {

constexpr char kSourceFile[] = "cookerdetailhandlebackendimpl";
// The flags used for most values written here. The kind a write returns has to be put into the
// record's word, because the value words in the parameter stream carry no mark of their own.
constexpr int kFlags = SkipDefault | PlainValue | KeepDynamic;

// A free function for the fixed "QObject" context, so a message is translated only if the
// catalogue holds its text under that context.
QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

QString detailLine(const char* label, const QString& value)
{
    return QStringLiteral("\n   ") + tr(label) + QLatin1Char(' ') + value;
}

// The code of precompiled pixels that came without one, from the record's
// size and precision: one channel or four, 8-bit unless the format says more.
uint32_t rawBitmapFormat(RawDataBitmap& raw, bool color, const NodeRecordFormat& format)
{
    // Sizes for 4 and 4 in colour give 4 << 8 = 1024 bytes at 8 bits. Format 1 doubles that to
    // 2048 and the code becomes 4 | 3 = 7; grey with format 3 gives 256 * 4 = 1024 bytes and 32 |
    // 1 = 33.
    uint64_t size = uint64_t(color ? 4 : 1) << (format.log2Width + format.log2Height);
    uint32_t precision = 0;
    switch (format.format) {
    case 1:
        size *= 2;
        precision = 4;
        break;
    case 2:
        size *= 2;
        precision = 16;
        break;
    case 3:
        size *= 4;
        precision = 32;
        break;
    default:
        break;
    }
    // Shortens the caller's bitmap to what its dimensions need, so trailing bytes are not stored.
    // A block that is already shorter keeps its length. The write of the pixels has to come after
    // this call.
    raw.length = std::min<uint64_t>(raw.length, size);
    return precision | (color ? 3u : 1u);
}

// The fonts a cook finds by name: the installed ones, read on first use, and
// the font resources cooks met, under their URLs. Cooks on several threads
// take turns.
std::mutex& cookFontsLock()
{
    // Held not only for a lookup but for as long as a font pointer from the database is in use,
    // since another cook could add fonts in between.
    static std::mutex lock;
    return lock;
}

// To be called with cookFontsLock held. The database is allocated and not destroyed, so nothing
// can reach it after its destructor during process exit.
Tev::Font::FontDatabase& cookFonts()
{
    static Tev::Font::FontDatabase* fonts = new Tev::Font::FontDatabase; // lives as long as the process
    return *fonts;
}

// A family named without a style stands for its upright face, not for
// whichever face of the family the database met last.
const stbtt_fontinfo* findCookFont(Tev::Font::FontDatabase& fonts, const QString& name)
{
    // A name with '|' or U+001F already carries its style and goes straight to the general lookup.
    // For a bare family the first style of the list that exists wins: one that has "Bold" and
    // "Book" gives "Book". With none of the five, the general lookup decides.
    if (!name.contains(QLatin1Char('|')) && !name.contains(QChar(0x1F))) {
        const QStringList styles = fonts.styles(name);
        for (const char* upright : {"Regular", "Book", "Normal", "Roman", "Medium"}) {
            if (styles.contains(QLatin1String(upright)))
                return fonts.font(name, QLatin1String(upright));
        }
    }
    return Tev::VGRDataControl::findFont(&fonts, name);
}

// Null for a parameter that is absent, empty or driven by a function graph. std::get throws on a
// value of another type, so the name has to be that of a resource parameter; writeText tests the
// kind itself because "fontdata" may also be a string.
const ResourceStruct* resourceOf(const CompNodeStruct& node, Text name)
{
    const ParamPtr* found = node.parameters.find(name);
    if (found == nullptr || !*found || (*found)->kind == KindFunctionGraph)
        return nullptr;
    return std::get<ResourceSPtr>((*found)->value).get();
}

} // namespace

// Stores the bytes in a block of their own and writes one word to the stream, the reference to it.
// An empty input still gets a block and a reference, which keeps the number of words in the record
// the same.
void AssemblyBackEnd::writeFixedBytes(const void* data, size_t size, AsmStream& stream)
{
    const AsmBlock block = buffer().reserveBlock(static_cast<uint32_t>(size));
    // With size 0 the data pointer may be null, as for an absent second pixel block, and memcpy
    // must not be given a null pointer even for no bytes.
    if (size > 0)
        std::memcpy(buffer().blockData(block), data, size);
    stream.writeReference(block.id);
}

// Has an effect only for embedded resources; a file leaves the handle unset. Callers release once
// they have stored or decoded the bytes.
void ResourceBytes::release()
{
    if (auto* resolver = Tev::VGRDataControl::resourceResolverOf(this->resolver))
        resolver->unload(false);
}

// The outcome is read from bytes: null means nothing could be read, non-null but empty means a
// file without content. The path is filled in even when reading fails, so that the caller can name
// it in its message.
ResourceBytes AssemblyBackEnd::resourceBytes(const ResourceStruct& resource) const
{
    ResourceBytes read;
    Tev::VGRDataControl::ResourceListener* listener =
        Tev::VGRDataControl::ResourceListener::fromResource(resource.content);
    // A path with a tile variable names one file per UV tile: the one of
    // the tile being cooked. The variable stands for digits only, so the
    // folder checked when the resource was loaded stays the same.
    const std::array<int32_t, 2> tile = m_handle.context().uvTile;
    const Tev::VGRDataControl::ResourceContext context(Tev::Core::UVTileCoordinate{tile[0], tile[1]});
    // Embedded bytes: no path and no archive entry are set, and empty data leaves bytes null, so
    // callers treat it as a resource that cannot be loaded.
    if (listener != nullptr && listener->sourceKind() == 2) {
        read.resolver = listener->resolver(context);
        if (auto* resolver = Tev::VGRDataControl::resourceResolverOf(read.resolver)) {
            const QByteArray& bytes = resolver->data();
            if (!bytes.isEmpty())
                read.bytes = bytes;
        }
        read.formatHint = listener->format().toLatin1();
        return read;
    }
    // Files are read at the path the load stage checked against the folders
    // a cook may read, also for a resource without listener.
    read.path = context.resolvePath(resource.filePath);
    // No path came out, so both bytes and path stay empty and callers fall back to the resource's
    // URL in their message.
    if (read.path.isEmpty())
        return read;
    read.formatHint = QFileInfo(read.path).suffix().toLatin1();
    // A path that names something on disk is read as a regular file only,
    // opened without blocking (a FIFO would hang the cook); the archive
    // manager serves the entries inside archives.
    if (QFileInfo::exists(read.path) || QFileInfo(read.path).isSymLink()) {
        QFile file;
        if (Tev::CrucBase::openRegularFile(file, read.path)) {
            QByteArray bytes = file.readAll();
            // Turns a null array from an empty file into an empty one that is not null, so that
            // isNull() keeps meaning "could not be read".
            read.bytes = bytes.isEmpty() ? QByteArray("", 0) : bytes;
        }
        return read;
    }
    const QString url = Tev::Core::UrlUtils::fromLocalFile(read.path);
    Tev::Archive::ArchiveManager* archives = Tev::Archive::ArchiveManager::instance();
    read.entry = archives->entry(url, Tev::Archive::ArchiveManager::UseDefaultArchive);
    if (read.entry && read.entry->isFile) {
        // The entry knows its own format better than the path does, so its suffix replaces the
        // hint taken from the path, unless it is empty.
        if (!read.entry->suffix.isEmpty())
            read.formatHint = read.entry->suffix.toLatin1();
        if (const auto device = archives->open(url, Tev::Archive::ArchiveManager::UseDefaultArchive)) {
            QByteArray bytes = device->readAll();
            if (!bytes.isNull())
                read.bytes = bytes.isEmpty() ? QByteArray("", 0) : bytes;
        }
        return read;
    }
    // An entry that is not a file, such as a folder, is dropped here: writeBitmapResource reads
    // placement attributes from any entry it is given.
    read.entry.reset();
    // Only regular files, opened without blocking (a FIFO would hang the cook).
    QFile file;
    if (Tev::CrucBase::openRegularFile(file, read.path)) {
        QByteArray bytes = file.readAll();
        read.bytes = bytes.isEmpty() ? QByteArray("", 0) : bytes;
    }
    return read;
}

// One message over four lines: the translated headline, then URL, file path and graph. The path
// may be empty for embedded resources.
QString AssemblyBackEnd::locatedMessage(const char* headline, CompNodeStruct& node, const QString& url,
                                        const QString& path) const
{
    const QString graph = node.owner != nullptr ? node.owner->url : tr("unknown graph");
    return tr(headline) + detailLine("Url:", url) + detailLine("File Path:", path) + detailLine("From Graph:", graph);
}

// ---- Text ----

void AssemblyBackEnd::writeText(CompNodeStruct& node, RecordAreas& areas)
{
    // Fills two areas side by side. Values go to the parameters in the order of the calls below,
    // while their kinds go to two-bit fields of one word: text at bit 0, background at 2, front
    // colour at 4, position at 6, font size at 8, matrix at 10, alignment at 12. The matrix is
    // written before the position although its field lies higher, so moving a call changes the
    // record's layout.
    AsmStream& fw = areas.filterWords.stream();
    AsmStream& pa = areas.parameters.stream();
    const bool background = writeInputNodeIndex(node, "background", pa);
    // A connected background writes the source node's index and is marked 3; only without a
    // connection is a colour written, with its own kind in the same field.
    uint32_t word = (background ? 3u : static_cast<uint32_t>(writeColorValue(node, kFlags, "background", pa))) << 2;
    word |= static_cast<uint32_t>(writeColorValue(node, kFlags, "frontcolor", pa)) << 4;
    word |= static_cast<uint32_t>(writeParameter<ValueInstance::Float4>(node, node, kFlags, "matrix22", pa)) << 10;
    word |= static_cast<uint32_t>(writeParameter<ValueInstance::Float2>(node, node, kFlags, "position", pa)) << 6;
    word |= static_cast<uint32_t>(writeParameter<ValueInstance::Float>(node, node, kFlags, "fontsize", pa)) << 8;
    int32_t alignment = 0;
    const ValueKind alignmentKind = writeParameter<ValueInstance::Int>(node, node, 6, "alignment", pa, &alignment);
    // The field holds the alignment itself, not a kind, with 3 kept for a dynamic one. A value of
    // 2 gives 0x2000, an out-of-range 7 becomes 1 and gives 0x1000, dynamic gives 0x3000.
    word |= (alignmentKind == Dynamic ? 3u : static_cast<uint32_t>(alignment > 2 || alignment < 0 ? 1 : alignment))
            << 12;

    // The text: its UTF-16 code units, one a word.
    std::string text;
    std::optional<BytecodeProgram> program;
    const ValueKind textKind = resolution().resolveParameter<ValueInstance::String>(node, kFlags, "text", text, &program);
    uint32_t textReference = 0;
    bool textIsReference = false;
    // A dynamic text is not computed in the record: it names the first input its program depends
    // on. Adding that input to usedInputs records that the node needs it.
    if (textKind == Dynamic && program && !program->dependencies.empty()) {
        textReference = program->dependencies.front();
        node.usedInputs.push_back(textReference);
        word |= 2u;
    } else if (textKind == Constant) {
        const QString units = QString::fromStdString(text);
        // Sized from the UTF-8 length, which is never less than the number of UTF-16 units, plus a
        // word for the count. "é" is two bytes and one unit: 12 bytes reserved, 8 written.
        const AsmBlock block = buffer().reserveBlock(static_cast<uint32_t>(4 * text.size() + 4));
        AsmStream stream(buffer(), block);
        stream.writeUInt32(static_cast<uint32_t>(units.size()));
        for (QChar unit : units)
            stream.writeUInt32(unit.unicode());
        textReference = block.id;
        textIsReference = true;
    }

    // The font: the bytes of a font resource, stored once per assembly. A
    // node rebuilt from a precompiled assembly carries its font block as it
    // was stored there, hash first.
    std::optional<uint32_t> fontBlock;
    uint32_t fontIndex = 0;
    const AsmNodeData* precompiled = asmNodeData(node);
    const ParamPtr* fontParameter = node.parameters.find("fontdata");
    // The stored block starts with two words, hash and length, so anything under 8 bytes cannot be
    // one. A blob takes precedence over the "fontdata" parameter.
    if (node.blob != nullptr && node.blobLength >= 8) {
        uint32_t hash = 0;
        std::memcpy(&hash, node.blob, sizeof hash);
        // The same map that storeFont uses, so a font carried by a rebuilt node and the same font
        // from a resource end up in one block.
        auto known = m_fontBlocks.find(hash);
        if (known == m_fontBlocks.end()) {
            const AsmBlock block = buffer().reserveBlock(static_cast<uint32_t>(node.blobLength));
            std::memcpy(buffer().blockData(block), node.blob, node.blobLength);
            known = m_fontBlocks.emplace(hash, block.id).first;
        }
        fontBlock = known->second;
    } else if (fontParameter != nullptr && *fontParameter && (*fontParameter)->kind == KindResource) {
        const ResourceStruct* resource = std::get<ResourceSPtr>((*fontParameter)->value).get();
        if (resource != nullptr && resource->type != "font") {
            report(Errors::Error, tr("The type of resource is invalid. You must use a font resource"));
        } else if (resource != nullptr) {
            ResourceBytes read = resourceBytes(*resource);
            if (!read.bytes.isEmpty()) {
                fontBlock = storeFont(read.bytes);
                std::lock_guard<std::mutex> lock(cookFontsLock());
                // Registered under its URL so that later nodes, also in other cooks of the
                // process, can find it when they name the font by a string.
                cookFonts().addFont(resource->url, read.bytes);
            } else
                report(Errors::Warning, locatedMessage("Can't load resource:", node, resource->url, read.path));
            read.release();
        }
    } else if (fontParameter != nullptr && *fontParameter && (*fontParameter)->kind == TypeString) {
        // A font named by its family (and style): an installed font, or a
        // font resource of the cook already met under its URL.
        const QString name = QString::fromStdString(std::get<std::string>((*fontParameter)->value));
        // Kept to the end of the branch: the font pointer belongs to the shared database and is
        // used twice below.
        std::lock_guard<std::mutex> lock(cookFontsLock());
        Tev::Font::FontDatabase& fonts = cookFonts();
        if (const stbtt_fontinfo* font = findCookFont(fonts, name)) {
            const QByteArray bytes = Tev::Font::FontDatabase::fontFileData(font);
            if (!bytes.isEmpty()) {
                fontBlock = storeFont(bytes);
                // The whole font file is stored, which may hold several faces, so the record also
                // needs the index of the face that was found.
                fontIndex = static_cast<uint32_t>(Tev::Font::FontDatabase::fontIndexInFile(font));
            }
        }
    }

    // The filter words are written last, since the first one gathers bits from all the steps
    // above. Their order is flags, font index or slot, text, font.
    fw.writeUInt32(word);
    fw.writeUInt32(precompiled != nullptr ? precompiled->fontSlot : fontIndex);
    // A constant text is a block id and has to go through writeReference; a dynamic one is an
    // input's uid and is written as a plain number, as is the 0 for no text.
    if (textIsReference)
        fw.writeReference(textReference);
    else
        fw.writeUInt32(textReference);
    if (fontBlock)
        fw.writeReference(*fontBlock);
    else
        fw.writeUInt32(0);
}

// Returns the id of the font's block, writing it on the first call for these bytes and reusing it
// afterwards.
uint32_t AssemblyBackEnd::storeFont(const QByteArray& bytes)
{
    const uint32_t hash = murmurHash3(bytes.constData(), size_t(bytes.size()));
    auto known = m_fontBlocks.find(hash);
    if (known == m_fontBlocks.end()) {
        // Eight bytes more for the hash and the length: a font of 100 bytes takes a block of 108.
        // Blocks taken over from precompiled nodes have the same head.
        const AsmBlock block = buffer().reserveBlock(static_cast<uint32_t>(bytes.size() + 8));
        AsmStream stream(buffer(), block);
        stream.writeUInt32(hash).writeUInt32(static_cast<uint32_t>(bytes.size()));
        stream.writeBytes(bytes.constData(), size_t(bytes.size()));
        known = m_fontBlocks.emplace(hash, block.id).first;
    }
    return known->second;
}

// ---- FX-map trees ----

std::optional<uint32_t> AssemblyBackEnd::writeFxMapNode(FxMapNodesStruct& node, const std::vector<uint32_t>& patternTypes,
                                                        CompNodeStruct& fxmapsNode, ParametersBaseStruct* parentParameters,
                                                        bool inheritFlag)
{
    // Writes the tree depth first: one block per node with its word, its values and then one word
    // per child. A node reached through several parents is written once, and its scope and values
    // are those of the first visit.
    auto written = m_writtenFxNodes.find(&node);
    if (written != m_writtenFxNodes.end())
        return written->second;
    const QString type = node.desc != nullptr ? node.desc->identifier() : QString();
    // The node connected at the named slot, or null. Of several connections with the same name the
    // first one counts.
    auto child = [&](const char* connector) -> FxMapNodesStruct* {
        for (const FxMapConnection& connection : node.inputs) {
            if (connection.name != nullptr && std::strcmp(connection.name, connector) == 0)
                return connection.source;
        }
        return nullptr;
    };
    // Leaves no block behind: the parent gets its child's id directly, and the parameter scope is
    // handed down unchanged.
    if (type == QLatin1String("passthrough")) {
        FxMapNodesStruct* next = child("output");
        return next != nullptr ? writeFxMapNode(*next, patternTypes, fxmapsNode, parentParameters, inheritFlag)
                               : std::nullopt;
    }
    if (type != QLatin1String("paramset") && type != QLatin1String("markov2") && type != QLatin1String("markovn") &&
        type != QLatin1String("addnode")) {
        Tev::debugError("Cooker/Parametrization: Unknown node type.", kSourceFile, __LINE__);
        return std::nullopt;
    }

    // Held by reference across the recursive calls below, which open further blocks, so the buffer
    // must not move a block that is already open.
    AsmStreamBlock& block = buffer().openStreamBlock();
    AsmStream& out = block.stream();
    FxMapDatasStruct* data = node.data;
    ResolutionStage& stage = resolution();
    uint32_t word = 0;
    if (data != nullptr) {
        // Lets the values of this node be resolved through the nearest node above it that has
        // data. A scope already set is kept.
        if (data->parentScope == nullptr)
            data->parentScope = parentParameters;
        uint8_t inherited = 0;
        // A plain value: functions are folded at cook time.
        stage.resolveParameter<ValueInstance::Bool>(*data, PlainValue, "randominherited", inherited, nullptr);
        // The low two bits of the word tell the node type: 0 paramset, 1 markov2, 2 markovn, 3
        // addnode. Bit 3 is common to all of them.
        word |= uint32_t(inherited != 0) << 3;
    }
    std::vector<FxMapNodesStruct*> children;

    if (type == QLatin1String("paramset")) {
        FxMapNodesStruct* outputs[4] = {child("output0"), child("output1"), child("output2"), child("output3")};
        // Four equal outputs are stored as a single child with bit 17. Otherwise bit 16 announces
        // four slots, empty ones included. With nothing connected neither bit is set and no child
        // words follow.
        if (outputs[0] == outputs[1] && outputs[0] == outputs[2] && outputs[0] == outputs[3]) {
            if (outputs[0] != nullptr) {
                word |= 1u << 17;
                children.push_back(outputs[0]);
            }
        } else {
            word |= 1u << 16;
            children.assign(outputs, outputs + 4);
        }
        uint32_t imageWord = 0;
        std::optional<uint32_t> parameterBlock;
        if (data != nullptr) {
            int32_t pattern = 0;
            stage.resolveParameter<ValueInstance::Int>(*data, PlainValue, "patterntype", pattern, nullptr);
            uint32_t patternKind = 0;
            uint32_t index = 0;
            // 1 stands for image 0 and 256 upwards for image pattern - 256, so 258 is image 2. 2
            // to 255 are built-in patterns with index pattern - 2, capped at 15: 17 and 200 both
            // give 15. Zero and negative numbers leave kind 0, no pattern.
            if (pattern == 1) {
                patternKind = 2;
            } else if (pattern >= 2 && pattern <= 255) {
                patternKind = 1;
                index = static_cast<uint32_t>(std::min(pattern - 2, 15));
                // Index 14 sets the first flag, index 15 sets both. The flags belong to the whole
                // assembly and are only ever added to here.
                if (index > 13)
                    m_handle.assemblyFlags |= 1u;
                if (index > 14)
                    m_handle.assemblyFlags |= 8u;
            } else if (pattern >= 256) {
                patternKind = 2;
                index = static_cast<uint32_t>(pattern - 256);
            }
            // The values go to a block of their own, in the order of the writes below, and each
            // write's kind lands in the word. Without a pattern only the seed and the branch
            // offset are written.
            AsmStreamBlock& parameters = buffer().openStreamBlock();
            AsmStream& ps = parameters.stream();
            word |= uint32_t(writeParameter<ValueInstance::Int>(*data, fxmapsNode, kFlags, "randomseed", ps)) << 4;
            if (patternKind != 0) {
                int32_t blending = 0;
                stage.resolveParameter<ValueInstance::Int>(*data, PlainValue, "blendingmode", blending, nullptr);
                word |= uint32_t(blending != 0) << 18;
                // Opacity follows the type of the FX-map node itself: one grey value or a colour.
                const ValueKind opacity = fxmapsNode.valueType == TypeGrayscale
                                              ? writeParameter<ValueInstance::Grey>(*data, fxmapsNode, kFlags, "opacity", ps)
                                              : writeParameter<ValueInstance::Colour>(*data, fxmapsNode, kFlags, "opacity", ps);
                word |= uint32_t(opacity) << 19;
            }
            word |= uint32_t(writeParameter<ValueInstance::Float2>(*data, fxmapsNode, kFlags, "branchoffset", ps)) << 21;
            if (patternKind != 0) {
                word |= uint32_t(writeParameter<ValueInstance::Float2>(*data, fxmapsNode, kFlags, "frameoffset", ps)) << 23;
                word |= uint32_t(writeParameter<ValueInstance::Float2>(*data, fxmapsNode, kFlags, "patternsize", ps)) << 25;
                word |= uint32_t(writeParameter<ValueInstance::Float>(*data, fxmapsNode, kFlags, "patternrotation", ps)) << 27;
                word |= uint32_t(writeParameter<ValueInstance::Float>(*data, fxmapsNode, kFlags, "patternsuppl", ps)) << 29;
            }
            if (patternKind == 2) {
                int32_t imageIndex = static_cast<int32_t>(index);
                // Holds the index apart until it is known to be usable; only a dynamic one is
                // appended to the parameters afterwards. imageIndex starts as the index from the
                // pattern type and is replaced if the parameter gives another.
                AsmStreamBlock scratch(0);
                const ValueKind k = writeParameter<ValueInstance::Int>(*data, fxmapsNode, kFlags, "imageindex",
                                                                       scratch.stream(), &imageIndex);
                uint32_t indexKind = 0;
                bool valid = false;
                if (k == Dynamic) {
                    valid = !patternTypes.empty();
                    indexKind = 2;
                } else {
                    // A constant index must name a connected image of the node's own type. A
                    // dynamic one is unknown at this point, so it is enough that there is some
                    // image.
                    valid = imageIndex >= 0 && size_t(imageIndex) < patternTypes.size() &&
                            patternTypes[size_t(imageIndex)] == fxmapsNode.valueType;
                    index = static_cast<uint32_t>(imageIndex);
                    // The word has eight bits for the index, so larger ones are also written in
                    // full to the parameters. Index 300 gives kind 1, the word keeps 300 & 0xFF =
                    // 44, and the parameters hold 300.
                    if (valid && imageIndex >= 256)
                        indexKind = 1;
                }
                if (!valid) {
                    // Without a usable image the node is written as having no pattern.
                    patternKind = 0;
                    index = 0;
                } else {
                    if (k == Dynamic)
                        parameters.append(scratch);
                    else if (indexKind == 1)
                        ps.writeUInt32(static_cast<uint32_t>(imageIndex));
                    int32_t filtering = 0;
                    stage.resolveParameter<ValueInstance::Int>(*data, PlainValue, "imagefiltering", filtering, nullptr);
                    int32_t premul = 0;
                    stage.resolveParameter<ValueInstance::Int>(*data, PlainValue, "imagepremul", premul, nullptr);
                    // Bits 0 and 1 hold the index kind, 2 and 3 the filtering, 4 the
                    // premultiplication. Filtering 5 is clamped to 2, which with premultiplication
                    // gives 8 | 16 = 24.
                    imageWord = indexKind | uint32_t(std::clamp(filtering, 0, 2)) << 2 | uint32_t(premul != 0) << 4;
                }
            }
            word |= patternKind << 6 | (index & 0xFFu) << 8;
            // The mask covers the kind fields at bits 4 to 5 and 19 to 30. If they are all zero
            // and the image index needs no value, the record does not refer to the parameter
            // block.
            if ((word & 0x7FF80030u) != 0 || (imageWord & 3u) != 0)
                parameterBlock = parameters.id();
        }
        // Bit 31 announces the second word, which is left out when it would be 0: a constant index
        // below 256, no filtering, no premultiplication.
        if (imageWord != 0) {
            word |= 1u << 31;
            m_handle.assemblyFlags |= 2u;
            out.writeUInt32(word).writeUInt32(imageWord);
        } else {
            out.writeUInt32(word);
        }
        if (parameterBlock)
            out.writeReference(*parameterBlock);
    } else {
        // Collected apart because the word has to come first in the block but is complete only
        // after the values have been written.
        AsmStreamBlock values(0);
        const bool add = type == QLatin1String("addnode");
        const bool iteration = type == QLatin1String("markovn");
        if (data != nullptr)
            word |= uint32_t(writeParameter<ValueInstance::Int>(*data, fxmapsNode, kFlags, "randomseed",
                                                                values.stream())) << 4;
        if (type == QLatin1String("markov2")) {
            word |= 1u;
            uint32_t mode = 0;
            if (data != nullptr) {
                uint8_t value = 0;
                const ValueKind k = writeParameter<ValueInstance::Bool>(*data, fxmapsNode, 6, "switch", values.stream(),
                                                                        &value);
                // Bits 6 and 7 hold the switch itself when it is constant, 0 or 1, and 2 when it
                // is dynamic. For markovn the same bits hold the value's kind.
                mode = k == Dynamic ? 2 : (value != 0 ? 1 : 0);
            }
            word |= mode << 6;
            children = {child("output0"), child("output1")};
        } else if (iteration) {
            word |= 2u;
            if (data != nullptr)
                word |= uint32_t(writeParameter<ValueInstance::Int>(*data, fxmapsNode, kFlags, "switch",
                                                                    values.stream())) << 6;
            children = {child("output0"), child("output1")};
            // The first two slots are counted even if unconnected, so the count at bit 8 is 2, or
            // 3 with "outputn".
            if (FxMapNodesStruct* extra = child("outputn"))
                children.push_back(extra);
            word |= uint32_t(children.size()) << 8;
        } else if (add) {
            word |= 3u;
            int32_t count = 1;
            if (data != nullptr) {
                const ValueKind k = writeParameter<ValueInstance::Int>(*data, fxmapsNode, kFlags, "numberadded",
                                                                       values.stream(), &count);
                if (k == Dynamic)
                    word |= 1u << 7;
            }
            // The count has 20 bits from bit 8; one that does not fit, or is negative, is stored
            // as 0. A constant 5 gives 0x500, with the type 0x503. Without data it is 1.
            word |= (count >= (1 << 20) || count < 0 ? 0u : uint32_t(count)) << 8;
            // "output1" comes first and always has a slot; "output0" follows only when connected,
            // which bit 6 tells.
            children = {child("output1")};
            if (FxMapNodesStruct* second = child("output0")) {
                word |= 1u << 6;
                children.push_back(second);
            }
        }
        out.writeUInt32(word);
        block.append(values);
    }

    // Entered before the children are visited, so a connection that leads back to this node finds
    // the block's id and does not descend again.
    m_writtenFxNodes[&node] = block.id();
    // A node without data is skipped in the chain of scopes: its children get the scope it was
    // given.
    ParametersBaseStruct* nextParent = data != nullptr ? static_cast<ParametersBaseStruct*>(data) : parentParameters;
    const bool nextInherit = type == QLatin1String("paramset") && data != nullptr;
    for (FxMapNodesStruct* slot : children) {
        std::optional<uint32_t> target;
        if (slot != nullptr)
            target = writeFxMapNode(*slot, patternTypes, fxmapsNode, nextParent, nextInherit);
        AsmStream& stream = block.stream();
        // An unconnected slot, or a child that could not be written, still takes a word, because
        // the position of a word tells which output it belongs to.
        if (target)
            stream.writeReference(*target);
        else
            stream.writeUInt32(0);
    }
    return block.id();
}

// ---- Bitmaps ----

uint32_t AssemblyBackEnd::writeBitmapSource(CompNodeStruct& node, NodeRecordFormat& format, AsmStream& words)
{
    // Returns the source code for the record and writes what it refers to: an input's uid with
    // code 0, pixel blocks with the code of their format, or a zero word with code 3 when there is
    // no image.
    if (node.kind == CompNodeStruct::InputBridge) {
        GraphStruct* root = m_handle.rootGraph();
        ParamInputStruct* input = root != nullptr ? root->findInputByUid(node.uid) : nullptr;
        if (input != nullptr) {
            words.writeUInt32(input->uid);
            node.usedInputs.push_back(input->uid);
            // Passes the node's precision on to the input, which thus expects images in the format
            // the record was written for.
            input->format = static_cast<uint32_t>(format.format);
            return 0;
        }
        // The test is on whether a code came back, not on its value, so a code of 0 would still
        // count as an image.
        Tev::debugError("Cannot find input description\n", kSourceFile, 565);
    } else if (auto code = writeBitmapResource(node, format, words)) {
        format.hasImageData = true;
        return *code;
    }
    words.writeUInt32(0);
    return 3;
}

std::optional<uint32_t> AssemblyBackEnd::writeBitmapResource(CompNodeStruct& node, NodeRecordFormat& format,
                                                             AsmStream& words)
{
    // Empty when the node has no usable pixels; nothing has been written to words in that case, so
    // the caller can put its zero word there. A parameter that is absent or empty leads to
    // precompiled pixels, any other to the resource.
    const ParamPtr* parameter = node.parameters.find("bitmapresourcepath");
    if (parameter == nullptr || !*parameter) {
        // Pixels a node rebuilt from a precompiled assembly carries, stored
        // again as they were.
        const AsmNodeData* precompiled = asmNodeData(node);
        RawDataBitmap* raw = precompiled != nullptr ? precompiled->bitmap.get() : nullptr;
        if (raw == nullptr || raw->block == nullptr)
            return std::nullopt;
        // Has to come before the pixels are written, since working out the format may also shorten
        // raw->length. The result is kept in the bitmap.
        if (raw->format == 0)
            raw->format = rawBitmapFormat(*raw, node.valueType != TypeGrayscale, format);
        writeFixedBytes(raw->block, raw->length, words);
        // This format has two blocks, and both references are written even if the second block is
        // absent.
        if (raw->format == 9)
            writeFixedBytes(raw->secondBlock, raw->secondBlock != nullptr ? raw->secondLength : 0, words);
        return raw->format;
    }
    const ResourceStruct* resource = resourceOf(node, "bitmapresourcepath");
    if (resource == nullptr)
        return std::nullopt;
    if (resource->type != "bitmap") {
        report(Errors::Error, tr("The type of resource is invalid. You must use a %1").arg(tr("bitmap resource")));
        return std::nullopt;
    }
    ResourceBytes read = resourceBytes(*resource);
    if (read.bytes.isNull()) {
        report(Errors::Warning, tr("Can't load resource: ") + (read.path.isEmpty() ? resource->url : read.path));
        return std::nullopt;
    }
    BitmapEncodeJob job;
    // Points into read.bytes without copying, so read must stay alive and unchanged until the
    // bitmap has been prepared.
    job.data = reinterpret_cast<const uint8_t*>(read.bytes.constData());
    job.size = read.bytes.size();
    job.log2Width = format.log2Width;
    job.log2Height = format.log2Height;
    job.color = node.valueType != TypeGrayscale;
    job.resizeMode = resolution().parameterValue<ValueInstance::Int>(node, "resizemethod") == 0;
    job.precision = format.format;
    job.cookedFormat = static_cast<int32_t>(resource->cookedFormat);
    job.cookedQuality = resource->cookedQuality;
    job.colorSpace = resource->colorSpace;
    job.premultipliedAlpha = resource->premultipliedAlpha != 0;
    job.colorEngine = m_colorEngine;
    job.formatHint = read.formatHint;
    // A layer of a layered document placed where it lies on the whole page.
    if (read.entry && read.entry->attributes.contains(QStringLiteral("supportsize")) &&
        read.entry->attributes.contains(QStringLiteral("offset"))) {
        const Tev::VGRDataControl::ResourceListener* listener =
            Tev::VGRDataControl::ResourceListener::fromResource(resource->content);
        const QString fullFrame = listener != nullptr ? listener->optionValue(QStringLiteral("fullframe")) : QString();
        if (!fullFrame.isEmpty() && fullFrame != QLatin1String("0") && fullFrame != QLatin1String("false")) {
            job.supportSize = read.entry->attributes.value(QStringLiteral("supportsize")).toSize();
            job.offset = read.entry->attributes.value(QStringLiteral("offset")).toPoint();
            job.clearColorBlack = read.entry->attributes.value(QStringLiteral("clearcolorblack")).toBool();
        }
    }

    BitmapEncodeResult result;
    const bool prepared = prepareBitmapResource(result, job);
    // Released on success and failure alike, and only after the job that reads the bytes is done.
    // What is stored below comes from the result, not from the source.
    read.release();
    if (!prepared) {
        report(Errors::Warning, locatedMessage("Can't decode bitmap:", node, resource->url, read.path));
        return std::nullopt;
    }
    // The stored precision can differ from the one asked for, so the caller's format is brought
    // into line with the pixels written.
    format.format = static_cast<int>(result.storedPrecision);
    if (resource->cookedFormat == 4)
        m_handle.addCompressedImageBytes(result.data.size() + result.alphaData.size());
    writeFixedBytes(result.data.data(), result.data.size(), words);
    // Separate alpha adds a second reference; without it the record has just the one.
    if (!result.alphaData.empty())
        writeFixedBytes(result.alphaData.data(), result.alphaData.size(), words);
    return result.code;
}

// ---- Vector drawings ----

void AssemblyBackEnd::writeVectorResource(CompNodeStruct& node, Text parameter, bool mask, bool grey,
                                          AsmStream& stream)
{
    // Whatever happens, one reference is written to the stream: stored geometry, geometry read
    // from the resource, or a block of four zero bytes. Geometry carried by the node comes first
    // and is stored unchanged.
    if (node.blob != nullptr) {
        writeFixedBytes(node.blob, node.blobLength, stream);
        return;
    }
    const ResourceStruct* resource = parameter != nullptr ? resourceOf(node, parameter) : nullptr;
    if (resource != nullptr && resource->type != "svg") {
        report(Errors::Error, tr("The type of resource is invalid. You must use a %1").arg(tr("SVG resource")));
        // Treated as no drawing from here on, so the loading warning below is not added to this
        // error.
        resource = nullptr;
    }
    if (resource != nullptr) {
        ResourceBytes read = resourceBytes(*resource);
        if (!read.bytes.isNull()) {
            QBuffer device(&read.bytes);
            device.open(QIODevice::ReadOnly | QIODevice::Text);
            AsmStreamBlock& geometry = buffer().openStreamBlock();
            VectorResourceOptions options;
            // Qualities up to 0.1 count as not set and give a tolerance of 4; a quality of 2.5 is
            // used as it is.
            options.tolerance = resource->cookedQuality <= 0.1f ? 4.0f : resource->cookedQuality;
            options.mask = mask;
            options.grayscale = grey;
            std::vector<VectorMessage> messages;
            const bool loaded = readVectorResource(geometry.stream(), device, options, &messages);
            read.release();
            // Messages are passed on whether or not the drawing loaded; after a failed load the
            // located warning below follows them.
            for (const VectorMessage& message : messages) {
                const int32_t level = message.level == 0 ? Errors::Warning : message.level == 1 ? Errors::Error : 0;
                report(level, QString::fromStdString(message.text));
            }
            if (loaded) {
                // The reference is written only after a successful read, so the record does not
                // point to geometry that was left half read.
                stream.writeReference(geometry.id());
                return;
            }
        }
        // Also for a resource nothing can be read through: the drawing
        // would otherwise go missing without a word.
        report(Errors::Warning, locatedMessage("Can't load resource:", node, resource->url, read.path));
    }
    const uint32_t zero = 0;
    writeFixedBytes(&zero, sizeof zero, stream);
}

} // namespace Tev::Cooker::Detail
