// The asset that holds the layer stack of one material: one layer tree kept
// in a stack document (the asset's external file), loaded and unloaded by the
// asset database's load locking. Rendering the asset evaluates the tree.
#pragma once

#include <QPointer>

#include "renderablebase/assets/RenderableAsset.h"

#include <QFuture>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Tev::MetaCompositing {

class Tree;

namespace Evaluation {
class TreeRenderer;
}

class TreeAsset : public Tev::RenderableBase::RenderableAsset {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;
    static const QString& typeName();

    explicit TreeAsset(QObject* parent = nullptr);
    ~TreeAsset() override;

    void initTreeAsset(const QString& assetName, const Tree& prototype);
    Tree* tree() const;
    Tree* cloneTree() const;
    // The evaluation structures of the held tree, rebuilt.
    void updateStructures();

    const QString& assetTypeName() const override;
    const QString& assetKind() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    void updateDependencies() override;
    QByteArray generateId() const override;
    void load() override;
    void unload() override;
    // Why the last load refused the stack document, in words for the window
    // ("it lists 200001 stages, more than the 5000 a stack may hold; ..."):
    // a document wider or deeper than a stack may be. Empty once a load kept
    // a tree, and for other failures, which only the log tells.
    QString loadRefusal() const;
    QStringList debugInfo() const override;

    Tev::RenderableBase::RenderableIODesc* getIODesc() override;
    // Renders the stack through the asset's tree renderer, made on first use;
    // a one-off render (an export's) through a tree renderer of its own,
    // which goes once the render has ended, so that neither its results nor
    // its resolution replace what the asset's renderer keeps for the view.
    QFuture<Tev::RenderableBase::Results> render(Tev::RenderableBase::RenderParameters parameters,
                                                 std::shared_ptr<Tev::Async::AsyncController> controller) override;

    // The asset's tree renderer, made when missing (null without a tree).
    Evaluation::TreeRenderer* renderer();
    // Cancels the asynchronous controller of the request being served.
    void cancelRendering();
    // Hands the held tree to the renderer, when there is one.
    void updateRendererTree();

signals:
    void topologyChanged();
    void blendModeChanged();
    void nodeVisibilityChanged();

private:
    struct OneOffRender {
        uint64_t serial = 0;
        Evaluation::TreeRenderer* renderer = nullptr;
        QFuture<Tev::RenderableBase::Results> future;
    };

    void replaceTree(Tree* tree);
    // With m_renderMutex held.
    QFuture<Tev::RenderableBase::Results> renderOneOff(const Tree& tree,
                                                       const Tev::RenderableBase::RenderParameters& parameters,
                                                       std::shared_ptr<Tev::Async::AsyncController> controller);
    void endOneOff(uint64_t serial);
    // With m_renderMutex held.
    Evaluation::TreeRenderer* rendererLocked(const Tree& tree);

    mutable std::mutex m_treeMutex;     // guards m_tree between loads and readers
    mutable std::recursive_mutex m_renderMutex; // guards the renderer and m_currentRender
    // A child of the asset; whoever deletes it (a test, the parent) leaves
    // this null.
    QPointer<Evaluation::TreeRenderer> m_renderer;
    QFuture<Tev::RenderableBase::Results> m_currentRender;
    // Running one-off renders, each with its renderer (owned, a child of none).
    std::vector<OneOffRender> m_oneOffRenders;
    uint64_t m_oneOffSerial = 0;
    Tree* m_tree = nullptr;
    QString m_loadRefusal; // guarded by m_treeMutex
};

} // namespace Tev::MetaCompositing
