// Helpers of the material-utility tests: a material asset whose description
// is the real one a workflow gives (one output per channel) and whose renders
// the test holds open or lets finish with CPU surfaces of those channels; the
// process-wide library, dispatcher and render cache in temporary folders.
#pragma once

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/cache/RenderableCacheController.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "assets/AssetDatabaseService.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/async/FutureChain.h"

#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace MaterialUtilsTest {

class WorkflowMaterial : public Tev::RenderableBase::RenderableAsset {
    Q_OBJECT
public:
    explicit WorkflowMaterial(QObject* parent = nullptr);
    ~WorkflowMaterial() override;
    static const QString& typeName();
    const QString& assetTypeName() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData&) override { return false; }
    Tev::RenderableBase::RenderableIODesc* getIODesc() override { return &m_desc; }
    QFuture<Tev::RenderableBase::Results> render(Tev::RenderableBase::RenderParameters parameters,
                                                 std::shared_ptr<Tev::Async::AsyncController> controller) override;
    void release();

    bool open = true;
    std::atomic<int> renders{0};
    std::vector<Tev::RenderableBase::RenderParameters> seen;
    std::vector<Tev::Async::FutureControllerSPtr<Tev::RenderableBase::Results>> pending;

private:
    void finish(const Tev::Async::FutureControllerSPtr<Tev::RenderableBase::Results>& gate);
    Tev::RenderableBase::RenderableIODesc m_desc;
};

class LibraryFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static Tev::Assets::AssetDatabaseService* service() { return Tev::Assets::AssetDatabaseService::instance(); }
    // Inserted under `id`, or temporary (known to the service only) for an empty id.
    WorkflowMaterial* material(const QByteArray& id, bool open = true);
    // Metallic-roughness, CPU engine, 2^log2Res.
    static Tev::RenderableBase::RenderParameters parameters(uint32_t log2Res = 3);
    QString cacheFolder() const;

    QTemporaryDir dataHome;
    QByteArray previousDataHome;
    bool hadDataHome = false;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    std::unique_ptr<Tev::RenderableBase::RenderableCacheController> cache;
    QString cachePath;
    std::vector<QPointer<WorkflowMaterial>> materials;
};

} // namespace MaterialUtilsTest
