#include "viewport/QQSorbexViewportQt3D.h"

#include "viewport/QQSorbexViewportQt3DPrivate.h"
#include "viewport/OpacityCoverageCheck.h"
#include "viewport/QQOffscreenSceneHost.h"

#include "oglbase/DefaultTextures.h"
#include "oglbase/GLContextUtils.h"
#include "oglbase/TextureUtils.h"
#include "oglbase/environment/Environment.h"
#include "update/CrucGuiLogger.h"

#include "core/files/RegularFile.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QQuickWindow>
#include <QThread>
#include <QUrl>
#include <QtQml>
#include <Qt3DRender/QAttribute>
#include <Qt3DRender/QGeometry>
#include <Qt3DRender/QMaterial>

#include <exception>
#include <vector>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_TEXTURE_SWIZZLE_RGBA
#define GL_TEXTURE_SWIZZLE_RGBA 0x8E46
#endif

// The component, its QML types, shaders and default mesh live in this
// library's resources.
static void initViewportResources()
{
    Q_INIT_RESOURCE(viewport);
}

namespace Tev::CrucGUI {

using Tev::RenderableBase::CrucSurfaceSPtr;

namespace {
const char* const kTag = "QQSorbexViewportQt3D";
constexpr int kColorSpaceSRGB = 1;
constexpr int kColorSpaceNormalLeftHanded = 4;

// Runs `emitter` on the item's thread: at once there, queued from the render
// thread, so that QML receivers only ever see the signals on the GUI thread.
template <typename F>
void emitOnItemThread(QObject* item, F emitter)
{
    if (QThread::currentThread() == item->thread())
        emitter();
    else
        QMetaObject::invokeMethod(item, emitter, Qt::QueuedConnection);
}

// The scene graph binds each texture it draws with to the active texture
// unit and samples unit 0: it relies on unit 0 being the active one. Qt 3D
// renders into the same context and leaves another unit active; once its
// frames come on demand, the state is no longer reset after them, and every
// texture of the window (glyphs, the 3D view's own image) would be sampled
// from whatever Qt 3D left bound on unit 0. Called on the render thread just
// before the scene graph records its draws.
void activateSceneGraphTextureUnit()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (context)
        context->functions()->glActiveTexture(GL_TEXTURE0);
}

// A stand-in of the channel (its usage kind's 2 x 2 texels, all alike) in
// the form of the surface's texture: its internal format, its filters, and
// mip levels when it has them. Every texel has the stand-in's value, so any
// filtering samples the same colour as the stand-in it replaces. 0 when the
// form cannot hold the stand-in's texels. Like the stand-ins, it is kept for
// the life of the process.
GLuint standInShapedLike(QOpenGLExtraFunctions* gl, const Tev::RenderableBase::CrucSurface& form, int defaultKind)
{
    const GLuint source = form.getTextureId();
    if (source == 0 || !gl->glIsTexture(source))
        return 0;
    const GLsync fence = form.getFence();
    if (fence && gl->glIsSync(fence))
        gl->glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
    GLint previous = 0;
    gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    gl->glBindTexture(GL_TEXTURE_2D, source);
    GLint internalFormat = 0;
    GLint secondLevelWidth = 0;
    GLint minFilter = GL_NEAREST;
    GLint magFilter = GL_NEAREST;
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &secondLevelWidth);
    gl->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    gl->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);

    const int type = Tev::OGLBase::defaultTextureType(defaultKind);
    const Tev::OGLBase::TextureDescription description = Tev::OGLBase::getDefaultTextureDescription(type);
    const std::vector<uint8_t> one = Tev::OGLBase::getDefaultTextureData(type);
    const std::size_t channels = one.size() / std::size_t(description.width * description.height);
    std::vector<uint8_t> texels;
    for (int i = 0; i < 4; ++i)
        texels.insert(texels.end(), one.begin(), one.begin() + std::ptrdiff_t(channels));

    while (gl->glGetError() != GL_NO_ERROR) {
    }
    GLuint shaped = 0;
    gl->glGenTextures(1, &shaped);
    gl->glBindTexture(GL_TEXTURE_2D, shaped);
    GLint alignment = 4;
    gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, 2, 2, 0, GLenum(description.pixelFormat), GL_UNSIGNED_BYTE,
                     texels.data());
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (secondLevelWidth > 0)
        gl->glGenerateMipmap(GL_TEXTURE_2D);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    const bool made = gl->glGetError() == GL_NO_ERROR;
    gl->glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    if (!made) {
        gl->glDeleteTextures(1, &shaped);
        return 0;
    }
    return shaped;
}
} // namespace

