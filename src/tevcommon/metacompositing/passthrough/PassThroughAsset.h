// A renderable asset that computes nothing: each output hands back the surface
// given to the input of the same uid. It holds the place of a hidden layer, of
// a blend that lacks a layer, and of the stack's top forwarding the channels
// of a workflow. One exists per distinct IO description, kept by the asset
// database service under an id hashed from that description.
#pragma once

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

namespace Tev::RenderableBase {
class UserWorkflow;
class WorkflowData;
} // namespace Tev::RenderableBase

namespace Tev::MetaCompositing {

class PassThroughAsset : public Tev::RenderableBase::RenderableAsset {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;
    static const QString& typeName();

    explicit PassThroughAsset(QObject* parent = nullptr);
    ~PassThroughAsset() override;

    // Names the asset and makes one input per output of the description,
    // with the output's uid, identifier and usages.
    void initFromIODesc(const Tev::RenderableBase::RenderableIODesc& desc);

    const QString& assetTypeName() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    QByteArray generateId() const override;
    QStringList debugInfo() const override;
    Tev::RenderableBase::RenderableIODesc* getIODesc() override;
    // Any thread; completes at once and shares the input surfaces.
    QFuture<Tev::RenderableBase::Results> render(Tev::RenderableBase::RenderParameters parameters,
                                                 std::shared_ptr<Tev::Async::AsyncController> controller) override;

private:
    Tev::RenderableBase::RenderableIODesc m_ioDesc;
};

// The hash of the description's inputs and outputs: equal descriptions, one id.
QByteArray passThroughAssetId(const Tev::RenderableBase::RenderableIODesc& desc);

// Found by id in the process's asset database service, else made there; the
// service object is its Qt parent (set through the service's event loop when
// made on another thread).
PassThroughAsset* getOrCreatePassThroughAsset(const Tev::RenderableBase::RenderableIODesc& desc);
// The channels the user workflow computes (uids 1, 2, ...), then its custom
// channels set to be computed.
PassThroughAsset* getOrCreatePassThroughAsset(const Tev::RenderableBase::UserWorkflow& workflow);
// Every channel of the workflow; the empty workflow gives the asset without
// inputs and outputs.
PassThroughAsset* getOrCreatePassThroughAsset(const Tev::RenderableBase::WorkflowData& workflow);

// Destroys the pass-through assets the asset database service keeps. Their
// descriptions may hold GPU textures, which only the surface service can
// release: the program's end calls this once the database is closed and
// before the surface service goes. Main thread.
void releaseKeptPassThroughAssets();

} // namespace Tev::MetaCompositing
