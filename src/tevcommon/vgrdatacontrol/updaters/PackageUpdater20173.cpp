/*
 * Replaces the binary baking options of resources by readable names and values. One preorder walk
 * over the package handles both kinds: scene options are decoded, removed and written out through
 * a sink, and the ids of their converters are kept in m_converterIdentifiers; the option of a
 * baked resource met later is exchanged for the identifier found there. The order matters, because
 * a baked resource visited before its scene finds no identifier and loses its option. The two
 * sinks let the same writer fill either the flat option list or the nested tree, whichever held
 * the old value.
 */
#include "vgrdatacontrol/updaters/PackageUpdater20173.h"

#include "vgrdata/content/Options.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdata/content/Tree.h"
#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"

#include <QSize>
#include <QStringList>

namespace Tev::VGRDataControl {

using OptionRecord = Tev::VGRData::Content::Option;
using Tev::VGRData::Content::Options;
using Tev::VGRData::Content::Resource;
using Tev::VGRData::Content::Tree;
using Tev::VGRData::Content::TreeList;
using Tev::VGRData::Content::TreeValueStr;

namespace {

const QString& sceneOptionsName()
{
    static const QString name = QStringLiteral("BakingSceneResourceOptions");
    return name;
}

const QString& resourceOptionsName()
{
    static const QString name = QStringLiteral("BakingResourceOptions");
    return name;
}

QString booleanText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString realText(double value)
{
    // The format gives six decimals, so 0.5 is written as "0.500000".
    return QString::asprintf("%f", value);
}

// Keeps the slashes as part of one flat option name, where TreeSink turns the same name into
// nested lists.
class OptionListSink : public BakingOptionSink {
public:
    explicit OptionListSink(Options& options) : m_options(options) {}
    void add(const QString& name, const QString& value) override
    {
        m_options.appendWithoutHistory(nullptr, OptionRecord::create(name.toStdString(), value.toStdString()));
    }

private:
    Options& m_options;
};

// A name split at "/" is a path of lists ending in a text leaf, as the
// options that became the tree were placed.
class TreeSink : public BakingOptionSink {
public:
    explicit TreeSink(Tree& tree) : m_tree(tree) {}
    void add(const QString& name, const QString& value) override
    {
        // For "a/b/c" the lists a and b are found or created and the leaf c goes into b.
        // KeepEmptyParts yields at least one part even for an empty name, so last() has an element
        // to return.
        const QStringList path = name.split(QLatin1Char('/'), Qt::KeepEmptyParts);
        Tree* current = &m_tree;
        for (int index = 0; index + 1 < path.size(); ++index)
            current = &list(*current, path.at(index)).tree;
        auto leaf = std::make_unique<TreeValueStr>();
        Tev::VGRData::Content::assignDetached(leaf->name, path.last().toStdString());
        Tev::VGRData::Content::assignDetached(leaf->value, value.toStdString());
        current->appendWithoutHistory(nullptr, std::move(leaf));
    }

private:
    static TreeList& list(Tree& tree, const QString& name)
    {
        const std::string text = name.toStdString();
        for (std::size_t index = 0; index < tree.count(); ++index) {
            // Only a list counts as a match; a text leaf of the same name does not keep a new list
            // from being created beside it.
            if (auto* found = dynamic_cast<TreeList*>(tree.elementAt(index)); found && found->name.value() == text)
                return *found;
        }
        auto created = std::make_unique<TreeList>();
        Tev::VGRData::Content::assignDetached(created->name, text);
        // Taken before the move, which leaves the unique_ptr empty.
        TreeList& result = *created;
        tree.appendWithoutHistory(nullptr, std::move(created));
        return result;
    }