const std::array<ViewportChannel, kViewportChannelCount>& viewportChannels()
{
    static const std::array<ViewportChannel, kViewportChannelCount> channels{{
        {"basecolor", "baseColorTextureId", "baseColorTextureId_isSRGB", 1},
        {"diffuse", "diffuseTextureId", "diffuseTextureId_isSRGB", 0},
        {"specular", "specularTextureId", "specularTextureId_isSRGB", 11},
        {"roughness", "roughnessTextureId", "roughnessTextureId_isSRGB", 14},
        {"glossiness", "glossinessTextureId", "glossinessTextureId_isSRGB", 13},
        {"normal", "normalTextureId", "normalTextureId_isSRGB", 7},
        {"metallic", "metallicTextureId", "metallicTextureId_isSRGB", 32},
        {"specularlevel", "specularLevelTextureId", "specularLevelTextureId_isSRGB", 12},
        {"emissive", "emissiveTextureId", "emissiveTextureId_isSRGB", 3},
        {"ambientocclusion", "aoTextureId", "aoTextureId_isSRGB", 5},
        {"height", "heightTextureId", "heightTextureId_isSRGB", 9},
        {"opacity", "opacityTextureId", "opacityTextureId_isSRGB", 2},
    }};
    return channels;
}

QQSorbexViewportQt3DPrivate::QQSorbexViewportQt3DPrivate(QQSorbexViewportQt3D* owner)
    : QQSorbexBaseViewportPrivate(owner)
{
    defaultTextureIds.fill(-1);
    outputTextureIds.fill(-1);
    outputSRGB.fill(false);
}

QQSorbexViewportQt3DPrivate::~QQSorbexViewportQt3DPrivate() = default;

QQSorbexViewportQt3D* QQSorbexViewportQt3DPrivate::qt3dViewport() const
{
    return static_cast<QQSorbexViewportQt3D*>(viewport);
}

void QQSorbexViewportQt3DPrivate::pushTexture(int row, int texture, bool isSRGB)
{
    // Each write the scene sees is a change of the material it renders: a
    // value it already has is not written again.
    const ViewportChannel& channel = viewportChannels()[static_cast<std::size_t>(row)];
    for (QObject* material : materials) {
        const QVariant current = material->property(channel.property);
        if (!current.isValid() || current.toInt() != texture)
            material->setProperty(channel.property, QVariant::fromValue(static_cast<unsigned>(texture)));
        const QVariant currentSRGB = material->property(channel.srgbProperty);
        if (!currentSRGB.isValid() || currentSRGB.toBool() != isSRGB)
            material->setProperty(channel.srgbProperty, QVariant::fromValue(isSRGB));
    }
}

void QQSorbexViewportQt3DPrivate::applyChannels()
{
    for (int row = 0; row < kViewportChannelCount; ++row) {
        const auto i = static_cast<std::size_t>(row);
        if (outputTextureIds[i] != -1)
            pushTexture(row, outputTextureIds[i], outputSRGB[i]);
        else
            pushTexture(row, defaultTextureIds[i], false);
    }
    setTransparencyEnabled(transparencyWanted());
}

bool QQSorbexViewportQt3DPrivate::transparencyWanted() const
{
    if (outputTextureIds[kOpacityRow] == -1)
        return outputs.empty() && standInTransparency;
    return !opacityHidesNothing;
}

namespace {
QObject* renderingParamsOf(QObject* material)
{
    const QVariant value = material->property("renderingParams");
    if (value.userType() == QMetaType::QObjectStar)
        return value.value<QObject*>();
    return value.canConvert<QObject*>() ? value.value<QObject*>() : nullptr;
}
} // namespace

void QQSorbexViewportQt3DPrivate::setTransparencyEnabled(bool enabled)
{
    for (QObject* material : materials) {
        // Another value switches the material's effect: the scene takes in
        // a new set of passes.
        QObject* params = renderingParamsOf(material);
        if (params && params->property("transparencyEnabled").toBool() != enabled)
            params->setProperty("transparencyEnabled", QVariant::fromValue(enabled));
    }
}

void QQSorbexViewportQt3DPrivate::setNormalYCoeff(float coeff)
{
    for (QObject* material : materials) {
        QObject* params = renderingParamsOf(material);
        if (params && params->property("normalYCoeff") != QVariant::fromValue(coeff))
            params->setProperty("normalYCoeff", QVariant::fromValue(coeff));
    }
}

