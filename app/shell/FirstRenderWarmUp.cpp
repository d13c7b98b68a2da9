#include "shell/FirstRenderWarmUp.h"

#include "assets/materialutils/MaterialUtilsLogger.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/commands/StackCommands.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/ImageAsset.h"
#include "sorbex/filters/FilterManager.h"

#include "assets/AssetDatabaseService.h"
#include "core/async/AsyncOperation.h"

#include <QImage>
#include <QUrl>

#include <vector>

namespace Tev::CrucGUI {

namespace Commands = Tev::MetaCompositing::StackControl::Commands;

namespace {

const char* const kTag = "FirstRenderWarmUp";

// Power of two like most photographs' textures, and small enough to be
// read and uploaded in a few milliseconds; the stack renders at the
// document's resolution whatever its size.
constexpr int kPhotographSide = 256;

// An 8-bit RGB picture with both smooth gradients and fine detail, read
// back through the image readers the way a photograph is: the stack then
// takes the same texture formats and paths as it does for a photograph.
QImage madeUpPhotograph()
{
    QImage picture(kPhotographSide, kPhotographSide, QImage::Format_RGB888);
    for (int y = 0; y < kPhotographSide; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < kPhotographSide; ++x) {
            row[3 * x] = uchar(x);
            row[3 * x + 1] = uchar(y);
            row[3 * x + 2] = uchar(((x ^ y) & 0x1F) * 8);
        }
    }
    return picture;
}

int bottomNodeId(Tev::MetaCompositing::TreeAsset& stack)
{
    const Tev::MetaCompositing::TreeNode* bottom = Commands::findBottomStage(&stack);
    return bottom ? bottom->id.value() : Tev::MetaCompositing::NoNode;
}

} // namespace

FirstRenderWarmUp::FirstRenderWarmUp(QObject* parent)
    : QObject(parent)
{
    connect(&m_render, &QFutureWatcher<Tev::RenderableBase::Results>::finished, this, [this] {
        if (!m_render.future().isCanceled() && m_render.future().resultCount() > 0)
            m_channels = m_render.future().result();
        finish();
    });
}

FirstRenderWarmUp::~FirstRenderWarmUp()
{
    if (m_controller)
        Tev::Async::cancel(*m_controller);
    m_render.disconnect(this);
    // The stack's unload waits for its render to stop.
    m_stack.reset();
}

bool FirstRenderWarmUp::start(const Tev::RenderableBase::RenderParameters& parameters)
{
    auto& log = Tev::MaterialUtils::materialUtilsLogger();
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    const Tev::Assets::AssetReference* imageToMaterial =
        Tev::Sorbex::FilterManager::instance().getFilterDescReference(QStringLiteral("Image to Material"));
    const Tev::Assets::AssetReference* baseMaterial =
        Tev::Sorbex::FilterManager::instance().getFilterDescReference(QStringLiteral("Base Material"));
    const QString path = m_folder.filePath(QStringLiteral("photograph.png"));
    if (!service || !imageToMaterial || !baseMaterial || !m_folder.isValid()
        || !madeUpPhotograph().save(path, "PNG")) {
        log.warning(kTag) << "start(): the first render is not prepared (no database, filter or folder)";
        QMetaObject::invokeMethod(this, &FirstRenderWarmUp::finish, Qt::QueuedConnection);
        return false;
    }
    // A temporary asset: the library never lists the made-up photograph.
    Tev::Assets::Asset* photograph =
        service->createAsset(QUrl::fromLocalFile(path), Tev::SimpleAssets::ImageAsset::typeName());

    // The stack an import of one photograph builds on an empty stack, each
    // layer inserted the same way, without undo.
    m_stack = std::make_unique<Tev::MetaCompositing::TreeAsset>();
    m_stack->initTreeAsset(QStringLiteral("First render"), Tev::MetaCompositing::Tree());
    try {
        Commands::insertAssetAfter(m_stack.get(), imageToMaterial, bottomNodeId(*m_stack), 0, {});
        Commands::insertAssetsAfter(m_stack.get(), {photograph->ownReference()}, bottomNodeId(*m_stack), 0, {});
        Commands::insertAssetAfter(m_stack.get(), baseMaterial, bottomNodeId(*m_stack), 0, {});
    } catch (const std::exception& error) {
        log.warning(kTag) << "start(): the first render's stack cannot be made: " << error.what();
        m_stack.reset();
        QMetaObject::invokeMethod(this, &FirstRenderWarmUp::finish, Qt::QueuedConnection);
        return false;
    }
    m_controller = std::make_shared<Tev::Async::AsyncController>();
    m_render.setFuture(m_stack->render(parameters, m_controller));
    log.info(kTag) << "start(): rendering a made-up photograph's stack at 2^" << parameters.log2Res;
    return true;
}

void FirstRenderWarmUp::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    Tev::MaterialUtils::materialUtilsLogger().info(kTag)
        << "finish(): the first render is prepared (" << m_channels.size() << " channels)";
    // Only its channels' forms are of use to anyone.
    m_stack.reset();
    m_controller.reset();
    emit finished();
}

} // namespace Tev::CrucGUI