    Tree& m_tree;
};

// The returned pointer still belongs to the entries and is valid only as long as they are. Null
// means that no entry passed, and the callers then skip what they would have written from it.
const BakingConverterEntry* firstEntry(const BakingConverterEntries& entries,
                                       const std::function<bool(const BakingConverterEntry&)>& test)
{
    for (const auto& entry : entries) {
        if (test(*entry))
            return entry.get();
    }
    return nullptr;
}

// Tells which properties stay out of a converter's numbered property list. The three common names
// are left out for every converter, the mesh settings only for those that are not vectorial.
bool isExcludedProperty(const QString& name, bool vectorial)
{
    static const QStringList common{QStringLiteral("AbstractMapBaker.OutputSize"),
                                    QStringLiteral("AbstractMapBaker.DilationWidth"),
                                    QStringLiteral("AbstractMapBaker.ApplyDiffusion")};
    static const QStringList image{QStringLiteral("HiPolyMesh"),     QStringLiteral("UseLowPolyAsHighPoly"),
                                   QStringLiteral("MaxHeight"),      QStringLiteral("MaxDepth"),
                                   QStringLiteral("RelativeScale"),  QStringLiteral("UseCage"),
                                   QStringLiteral("CageMesh"),       QStringLiteral("IgnoreBackface"),
                                   QStringLiteral("FilterMethod"),   QStringLiteral("SkewCorrection"),
                                   QStringLiteral("InvertSkewCorrection"), QStringLiteral("SkewMap")};
    return common.contains(name) || (!vectorial && image.contains(name));
}

// Writes one converter under its position, counted from 1: the format of the second goes to
// "bakingresourcemodel/converters/2/format".
void writeConverter(BakingOptionSink& sink, const BakingConverterEntry& entry, int position)
{
    const QString prefix = QStringLiteral("bakingresourcemodel/converters/%1").arg(position);
    const QString id = QString::fromUtf8(entry.converterId);
    sink.add(prefix + QStringLiteral("/converterid"), id);
    sink.add(prefix + QStringLiteral("/format"), entry.format);
    sink.add(prefix + QStringLiteral("/identifier"), entry.identifier);

    const bool vectorial = id == QLatin1String("VectorialMeshConverter");
    const QString group = vectorial ? QStringLiteral("/vectorialmeshconverter/properties/")
                                    : QStringLiteral("/imagemeshconverter/properties/");
    int count = 0;
    for (auto it = entry.properties.cbegin(); it != entry.properties.cend(); ++it) {
        if (isExcludedProperty(it.key(), vectorial))
            continue;
        // Counts only the properties written, so the numbers have no gaps. An image converter with
        // AbstractMapBaker.OutputSize, SubSampling and UseCage stores just SubSampling, as number
        // 1, and the size below is 1.
        ++count;
        sink.add(prefix + group + QString::number(count) + QStringLiteral("/id"), it.key());
        sink.add(prefix + group + QString::number(count) + QStringLiteral("/value"), it.value().toString());
    }
    sink.add(prefix + group + QStringLiteral("size"), QString::number(count));
    sink.add(prefix + QStringLiteral("/isselected"), booleanText(entry.selected));
    // Without a stored size toSize returns an invalid QSize, and -1 is then written for both
    // height and width.
    const QSize size = entry.properties.value(QStringLiteral("AbstractMapBaker.OutputSize")).toSize();
    sink.add(prefix + QStringLiteral("/outputSize/height"), QString::number(size.height()));
    sink.add(prefix + QStringLiteral("/outputSize/width"), QString::number(size.width()));
    // The third switch repeats the bakers' override; the specific one was never stored.
    const bool overrides[] = {entry.overrideCommon, entry.overrideBakers, entry.overrideBakers, entry.overrideCommon};
    for (int index = 0; index < 4; ++index)
        sink.add(prefix + QStringLiteral("/guiProperties/%1/isOverriden").arg(index + 1), booleanText(overrides[index]));
    sink.add(prefix + QStringLiteral("/guiProperties/size"), QStringLiteral("4"));
}

// The first top-level leaf of the tree with one of the two names.
Tev::VGRData::Content::TreeNode* bakingLeaf(Tree& tree, std::size_t& index)
{
    // Counts in the caller's variable: on success index is the position of the leaf, which the
    // caller needs to take it out again; on failure it ends at tree.count().
    for (index = 0; index < tree.count(); ++index) {
        auto* leaf = dynamic_cast<TreeValueStr*>(tree.elementAt(index));
        if (!leaf)
            continue;
        const QString name = QString::fromStdString(leaf->name.value());
        if (name == sceneOptionsName() || name == resourceOptionsName())
            return leaf;
    }
    return nullptr;
}

} // namespace

// Fills each shared section from the first entry that does not override it, and leaves those
// values out when there is none. If the first of three converters overrides the common parameters
// and the second does not, the second supplies the default output size. The result maps converter
// ids to identifiers for the baked resources visited afterwards.
ConverterIdentifiers writeBakingOptions(BakingOptionSink& sink, const BakingSceneOptions& options)
{
    ConverterIdentifiers identifiers;
    const BakingConverterEntries& entries = options.converters;
    const auto property = [](const BakingConverterEntry& entry, const char* name) {
        return entry.properties.value(QString::fromLatin1(name));
    };

    if (const auto* entry = firstEntry(entries, [](const auto& e) { return !e.overrideOutputFile; })) {
        sink.add(QStringLiteral("bakingresourceoutputmodel/folder"), entry->resourceLocation);
        sink.add(QStringLiteral("bakingresourceoutputmodel/nameScheme"), entry->resourceName);
        sink.add(QStringLiteral("bakingresourceoutputmodel/placeIntoSpecificFolder"), booleanText(entry->inSubFolder));
        sink.add(QStringLiteral("bakingresourceoutputmodel/resourceMethod"), QString::number(entry->resourceMethod));
    }
    const auto* detail =
        firstEntry(entries, [](const auto& e) { return isDetailMeshConverter(e) && !e.overrideBakers; });
    if (detail) {
        const QString model = QStringLiteral("bakingresourcemeshesmodel/");
        sink.add(model + QStringLiteral("cagepath"), property(*detail, "CageMesh").toString());
        // Stored inverted: UseCage true gives "false", and a missing UseCage gives "true".
        sink.add(model + QStringLiteral("distanceWith"), booleanText(!property(*detail, "UseCage").toBool()));
        sink.add(model + QStringLiteral("frontal"), realText(property(*detail, "MaxHeight").toDouble()));
        sink.add(model + QStringLiteral("ignoreBackface"), booleanText(property(*detail, "IgnoreBackface").toBool()));
        sink.add(model + QStringLiteral("invertSkew"), booleanText(property(*detail, "InvertSkewCorrection").toBool()));
        sink.add(model + QStringLiteral("matchBy"), QString::number(property(*detail, "FilterMethod").toInt()));
        const QStringList meshes = property(*detail, "HiPolyMesh").toStringList();
        // Meshes are numbered from 1; with an empty list only the size, 0, is written.
        for (int index = 0; index < meshes.size(); ++index)
            sink.add(model + QStringLiteral("meshes/%1/mesh").arg(index + 1), meshes.at(index));
        sink.add(model + QStringLiteral("meshes/size"), QString::number(meshes.size()));
        sink.add(model + QStringLiteral("rear"), realText(property(*detail, "MaxDepth").toDouble()));
        sink.add(model + QStringLiteral("relativeToBb"), booleanText(property(*detail, "RelativeScale").toBool()));
        sink.add(model + QStringLiteral("useSkew"), booleanText(property(*detail, "SkewCorrection").toBool()));
        sink.add(model + QStringLiteral("skewpath"), property(*detail, "SkewMap").toString());
        sink.add(model + QStringLiteral("useLowAsHighPoly"), booleanText(property(*detail, "UseLowPolyAsHighPoly").toBool()));
    }
    const QString defaults = QStringLiteral("bakingresourcedefaultvaluesmodel/");
    if (const auto* entry = firstEntry(entries, [](const auto& e) { return !e.overrideCommon; })) {
        const QSize size = property(*entry, "AbstractMapBaker.OutputSize").toSize();
        sink.add(defaults + QStringLiteral("applyDiffusion"), booleanText(property(*entry, "AbstractMapBaker.ApplyDiffusion").toBool()));
        sink.add(defaults + QStringLiteral("dilationWidth"), QString::number(property(*entry, "AbstractMapBaker.DilationWidth").toInt()));
        sink.add(defaults + QStringLiteral("outputSize/height"), QString::number(size.height()));
        sink.add(defaults + QStringLiteral("outputSize/width"), QString::number(size.width()));
        sink.add(defaults + QStringLiteral("uvSet"), QString::number(property(*entry, "AbstractMapBaker.UVSet").toInt()));
    }
    // The averaging and subsampling defaults come from the detail converter chosen above, which
    // may be another entry than the one that supplied the output size.
    if (detail) {
        sink.add(defaults + QStringLiteral("averageNormals"), booleanText(property(*detail, "SmoothNormals").toBool()));
        sink.add(defaults + QStringLiteral("subsampling"), QString::number(property(*detail, "SubSampling").toInt()));
    }
    sink.add(defaults + QStringLiteral("format"), QStringLiteral("Portable Network Graphics (*.png)"));
    int position = 0;
    for (const auto& entry : entries) {
        ++position;
        // The key is decoded from UTF-8 just as readBakingConverterId does it, so that the later
        // lookup compares like with like.
        identifiers.insert(QString::fromUtf8(entry->converterId), entry->identifier);
        writeConverter(sink, *entry, position);
    }
    // Written even for an empty list, as is the default format, so options that did not decode
    // leave these two values behind.
    sink.add(QStringLiteral("bakingresourcemodel/converters/size"), QString::number(entries.size()));
    return identifiers;
}

PackageUpdater20173::PackageUpdater20173(const Version& version, int flags) : BaseUpdater(version, flags) {}

QString PackageUpdater20173::title() const
{
    return objectText("Update the bakers informations");
}

QString PackageUpdater20173::description() const
{
    return objectText("Convert the serialized informations from binary to xml");
}

bool PackageUpdater20173::update(int pass, Tev::VGRData::Content::Package* package, const QString&,
                                 QSharedPointer<Tev::Core::Report>&, Tev::Core::ProgressCB*)
{
    // All work is done in pass 1; other passes report success without touching the package.
    if (pass != 1)
        return true;
    // Identifiers left from an earlier run could otherwise be matched to resources of this
    // package.
    m_converterIdentifiers.clear();
    visitObjectTree(
        package, [this](Tev::Data::BaseObject* object) { return convertResourceBakingOptions(object); }, PreOrder);
    return true;
}

// Handles at most one baking option per resource: the first in the option list, or, only when the
// list has none, the first matching top-level leaf of the tree. index, valueAttribute and holder
// describe the find in both cases, so the conversion below need not tell them apart until it
// chooses a sink. The result is true on each path, also when there is nothing to convert.
bool PackageUpdater20173::convertResourceBakingOptions(Tev::Data::BaseObject* object)
{
    auto* resource = dynamic_cast<Resource*>(object);
    if (!resource)
        return true;

    // The option list as written, else the top-level leaves of the tree.
    Options& list = resource->options;
    std::size_t index = 0;
    QString name;
    QString value;
    Tev::Data::Attribute<std::string>* valueAttribute = nullptr;
    Tev::Data::ContainerListBase* holder = nullptr;
    for (; index < list.count(); ++index) {
        Tev::VGRData::Content::Option* option = list.elementAt(index);
        name = QString::fromStdString(option->name.value());
        if (name == sceneOptionsName() || name == resourceOptionsName()) {
            valueAttribute = &option->value;
            holder = &list;
            break;
        }
    }
    if (!holder) {
        // The static_cast holds because bakingLeaf returns only nodes that passed its dynamic_cast
        // to TreeValueStr.
        if (auto* leaf = static_cast<TreeValueStr*>(bakingLeaf(resource->tree, index))) {
            name = QString::fromStdString(leaf->name.value());
            valueAttribute = &leaf->value;
            holder = &resource->tree;
        }
    }
    if (!holder)
        return true;
    // Copied out first, since the scene case takes the element with this attribute out of its
    // holder before it writes.
    value = QString::fromStdString(valueAttribute->value());

    if (name == sceneOptionsName()) {
        // Base64 is undone here, whereas readBakingConverterId below takes the encoded text and
        // decodes it itself.
        const BakingSceneOptions options = readBakingSceneOptions(QByteArray::fromBase64(value.toUtf8()));
        holder->takeWithoutHistory(index);
        if (holder == &list) {
            OptionListSink sink(list);
            // The assignment replaces the whole mapping, so identifiers of an earlier scene that
            // no resource has claimed are gone.
            m_converterIdentifiers = writeBakingOptions(sink, options);
        } else {
            TreeSink sink(resource->tree);
            m_converterIdentifiers = writeBakingOptions(sink, options);
        }
        return true;
    }
    const QString id = readBakingConverterId(value.toUtf8());
    const auto found = m_converterIdentifiers.find(id);
    if (found != m_converterIdentifiers.end()) {
        // The text has to be written before the erase, because found points into the mapping.
        // Erasing lets an identifier serve one resource only.
        valueAttribute->fromString(found.value().toStdString());
        m_converterIdentifiers.erase(found);
    } else {
        // An id that no scene supplied, or a value that does not decode, ends here: the option is
        // removed rather than left in binary form.
        holder->takeWithoutHistory(index);
    }
    return true;
}

} // namespace Tev::VGRDataControl