void QQSorbexViewportQt3DPrivate::checkOpacity(const CrucSurfaceSPtr& surface)
{
    if (!opacityCheck)
        opacityCheck = std::make_unique<OpacityCoverageCheck>();
    opacityCheck->ask(surface, [this](bool hidesNothing) {
        opacityHidesNothing = hidesNothing;
        setTransparencyEnabled(transparencyWanted());
        viewport->update();
    });
}

void QQSorbexViewportQt3DPrivate::setOutput(CrucSurfaceSPtr surface)
{
    if (!surface)
        return;
    if (!surface->isGPU()) {
        viewport->update();
        return;
    }
    const QString usageName = surface->getUsage().resolvedName();
    if (usageName.isEmpty()) {
        crucGuiLogger().warning(kTag)
            << "Tev::CrucGUI::QQSorbexViewportQt3DPrivate::setOutput(): The current texture " << usageName
            << " doesn't have a valid ChannelUsage (no ChannelUse, ChannelUseStr nor Identifier). Will not be "
               "uploaded to the shader.";
        return;
    }
    const QString name = usageName.toLower();
    outputs[name] = surface;
    for (int row = 0; row < kViewportChannelCount; ++row) {
        if (name != QLatin1String(viewportChannels()[static_cast<std::size_t>(row)].name))
            continue;
        const auto i = static_cast<std::size_t>(row);
        const int texture = static_cast<int>(surface->getTextureId());
        outputTextureIds[i] = texture;
        outputSRGB[i] = surface->getColorSpace() == kColorSpaceSRGB;
        if (row == kOpacityRow && texture != -1)
            checkOpacity(surface);
        // Within a rebuild from the model the channels reach the materials
        // together once all are in (outputsReplaced).
        if (texture != -1 && !replacingOutputs) {
            pushTexture(row, texture, outputSRGB[i]);
            if (row == kOpacityRow)
                setTransparencyEnabled(transparencyWanted());
        }
        if (name == QLatin1String("normal"))
            setNormalYCoeff(surface->getColorSpace() == kColorSpaceNormalLeftHanded ? -1.f : 1.f);
        break;
    }
    viewport->update();
}

void QQSorbexViewportQt3DPrivate::resetOutputs()
{
    outputTextureIds.fill(-1);
    outputs.clear();
    // A rebuild from the model shows the new outputs at its end; a reset
    // alone shows the stand-ins at once.
    if (!replacingOutputs)
        applyChannels();
}

void QQSorbexViewportQt3DPrivate::outputsReplaced()
{
    applyChannels();
}

QQSorbexViewportQt3D::QQSorbexViewportQt3D(QQuickItem* parent)
    : QQSorbexBaseViewport(new QQSorbexViewportQt3DPrivate(this), parent)
    , d(static_cast<QQSorbexViewportQt3DPrivate*>(d_base))
{
    setFlag(QQuickItem::ItemHasContents);
    connect(this, SIGNAL(environmentMapPathChanged()), this, SLOT(slot_environmentMapPathChange()));
}

QQSorbexViewportQt3D::~QQSorbexViewportQt3D() = default;

void QQSorbexViewportQt3D::registerQmlType()
{
    initViewportResources();
    QQOffscreenSceneHost::registerQmlType();
    qmlRegisterType<QQSorbexViewportQt3D>("QQCrucivel", 1, 0, "QQSorbexViewportQt3D");
}

void QQSorbexViewportQt3D::takeStandInForms(const QVariantList& surfaces)
{
    for (const QVariant& value : surfaces) {
        const CrucSurfaceSPtr surface = value.value<CrucSurfaceSPtr>();
        if (!surface || !surface->isGPU())
            continue;
        const QString name = surface->getUsage().resolvedName().toLower();
        for (int row = 0; row < kViewportChannelCount; ++row) {
            if (name == QLatin1String(viewportChannels()[static_cast<std::size_t>(row)].name)) {
                d->standInForms[static_cast<std::size_t>(row)] = surface;
                d->standInFormsPending = true;
            }
        }
    }
    if (d->standInFormsPending)
        update();
}

void QQSorbexViewportQt3D::setStandInTransparency(bool enabled)
{
    if (d->standInTransparency == enabled)
        return;
    d->standInTransparency = enabled;
    d->setTransparencyEnabled(d->transparencyWanted());
    update();
}

void QQSorbexViewportQt3D::registerMaterial(Qt3DRender::QMaterial* mat)
{
    if (!mat)
        return;
    d->materials.append(mat);
    for (int row = 0; row < kViewportChannelCount; ++row) {
        const auto i = static_cast<std::size_t>(row);
        const int texture = d->outputTextureIds[i] != -1 ? d->outputTextureIds[i] : d->defaultTextureIds[i];
        mat->setProperty(viewportChannels()[i].property, QVariant::fromValue(static_cast<unsigned>(texture)));
    }
}

