// The renderable asset of one graph of a cooked archive: it names its archive
// and the graph's URL inside the package, carries the graph's IO description,
// fills its metadata from the graph's description, offers the graph's presets
// as child preset assets and renders through the evaluation manager. Only its
// material and filter subclasses are made. While loaded it keeps its archive
// loaded, so the package outlives it.
#pragma once

#include "sorbex/GraphInfo.h"
#include "sorbex/GraphInstance.h"

#include "renderablebase/assets/RenderableAsset.h"

#include "assets/LoadLocker.h"

#include <QHash>
#include <QString>

namespace Tev::Sorbex {

class SorbexArchiveAsset;

// The ";"-separated "key=value" items of a graph's user tag; items that do
// not split into exactly two parts at "=" are ignored, a later key wins.
QHash<QString, QString> parseUserTag(const QString& userTag);
// Whether a graph of that user tag is a filter ("crucivel::type=filter"),
// not a material.
bool isFilterUserTag(const QString& userTag);

class GraphAsset : public RenderableBase::RenderableAsset {
    Q_OBJECT
public:
    explicit GraphAsset(QObject* parent = nullptr);
    ~GraphAsset() override;

    bool isExternalFileAvailable() const override;
    QUrl externalFileUrl() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    // MurmurHash3 x64-128 of the archive's id followed by the graph's URL.
    QByteArray generateId() const override;
    bool isMadeAgainFromItsFile() const override;
    void load() override;
    void unload() override;
    QList<Tev::Assets::Asset*> discoverChildren() override;
    RenderableBase::RenderableIODesc* getIODesc() override;
    bool fillPresetDefaultMetaData(const QString& presetName, Tev::Assets::MetaData& metaData) override;
    QFuture<RenderableBase::Results> render(RenderableBase::RenderParameters parameters,
                                            std::shared_ptr<Tev::Async::AsyncController> controller) override;

    virtual void initFromGraphInfo(const Tev::Assets::AssetReference* archive, const QString& graphUrl,
                                   const GraphInfo& info);

    // A new instance of the graph, null without a package; throws
    // Exception<1, ParameterException> when the archive asset is missing.
    GraphInstanceSPtr createTweakedGraphInstance() const;

    // The archive asset of `archiveReference`, or null.
    SorbexArchiveAsset* archiveAsset() const;
    // The graph's description from the archive's package (loading the
    // archive for the call), or null.
    GraphInfoSPtr graphInfo() const;

    Tev::Data::Field<Tev::Assets::AssetReference*> archiveReference;
    Tev::Data::Field<QString> graphName;
    Tev::Data::Field<QString> urlInPackage;
    Tev::Data::Field<RenderableBase::RenderableIODesc*> ioDesc;

private:
    Tev::Assets::LoadLocker m_archiveLock;
};

} // namespace Tev::Sorbex
