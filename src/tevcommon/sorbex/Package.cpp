/*
 * Turns the bytes of a cooked archive into a parsed description, decides how much of it the
 * library may take, and answers queries about its graphs from that description. create reads the
 * file, has the PackageDesc constructor unpack it, throws when no link data came out, and then
 * fixes the offer: a leading run of the graphs and, for each, a leading run of its presets.
 * getGraphInfo later converts one graph into the application's input, output and preset objects
 * and keeps the result by URL under the package's mutex. createGraphInstance builds an engine
 * instance from the same description and passes it a shared pointer obtained through the weak self
 * pointer that create sets. fromArchiveAsset puts a process-wide cache of weak pointers in front
 * of create.
 */
#include "sorbex/Package.h"

#include "sorbex/InputValueConversion.h"
#include "sorbex/SorbexLogger.h"
#include "sorbex/evaluation/RefusalWords.h"

#include "assets/Asset.h"
#include "assets/AssetReference.h"

#include "core/Exception.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "renderablebase/Usage.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "core/files/RegularFile.h"
#include "archive/SevenZipReader.h"

#include "nimbra/description/PackageDesc.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/linking/LinkerApi.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <mutex>
#include <unordered_map>

namespace Tev::Sorbex {

namespace {

// A function-local static is built on first use, so the tag is ready whatever the order in which
// other static objects are initialised.
const std::string& tag()
{
    static const std::string text("Package");
    return text;
}

QString fromUtf8(const Nimbra::String& text)
{
    // The explicit length keeps text that follows an embedded zero byte, which a conversion from
    // the bare pointer would cut off.
    return QString::fromUtf8(text.c_str(), int(text.size()));
}

// The labels of the materials the description of a cooked archive names,
// read without the linker, which refuses the whole archive for a fault in one
// of its assemblies; none when the archive holds no readable description.
QStringList materialsNamedIn(const QByteArray& archive, const Nimbra::PackageOptions& options)
{
    // QBuffer wants a mutable array that outlives it. The copy shares its bytes with the argument
    // until one of them is written, so it costs little.
    QByteArray data = archive;
    QBuffer device(&data);
    Tev::Archive::SevenZipReader reader(&device, Tev::Archive::SevenZipReadOptions::onDemand());
    unsigned count = 0;
    if (!reader.open() || !reader.entryCount(count))
        return {};
    const QString folder = QStringLiteral("assemblies/content/0000/");
    for (unsigned index = 0; index < count; ++index) {
        QString name;
        bool directory = false;
        // Accepts files lying directly in the folder. The slash search starts behind the prefix,
        // so "assemblies/content/0000/a.xml" passes while "assemblies/content/0000/sub/a.xml" is
        // skipped, as is an entry whose name or kind cannot be read.
        if (!reader.entryName(index, name) || !reader.entryIsDirectory(index, directory) || directory ||
            !name.startsWith(folder) || !name.endsWith(QLatin1String(".xml")) ||
            name.indexOf(QLatin1Char('/'), folder.size()) >= 0)
            continue;
        // Only a description the reader would take is decoded: the linker's
        // refusal may come from elsewhere, and a few kilobytes of archive can
        // declare hundreds of megabytes of description.
        uint64_t size = 0;
        // The first matching entry settles the result: an unknown size, a size above the limit or
        // a failed extraction returns no labels instead of moving on to another entry.
        if (!reader.entrySize(index, size) || size > Nimbra::MaxDescriptionSize)
            return {};
        QByteArray text;
        if (!reader.extractEntry(index, text))
            return {};
        // The description is text up to its first zero byte, as the linker
        // hands it over.
        const Nimbra::PackageDesc description(nullptr, 0, text.constData(), options);
        QStringList labels;
        // Graphs without a label are left out, so the list can be shorter than the number of
        // graphs and its indices are not graph indices.
        for (const Nimbra::GraphDesc& graph : description.graphs)
            if (!graph.label.empty())
                labels.append(fromUtf8(graph.label));
        return labels;
    }
    return {};
}

// The mutex guards the map. Weak pointers let a package die with its last user; the expired entry
// stays under its key until the next request for that key replaces it.
struct PackageCache {
    QMutex mutex;
    std::unordered_map<std::string, std::weak_ptr<Package>> packages;
};

PackageCache& packageCache()
{
    static PackageCache cache;
    return cache;
}

// The ";"-separated key=value items of a user tag; a later key wins, an item
// that does not split into exactly two parts is ignored.
std::unordered_map<QString, QString> userTagItems(const QString& userTag)
{
    std::unordered_map<QString, QString> items;
    for (const QString& entry : userTag.split(QLatin1Char(';'))) {
        const QStringList parts = entry.split(QLatin1Char('='));
        // With "a=1;b=2;a=3" the result is a=3 and b=2. "x" gives one part and "x=1=2" gives
        // three, so both are dropped, while "x=" gives two parts and stores an empty value.
        if (parts.size() == 2)
            items[parts[0]] = parts[1];
    }
    return items;
}

using RenderableBase::ParameterDesc;

// A type code without a case here becomes Input_Invalid instead of being cast, so a new engine
// type needs its own line before the application can recognise it.
ParameterDesc::Type descriptionType(int32_t type)
{
    switch (type) {
    case Nimbra::InputType_Float: return ParameterDesc::Float;
    case Nimbra::InputType_Float2: return ParameterDesc::Float2;
    case Nimbra::InputType_Float3: return ParameterDesc::Float3;
    case Nimbra::InputType_Float4: return ParameterDesc::Float4;
    case Nimbra::InputType_Integer: return ParameterDesc::Integer;
    case Nimbra::InputType_Image: return ParameterDesc::Image;
    case Nimbra::InputType_Integer2: return ParameterDesc::Integer2;
    case Nimbra::InputType_Integer3: return ParameterDesc::Integer3;
    case Nimbra::InputType_Integer4: return ParameterDesc::Integer4;
    default: return ParameterDesc::Input_Invalid;
    }
}

ParameterDesc::WidgetType widgetOf(int32_t widget)
{
    // The widget is cast by number, so both enumerations must agree on the values 0 to 6. Anything
    // outside, such as -1 or 7, becomes Widget_Invalid.
    return widget >= 0 && widget <= 6 ? ParameterDesc::WidgetType(widget) : ParameterDesc::Widget_Invalid;
}

template <class Channels, class Names>
void appendUsages(RenderableBase::IODesc& desc, const Nimbra::String& identifier, const Channels& channels,
                  const Names& names, const Nimbra::String& label)
{
    // Names are paired with channels by index and may be fewer: three channels with one name give
    // three usages, the last two with an empty channel name. Surplus names are ignored.
    for (std::size_t i = 0; i < channels.size(); ++i)
        desc.usages.append(RenderableBase::Usage(fromUtf8(identifier),
                                                 i < names.size() ? fromUtf8(names[i]) : QString(),
                                                 fromUtf8(label), RenderableBase::baseUsageFromChannel(channels[i])));
}

// The description object of an input (with `ioDesc` as parent) and where it
// goes; null for a hidden or null input.
std::pair<ParameterDesc*, ParameterKind> getParameterInfo(const Nimbra::InputDescBase* desc,
                                                          RenderableBase::RenderableIODesc& ioDesc)
{
    static const char* const name = "Tev::Sorbex::`anonymous-namespace'::getParameterInfo";
    if (!desc) {
        sorbexLogger().warning(tag()) << name << "(): null input desc";
        return {nullptr, ParameterKind::None};
    }
    // A hidden input and one whose tags contradict its channels both come back as None, and both
    // end here with a warning and no object created.
    const ParameterKind kind = computeParameterType(desc);
    if (kind == ParameterKind::None) {
        sorbexLogger().warning(tag()) << name << "(): invalid input desc";
        return {nullptr, kind};
    }
    ParameterDesc* parameter = nullptr;
    if (kind == ParameterKind::Parameter) {
        parameter = new ParameterDesc(&ioDesc);
    } else {
        // Kind Both comes this way too: an InputDesc is also a ParameterDesc, so one object can
        // stand in both lists of the IO description.
        auto* input = new RenderableBase::InputDesc(&ioDesc);
        Tev::Data::ScopedOptionInhibitor inhibitor(input, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        input->description = fromUtf8(desc->guiDescription);
        input->branchNumber = branchNumberOfGroup(fromUtf8(desc->guiGroup));
        for (uint32_t uid : desc->alteredOutputs)
            input->alteredOutputUids.append(uid);
        // The usages go in before updateDefaultValue runs, because the default it sets depends on
        // them.
        appendUsages(*input, desc->identifier, desc->channels, desc->channelNames, desc->label);
        // The default surface of a built-in usage; the label written below
        // is the input's own.
        input->updateDefaultValue();
        parameter = input;
    }
    // The inhibitor above ended with the else block. This one covers the writes shared by plain
    // parameters and inputs until the function returns.
    Tev::Data::ScopedOptionInhibitor inhibitor(parameter, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    parameter->uid = desc->uid;
    parameter->group = fromUtf8(desc->guiGroup);
    parameter->label = fromUtf8(desc->label);
    parameter->type = descriptionType(desc->type);
    parameter->widget = widgetOf(desc->guiWidget);
    parameter->visibleIf = fromUtf8(desc->guiVisibleIf);
    parameter->identifier = fromUtf8(desc->identifier);
    parameter->enumValues = enumerationItems(*desc);
    fillValueLimits(*desc, *parameter);
    return {parameter, kind};
}

// Unlike getParameterInfo, a null description still yields an object, left at its defaults, so the
// caller can append the result unchecked.
RenderableBase::OutputDesc* getOutputInfo(const Nimbra::OutputDesc* desc, RenderableBase::RenderableIODesc& ioDesc)
{
    auto* output = new RenderableBase::OutputDesc(&ioDesc);
    if (!desc) {
        sorbexLogger().warning(tag()) << "Tev::Sorbex::`anonymous-namespace'::getOutputInfo(): null output desc";
        return output;
    }
    Tev::Data::ScopedOptionInhibitor inhibitor(output, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    // The same order as for inputs: usages, then the default derived from them, then the
    // description's own fields, so that the label and the other texts written last prevail.
    appendUsages(*output, desc->identifier, desc->channels, desc->channelNames, desc->label);
    output->updateDefaultValue();
    output->uid = desc->uid;
    output->group = fromUtf8(desc->guiGroup);
    output->label = fromUtf8(desc->label);
    output->type = descriptionType(desc->type);
    output->widget = ParameterDesc::Widget_Invalid;
    output->visibleIf = fromUtf8(desc->guiVisibleIf);
    output->identifier = fromUtf8(desc->identifier);
    return output;
}

// The bytes of a preset's texts the library keeps.
std::size_t presetTextSize(const Nimbra::Preset& preset)
{
    // Sizes are bytes of the stored strings, not characters. A label "Red", an empty description
    // and one value "0.5" for the identifier "hue" count 3 + 0 + 3 + 3 = 9.
    std::size_t size = preset.label.size() + preset.description.size();
    for (const Nimbra::Preset::InputValue& value : preset.inputValues)
        size += value.identifier.size() + value.value.size();
    return size;
}

// What a record costs in the library beside its texts (its fields' names,
// types and values as the library writes them): measured on the records of
// cooked graphs, rounded up.
constexpr std::size_t graphRecordCost = 8 * 1024;
constexpr std::size_t ioRecordCost = 2 * 1024;
constexpr std::size_t presetRecordCost = 2 * 1024;

std::size_t textsSize(const Nimbra::Vector<Nimbra::String>& texts)
{
    std::size_t size = 0;
    for (const Nimbra::String& text : texts)
        size += text.size();
    return size;
}

std::size_t inputTextSize(const Nimbra::InputDescBase& input)
{
    std::size_t size = input.identifier.size() + input.label.size() + input.guiGroup.size()
                       + input.guiDescription.size() + input.guiVisibleIf.size() + input.userTag.size()
                       + textsSize(input.channelNames);
    // The casts are separate tests, not an else chain, so an input that matches several of these
    // types adds the texts of each. One that matches none counts its common texts alone.
    if (const auto* numerical = dynamic_cast<const Nimbra::InputDescNumericalBase*>(&input))
        size += textsSize(numerical->guiLabels);
    if (const auto* choices = dynamic_cast<const Nimbra::InputDescNumerical<int>*>(&input)) {
        for (const auto& item : choices->comboBoxItems)
            size += item.text.size();
    }
    if (const auto* text = dynamic_cast<const Nimbra::InputDescString*>(&input))
        size += text->defaultValue.size();
    return size;
}

// The graphs the package offers, the first ones of its description, and how
// many presets of each: all of them in the order of the description until the
// package's share is taken.
struct Offer {
    std::size_t graphs = 0;
    // Runs parallel to the described graphs, not just the offered ones: a graph that is left out
    // keeps its place with a count of 0.
    std::vector<std::size_t> presets;
};

Offer offerOf(const Nimbra::PackageDesc& desc)
{
    Offer offer;
    offer.presets.assign(desc.graphs.size(), 0);
    std::size_t count = 0;
    std::size_t textSize = 0;
    std::size_t librarySize = 0;
    // Once set, this stays set for the later graphs too. The offered presets are thus a leading
    // run over the whole package, even when a smaller preset further on would still fit; graphs
    // can still be added after that.
    bool presetsFull = false;
    for (const Nimbra::GraphDesc& graph : desc.graphs) {
        const std::size_t cost = packageLibraryCost(graph);
        // The bound is tested by subtraction: librarySize never exceeds the maximum, so the
        // difference cannot wrap, whereas a sum with a huge cost could. With 8,380,000 of
        // 8,388,608 bytes taken, 8,608 remain, and a graph costing 8,700 ends the loop without
        // trying smaller ones behind it.
        if (offer.graphs == maximumPackageGraphs || cost > maximumPackageLibrarySize - librarySize)
            break;
        librarySize += cost;
        // Taken before the increment, offer.graphs is also the index of the current graph, since
        // the loop stops at the first graph it refuses and skips none.
        std::size_t& kept = offer.presets[offer.graphs];
        ++offer.graphs;
        for (const Nimbra::Preset& preset : graph.presets) {
            const std::size_t size = presetTextSize(preset);
            const std::size_t presetCost = packageLibraryCost(preset);
            // Each bound uses the same subtraction, with totals that never pass their maxima. The
            // preset that breaks a bound is not counted in any total.
            presetsFull = presetsFull || count == maximumPackagePresets
                          || size > maximumPackagePresetTextSize - textSize
                          || presetCost > maximumPackageLibrarySize - librarySize;
            if (presetsFull)
                break;
            ++count;
            textSize += size;
            // Presets draw on the same budget as graphs, so many presets in an early graph can
            // leave later graphs out.
            librarySize += presetCost;
            ++kept;
        }
    }
    return offer;
}

} // namespace

std::size_t packageLibraryCost(const Nimbra::GraphDesc& graph)
{
    // Fixed record costs plus text bytes. A graph with no texts, two inputs and one output, all
    // without texts, costs 8192 + 3 * 2048 = 14,336 bytes.
    std::size_t size = graphRecordCost + graph.packageUrl.size() + graph.label.size() + graph.description.size()
                       + graph.category.size() + graph.keywords.size() + graph.author.size() + graph.authorUrl.size()
                       + graph.userTag.size();
    for (const Nimbra::InputDescPtr& input : graph.inputs) {
        // Null inputs cost nothing, as getGraphInfo makes no object for them. An input hidden by
        // its tags is still counted, so the figure can be higher than what gets listed.
        if (input)
            size += ioRecordCost + inputTextSize(*input);
    }
    for (const Nimbra::OutputDesc& output : graph.outputs)
        size += ioRecordCost + output.identifier.size() + output.label.size() + output.guiGroup.size()
                + output.guiVisibleIf.size() + output.userTag.size() + textsSize(output.channelNames);
    return size;
}

std::size_t packageLibraryCost(const Nimbra::Preset& preset)
{
    return presetRecordCost + presetTextSize(preset);
}

// The description and the counts are filled by create before the package is handed out and not
// changed afterwards, which is why they are read without a lock. The mutex guards graphInfos.
struct Package::Private {
    // Weak on purpose: a shared pointer held by the package to itself would keep it alive for
    // good.
    std::weak_ptr<Package> self;
    std::unique_ptr<Nimbra::PackageDesc> desc;
    // By graph, in the description's order.
    std::vector<std::size_t> offeredPresets;
    PresetCount presetCount;
    GraphCount graphCount;
    // Keyed by the URL as the caller spelled it, so two spellings of one graph hold two separate
    // records. Mutable because the const getGraphInfo fills it.
    mutable std::unordered_map<QString, GraphInfoSPtr> graphInfos{8};
    mutable std::mutex mutex;
};

Package::Package()
    : d(std::make_unique<Private>())
{
    d->graphInfos.max_load_factor(1.0f);
}

Package::~Package() = default;

const Nimbra::PackageDesc* Package::desc() const
{
    // The pointer is borrowed and stays valid only as long as the package lives.
    return d->desc.get();
}

Package::PresetCount Package::presetCount() const
{
    return d->presetCount;
}

Package::GraphCount Package::graphCount() const
{
    return d->graphCount;
}

ArchiveRefusedException::ArchiveRefusedException(const std::string& message, const QString& reason,
                                                 const QStringList& materials)
    : Exception(message)
    , m_reason(reason)
    , m_materials(materials)
{
}

PackageSPtr Package::create(const QUrl& url)
{
    // The constructor is private, which rules out std::make_shared, so the object is made here and
    // wrapped at once. The self pointer can be set only after that, when the shared owner exists.
    PackageSPtr package(new Package());
    package->d->self = package;
    // Control does not come back from this call: it throws, and unwinding releases the half-built
    // package. The materials stay at their default, an empty list.
    const auto refuse = [&url](const std::string& detail, const QString& reason) {
        Tev::Exception::Detail::throwLogged<ArchiveRefusedException>(
            sorbexLogger(), tag(),
            "Tev::Sorbex::Package::create(): Failed to read VGRAR file <" + url.toString().toStdString() + ">" + detail,
            reason);
    };

    QByteArray bytes;
    QFile file;
    if (Tev::CrucBase::openRegularFile(file, url.toLocalFile()))
        bytes = file.readAll();
    // One test covers three cases: a file that could not be opened, a read that returned nothing
    // and a file of zero length. A URL that is not a local file ends here as well, since
    // toLocalFile gives an empty path for it.
    if (bytes.isEmpty())
        Tev::Exception::Detail::throwLogged<ArchiveRefusedException>(
            sorbexLogger(), tag(), "Tev::Sorbex::Package::create(): Unable to read vgrar files " + url.toString().toStdString(),
            QObject::tr("the file cannot be read, or it is empty"));

    Nimbra::PackageOptions options;
    options.allowedFormats = 0x7FF;
    options.mipmapMode = 0;
    package->d->desc = std::make_unique<Nimbra::PackageDesc>(bytes.constData(), uint64_t(bytes.size()), options);
    // Tested before the general refusal below, whose condition holds here too: that branch may
    // open the archive a second time to name its materials, and an archive refused for an unsafe
    // path must not be read again.
    if (!package->d->desc->linkData && package->d->desc->unpackStatus == Nimbra::Details::LinkerUnsafeName)
        refuse(": it names an entry by an unsafe path (absolute, or with a \"..\" step), and none of it is read.",
               QObject::tr("it names an entry by an unsafe path (absolute, or with a \"..\" step)"));
    // The linker's reason names the part of the archive at fault; a
    // container it could read still names its materials.
    const Nimbra::String& failure = package->d->desc->unpackFailure;
    if (!package->d->desc->linkData) {
        // The prefix of this text picks the next step. A reason starting with "archive:" means
        // that the container itself failed, so no materials are looked for; any other reason, an
        // empty one included, leads to materialsNamedIn.
        const QString reason = QString::fromUtf8(failure.c_str());
        Tev::Exception::Detail::throwLogged<ArchiveRefusedException>(
            sorbexLogger(), tag(),
            "Tev::Sorbex::Package::create(): Failed to read VGRAR file <" + url.toString().toStdString() +
                ">. It might be corrupted." +
                (failure.empty() ? std::string() : " The linker refused it: " + std::string(failure.c_str())),
            RefusalWords::archiveReason(reason),
            reason.startsWith(QLatin1String("archive:")) ? QStringList() : materialsNamedIn(bytes, options));
    }
    // Computed once and stored, so the URLs, the counts and the presets handed out later all
    // follow the same decision.
    const Offer offer = offerOf(*package->d->desc);
    package->d->offeredPresets = offer.presets;
    package->d->graphCount.described = package->d->desc->graphs.size();
    package->d->graphCount.offered = offer.graphs;
    if (offer.graphs < package->d->graphCount.described)
        sorbexLogger().warning(tag()) << "Tev::Sorbex::Package::create(): " << url.toLocalFile() << " describes "
                                      << package->d->graphCount.described << " graphs; it offers the first "
                                      << offer.graphs << ", at most " << maximumPackageGraphs << " graphs and "
                                      << maximumPackageLibrarySize << " bytes of the library a package";
    // Runs over every described graph, offered or not. offeredPresets has one entry for each, 0
    // for those left out, so their presets raise the described count alone.
    for (std::size_t index = 0; index < package->d->desc->graphs.size(); ++index) {
        package->d->presetCount.described += package->d->desc->graphs[index].presets.size();
        package->d->presetCount.offered += package->d->offeredPresets[index];
    }
    if (package->d->presetCount.offered < package->d->presetCount.described)
        sorbexLogger().warning(tag()) << "Tev::Sorbex::Package::create(): " << url.toLocalFile() << " describes "
                                      << package->d->presetCount.described << " presets; it offers the first "
                                      << package->d->presetCount.offered << ", at most " << maximumPackagePresets
                                      << " presets and " << maximumPackagePresetTextSize
                                      << " bytes of their texts a package";
    // An archive whose description cannot be read offers nothing, which the
    // library would otherwise show by leaving it out without a word.
    if (!package->d->desc->descriptionError.empty())
        sorbexLogger().warning(tag()) << "Tev::Sorbex::Package::create(): " << url.toLocalFile()
                                      << " offers no material: "
                                      << QString::fromStdString(std::string(package->d->desc->descriptionError.begin(),
                                                                            package->d->desc->descriptionError.end()));
    return package;
}

PackageSPtr Package::fromArchiveAsset(const Tev::Assets::Asset& asset)
{
    const Tev::Assets::AssetReference* hash = asset.assetHash.value();
    const std::string key = hash ? hash->id().toStdString() : std::string();
    PackageCache& cache = packageCache();
    // Held while create loads the file, so two threads asking for the same hash load it once and
    // share the result; requests for other assets wait meanwhile. When create throws, the locker
    // releases the mutex and the entry stays without a live package, so the next request tries
    // again.
    QMutexLocker lock(&cache.mutex);
    // lock() tests and takes ownership in one step, so the package cannot vanish between the check
    // and the return.
    if (PackageSPtr live = cache.packages[key].lock())
        return live;
    PackageSPtr package = create(asset.resolveExternalFileUrl());
    cache.packages[key] = package;
    return package;
}

std::vector<QString> Package::getGraphUrls() const
{
    std::vector<QString> urls;
    if (!d->desc) {
        sorbexLogger().warning(tag()) << "Tev::Sorbex::Package::getGraphUrls(): null package desc.";
        return urls;
    }
    // Lists the offered graphs alone. createGraphInstance and getGraphInfo search all the
    // described ones, so a URL left out here can still be resolved there.
    for (std::size_t index = 0; index < d->graphCount.offered && index < d->desc->graphs.size(); ++index)
        urls.push_back(fromUtf8(d->desc->graphs[index].packageUrl));
    return urls;
}

std::unique_ptr<GraphInstance> Package::createGraphInstance(const QString& url) const
{
    if (!d->desc) {
        sorbexLogger().warning(tag()) << "Tev::Sorbex::Package::createGraphInstance(): cannot create graph instance "
                                      << url << " because the package desc is null.";
        return nullptr;
    }
    const QString lowered = url.toLower();
    const Nimbra::GraphDesc* found = nullptr;
    for (const Nimbra::GraphDesc& graph : d->desc->graphs) {
        const QString graphUrl = fromUtf8(graph.packageUrl);
        if (graphUrl == lowered) {
            found = &graph;
            break;
        }
        if (graphUrl.compare(lowered, Qt::CaseInsensitive) == 0)
            found = &graph;
    }
    if (!found)
        Tev::Exception::throwParameterException<1>(sorbexLogger(), tag(),
                                                   "createGraphInstance(): Graph URL <" + url.toStdString() +
                                                       "> not found in the package!");
    // The engine instance is built from a GraphDesc that belongs to this package's description,
    // and the wrapper is given a shared pointer to that package.
    auto instance = std::make_unique<GraphInstance>(d->self.lock());
    instance->setEngineInstance(std::make_unique<Nimbra::GraphInstance>(*found));
    return instance;
}

GraphInfoSPtr Package::getGraphInfo(const QString& url) const
{
    if (!d->desc) {
        sorbexLogger().warning(tag()) << "Tev::Sorbex::Package::getGraphInfo(): cannot get graph info for " << url
                                      << " because the package desc is null.";
        return {};
    }
    // Held for the whole build, not just the lookup, so concurrent requests for one spelling get
    // the same record instead of building two.
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto known = d->graphInfos.find(url);
    if (known != d->graphInfos.end())
        return known->second;

    const QString lowered = url.toLower();
    const Nimbra::GraphDesc* graph = nullptr;
    std::size_t offered = 0;
    for (std::size_t index = 0; index < d->desc->graphs.size(); ++index) {
        const Nimbra::GraphDesc& candidate = d->desc->graphs[index];
        // Both sides are lowered and the first match wins, so the case of the request does not
        // matter here, though it does for the lookup above.
        if (fromUtf8(candidate.packageUrl).toLower() == lowered) {
            graph = &candidate;
            // A graph beyond the offered ones still gets its full record, but with a preset count
            // of 0.
            offered = index < d->offeredPresets.size() ? d->offeredPresets[index] : 0;
            break;
        }
    }
    // Nothing has been stored at this point, so an unknown URL leaves no entry behind and is
    // searched for again on the next call.
    if (!graph)
        Tev::Exception::throwParameterException<1>(sorbexLogger(), tag(),
                                                   "getGraphInfo(): Graph URL <" + lowered.toStdString() +
                                                       "> not found in the package!");

    auto info = std::make_shared<GraphInfo>();
    info->label = fromUtf8(graph->label);
    info->description = fromUtf8(graph->description);
    info->category = fromUtf8(graph->category);
    info->keywords = fromUtf8(graph->keywords);
    info->author = fromUtf8(graph->author);
    info->authorUrl = fromUtf8(graph->authorUrl);
    info->userTag = fromUtf8(graph->userTag);

    // Parent of the parameter, input and output objects made below: they are deleted with it and
    // follow it when it moves to another thread. It has no parent itself, as moveToThread
    // requires.
    info->ioDesc.reset(new RenderableBase::RenderableIODesc());
    RenderableBase::RenderableIODesc& ioDesc = *info->ioDesc;
    for (const Nimbra::InputDescPtr& input : graph->inputs) {
        if (!input) {
            sorbexLogger().warning(tag()) << "Tev::Sorbex::Package::getGraphInfo(): the graph desc " << info->label
                                          << " contains a null input desc.";
            continue;
        }
        const auto [parameter, kind] = getParameterInfo(input.get(), ioDesc);
        // The input is hidden or invalid and getParameterInfo has already logged it. It is missing
        // from both lists, yet a preset value for it is still kept below.
        if (!parameter)
            continue;
        if (kind == ParameterKind::Parameter || kind == ParameterKind::Both)
            ioDesc.parameters.append(parameter);
        // The downcast holds because getParameterInfo creates an InputDesc for exactly the kinds
        // tested here. For Both, the same object is already in the parameter list.
        if (kind == ParameterKind::Input || kind == ParameterKind::Both)
            ioDesc.inputs.append(static_cast<RenderableBase::InputDesc*>(parameter));
    }
    for (const Nimbra::OutputDesc& output : graph->outputs)
        ioDesc.outputs.append(getOutputInfo(&output, ioDesc));
    ioDesc.updateParameterIndex();

    for (std::size_t index = 0; index < offered && index < graph->presets.size(); ++index) {
        const Nimbra::Preset& preset = graph->presets[index];
        GraphPreset record;
        record.label = fromUtf8(preset.label);
        record.description = fromUtf8(preset.description);
        for (const Nimbra::Preset::InputValue& value : preset.inputValues) {
            // The uid is tried over all inputs before any identifier, so a uid match on a later
            // input beats an identifier match on an earlier one. A value that fits no input either
            // way is dropped, and the preset keeps its other values.
            const Nimbra::InputDescBase* input = nullptr;
            for (const Nimbra::InputDescPtr& candidate : graph->inputs)
                if (candidate && candidate->uid == value.uid) {
                    input = candidate.get();
                    break;
                }
            if (!input)
                for (const Nimbra::InputDescPtr& candidate : graph->inputs)
                    if (candidate && candidate->identifier == value.identifier) {
                        input = candidate.get();
                        break;
                    }
            if (!input)
                continue;
            const std::string identifier(value.identifier.c_str(), value.identifier.size());
            const int32_t type = specialInputType(value.type, identifier);
            record.values.emplace(value.uid, toQVariant(std::string(value.value.c_str(), value.value.size()), type));
        }
        info->presets.push_back(std::move(record));
    }

    // The description outlives the thread that made it (often a pool thread
    // without an event loop, where a deferred deletion would never run): it
    // lives on the application's thread, where the packages go.
    if (const QCoreApplication* application = QCoreApplication::instance();
        application && info->ioDesc->thread() != application->thread())
        info->ioDesc->moveToThread(application->thread());

    // Stored last, once the record is complete and moved, so an exception on the way leaves no
    // partial entry. The move belongs before this point because moveToThread must be called on the
    // thread the object lives in, which is the one building it.
    d->graphInfos.emplace(url, info);
    return info;
}

ParameterKind computeParameterType(const Nimbra::InputDescBase* desc)
{
    if (!desc) {
        sorbexLogger().warning(tag()) << "Tev::Sorbex::`anonymous-namespace'::computeParameterType"
                                      << "(): null input desc";
        return ParameterKind::None;
    }
    const std::unordered_map<QString, QString> items = userTagItems(fromUtf8(desc->userTag));
    // Checked first, so a hidden input stays hidden whatever its type item says. Either of the two
    // spellings hides it, ignoring case; any other value leaves it visible.
    const auto visibility = items.find(QStringLiteral("crucivel::parameterVisibility"));
    if (visibility != items.end() &&
        (visibility->second.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 ||
         visibility->second.compare(QLatin1String("flase"), Qt::CaseInsensitive) == 0))
        return ParameterKind::None;
    const bool hasChannels = !desc->channels.empty();
    const auto kind = items.find(QStringLiteral("crucivel::parametertype"));
    // Without a type item the channels decide: an input with channels is an Input, one without is
    // a Parameter.
    if (kind == items.end())
        return hasChannels ? ParameterKind::Input : ParameterKind::Parameter;
    // The value is compared with its case. An image with channels is listed on both sides, while a
    // float with channels and the same tag becomes a plain parameter.
    if (kind->second == QLatin1String("parameter"))
        return desc->type == Nimbra::InputType_Image && hasChannels ? ParameterKind::Both : ParameterKind::Parameter;
    // Asking for an input without channels hides it, unlike a missing item, which would make it a
    // parameter.
    if (kind->second == QLatin1String("input"))
        return hasChannels ? ParameterKind::Input : ParameterKind::None;
    // An unknown value counts as no item at all. For an input without channels, "input" therefore
    // gives None while "Input" falls through to here and gives Parameter.
    return hasChannels ? ParameterKind::Input : ParameterKind::Parameter;
}

int branchNumberOfGroup(const QString& group)
{
    static const QString prefix = QStringLiteral("material");
    if (!group.startsWith(prefix, Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    // toUInt fails on an empty rest, on other characters and on overflow, clearing ok. So
    // "material3" gives 2 and "Material12" gives 11, while "material", "materials2" and
    // "material0" fall back to branch 0, the same as "material1".
    const uint number = group.mid(prefix.size()).toUInt(&ok, 10);
    return ok && number != 0 ? int(number) - 1 : 0;
}

} // namespace Tev::Sorbex