void QQSorbexViewportQt3D::unregisterMaterial(Qt3DRender::QMaterial* mat)
{
    d->materials.removeOne(mat);
}

bool QQSorbexViewportQt3D::isLoadableMeshSource(const QUrl& source) const
{
    if (source.scheme() == QLatin1String("qrc"))
        return true;
    return source.isLocalFile() && Tev::CrucBase::isRegularFile(source.toLocalFile());
}

int QQSorbexViewportQt3D::meshVertexCount(QObject* geometry) const
{
    const auto* mesh = qobject_cast<Qt3DRender::QGeometry*>(geometry);
    if (!mesh)
        return 0;
    for (const Qt3DRender::QAttribute* attribute : mesh->attributes())
        if (attribute->name() == Qt3DRender::QAttribute::defaultPositionAttributeName())
            return static_cast<int>(attribute->count());
    return 0;
}

QVector4D QQSorbexViewportQt3D::shadowLightRayAt(int index) const
{
    if (index < 0 || index >= d->shadowLightRays.size())
        return QVector4D(0, 0, 0, 0);
    return d->shadowLightRays.at(index);
}

int QQSorbexViewportQt3D::environmentMap() const
{
    return d->environmentMap;
}

void QQSorbexViewportQt3D::setEnvironmentMap(int texture)
{
    d->environmentMap = texture;
}

QMatrix4x4 QQSorbexViewportQt3D::irradianceMatrixRed() const
{
    return d->irradianceMatrices[0];
}

void QQSorbexViewportQt3D::setIrradianceMatrixRed(const QMatrix4x4& matrix)
{
    d->irradianceMatrices[0] = matrix;
}

QMatrix4x4 QQSorbexViewportQt3D::irradianceMatrixGreen() const
{
    return d->irradianceMatrices[1];
}

void QQSorbexViewportQt3D::setIrradianceMatrixGreen(const QMatrix4x4& matrix)
{
    d->irradianceMatrices[1] = matrix;
}

QMatrix4x4 QQSorbexViewportQt3D::irradianceMatrixBlue() const
{
    return d->irradianceMatrices[2];
}

void QQSorbexViewportQt3D::setIrradianceMatrixBlue(const QMatrix4x4& matrix)
{
    d->irradianceMatrices[2] = matrix;
}

int QQSorbexViewportQt3D::shadowLightRayCount() const
{
    return d->shadowLightRays.size();
}

int QQSorbexViewportQt3D::environmentMapMaxLod() const
{
    return d->environmentMaxLod;
}

void QQSorbexViewportQt3D::slot_environmentMapPathChange()
{
    d->environmentDirty = true;
    update();
}

void QQSorbexViewportQt3D::updateEnvironment()
{
    QString path = d->environmentMapPath;
    if (path.isEmpty())
        path = QString::fromLatin1(Tev::OGLBase::BuiltInPanoramaPath);
    std::shared_ptr<Tev::OGLBase::Environment> environment;
    try {
        environment = Tev::OGLBase::Environment::get(path);
    } catch (const std::exception& error) {
        // A missing or damaged user file: show the built-in panorama instead.
        crucGuiLogger().warning(kTag) << "Tev::CrucGUI::QQSorbexViewportQt3D::updateEnvironment(): cannot load "
                                      << path << " (" << error.what() << "), using the default environment.";
        try {
            environment = Tev::OGLBase::Environment::get(QString::fromLatin1(Tev::OGLBase::BuiltInPanoramaPath));
        } catch (const std::exception& fallbackError) {
            crucGuiLogger().error(kTag) << "Tev::CrucGUI::QQSorbexViewportQt3D::updateEnvironment(): "
                                        << fallbackError.what();
            d->environmentDirty = false;
            return;
        }
    }
    setProperty("environmentMap", static_cast<int>(environment->textureProvider()()));
    emitOnItemThread(this, [this] { emit environmentMapChanged(); });
    d->environmentMaxLod = environment->maxLod();
    emitOnItemThread(this, [this] { emit environmentMapMaxLodChanged(); });
    const auto& matrices = environment->irradianceMatrices();
    d->irradianceMatrices[0] = matrices[0];
    emitOnItemThread(this, [this] { emit irradianceMatrixRedChanged(); });
    d->irradianceMatrices[1] = matrices[1];
    emitOnItemThread(this, [this] { emit irradianceMatrixGreenChanged(); });
    d->irradianceMatrices[2] = matrices[2];
    emitOnItemThread(this, [this] { emit irradianceMatrixBlueChanged(); });
    d->shadowLightRays = environment->shadowLightRays();
    emitOnItemThread(this, [this] { emit shadowLightRayCountChanged(); });
    d->environmentDirty = false;
}

void QQSorbexViewportQt3D::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange) {
        disconnect(d->renderPassConnection);
        d->renderPassConnection = {};
        if (value.window) {
            d->renderPassConnection = connect(value.window, &QQuickWindow::beforeRenderPassRecording, this,
                                              &activateSceneGraphTextureUnit, Qt::DirectConnection);
        }
    }
    QQSorbexBaseViewport::itemChange(change, value);
}

QSGNode* QQSorbexViewportQt3D::updatePaintNode(QSGNode* node, UpdatePaintNodeData* data)
{
    if (d->environmentDirty)
        updateEnvironment();

    if (d->defaultTextureIds[0] == -1) {
        for (int row = 0; row < kViewportChannelCount; ++row) {
            const auto j = static_cast<std::size_t>(row);
            d->defaultTextureIds[j] =
                static_cast<int>(Tev::OGLBase::getDefaultTexture(viewportChannels()[j].defaultKind));
        }
        // On the GUI thread, where the outputs may have changed meanwhile:
        // the channels still without an output show their stand-ins.
        if (!d->materials.isEmpty()) {
            QPointer<QQSorbexViewportQt3DPrivate> priv(d);
            QMetaObject::invokeMethod(
                d->materials.first(),
                [priv] {
                    if (priv)
                        priv->applyChannels();
                },
                Qt::AutoConnection);
        }
    }

    if (d->standInFormsPending && d->defaultTextureIds[0] != -1) {
        d->standInFormsPending = false;
        if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
            for (int row = 0; row < kViewportChannelCount; ++row) {
                const auto j = static_cast<std::size_t>(row);
                if (!d->standInForms[j])
                    continue;
                const GLuint shaped = standInShapedLike(context->extraFunctions(), *d->standInForms[j],
                                                        viewportChannels()[j].defaultKind);
                if (shaped != 0)
                    d->defaultTextureIds[j] = static_cast<int>(shaped);
                d->standInForms[j].reset();
            }
        }
        QPointer<QQSorbexViewportQt3DPrivate> priv(d);
        QMetaObject::invokeMethod(
            this,
            [priv] {
                if (priv)
                    priv->applyChannels();
            },
            Qt::QueuedConnection);
    }

    // The environment and default textures made here are read by the
    // scene's own context.
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->functions()->glFlush();
    return QQuickItem::updatePaintNode(node, data);
}

namespace {
// Qt 3D leaves the sampling state of a texture made elsewhere as it finds it,
// and other views of the same texture (the 2D view) set theirs: the 3D view
// sets the part its frame depends on before each frame.
// - No anisotropic filtering: the software rasteriser's anisotropic filter
//   walks every texel under the pixel's footprint at the level it samples,
//   with no bound. A texture without mip levels, seen at a grazing angle or
//   tiled, gives footprints of millions of texels a pixel: one frame takes
//   hours and holds every context of the process.
// - A one-channel texture reads as grey (L, L, L, 1): the shaders read the
//   colour channels of each map.
void setViewSampling(QOpenGLExtraFunctions* gl, GLuint texture)
{
    if (texture == 0 || !gl->glIsTexture(texture))
        return;
    GLint previous = 0;
    gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
    GLint red = 0;
    GLint green = 0;
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &red);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_GREEN_SIZE, &green);
    if (red > 0 && green == 0) {
        const GLint grey[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        gl->glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, grey);
    }
    gl->glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}
} // namespace

void QQSorbexViewportQt3D::waitForOutputs()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || !context->isValid())
        return;
    QOpenGLExtraFunctions* gl = context->extraFunctions();
    for (const auto& entry : d->outputs) {
        const GLsync fence = entry.second->getFence();
        if (fence && gl->glIsSync(fence))
            gl->glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
    }
    // The frame's own sampling state is set after the other contexts' work
    // on the textures is done.
    for (int row = 0; row < kViewportChannelCount; ++row) {
        const auto i = static_cast<std::size_t>(row);
        const int texture = d->outputTextureIds[i] != -1 ? d->outputTextureIds[i] : d->defaultTextureIds[i];
        if (texture > 0)
            setViewSampling(gl, GLuint(texture));
    }
}

} // namespace Tev::CrucGUI
