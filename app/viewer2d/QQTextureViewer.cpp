/*
 * Draws one GL texture as two triangles covering the item. The setters store a value, emit its
 * signal and schedule a repaint; updatePaintNode then turns the stored values into vertices and
 * the parameters that the material's shader reads. The texture name says what is drawn, while the
 * separately set surface keeps that texture alive and supplies its fence, size and format. The
 * scene graph keeps the paint node between frames, so the texture wrapper is rebuilt only when the
 * name changes or no wrapper exists.
 */
#include "viewer2d/QQTextureViewer.h"
#include "viewer2d/TextureViewerShader.h"

#include "graphics/ImageInfo.h"
#include "update/CrucGuiLogger.h"

#include "oglbase/TextureUtils.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/qml/CrucSurfaceView.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGGeometry>
#include <QSGGeometryNode>
#include <QSGTexture>
#include <QThread>
#include <QtQml>

// The QML view component lives in this library's resources.
static void initViewer2dResources()
{
    // The macro declares an external function, so Qt requires it outside any namespace; this
    // wrapper lets code inside Tev::CrucGUI run it.
    Q_INIT_RESOURCE(viewer2d);
}

namespace Tev::CrucGUI {

using Tev::RenderableBase::CrucSurfaceSPtr;

class QQTextureViewerPrivate : public QObject {
public:
    explicit QQTextureViewerPrivate(QQTextureViewer* viewer)
        : viewer(viewer)
    {
    }

    // update() only schedules, so several property writes before a frame end in one
    // updatePaintNode call.
    void changed()
    {
        viewer->update();
    }

    QQTextureViewer* viewer;
    unsigned textureName = 0;
    bool repeat = false;
    bool grayscale = false;
    // Width of one tile in item pixels; its height follows from the texture's aspect ratio.
    float textureScale = 1.f;
    // Shift of the tile's centre from the item's centre, in item pixels.
    QVector2D offset{0.f, 0.f};
    bool fitToItem = false;
    QString pixelFormat;
    // Held so that the texture outlives every frame that may draw it.
    CrucSurfaceSPtr surface;
    // Every frame of an empty view would say so again: once per stretch
    // without a surface is enough.
    bool missingSurfaceLogged = false;
};

namespace {

// Gets the object out of a QVariant, or null when it holds none.
QObject* objectOf(const QVariant& variant)
{
    if (variant.userType() == QMetaType::QObjectStar)
        return variant.value<QObject*>();
    // A pointer to a registered QObject subclass has its own type id; the flag allows its stored
    // pointer to be read as a QObject*.
    if (QMetaType::typeFlags(variant.userType()) & QMetaType::PointerToQObject)
        return *static_cast<QObject* const*>(variant.constData());
    // convert() changes the variant in place, hence the copy.
    QVariant converted = variant;
    return converted.convert(QMetaType::QObjectStar) ? converted.value<QObject*>() : nullptr;
}

// A QSGTexture is a QObject bound to a thread: elsewhere than on that thread, deletion is left to
// its event loop.
void releaseTexture(QSGTexture* texture)
{
    if (!texture)
        return;
    if (texture->thread() == QThread::currentThread())
        delete texture;
    else
        texture->deleteLater();
}

} // namespace

QQTextureViewer::QQTextureViewer(QQuickItem* parent)
    : QQuickItem(parent)
    , d(new QQTextureViewerPrivate(this))
{
    // Without this flag the scene graph does not call updatePaintNode.
    setFlag(ItemHasContents, true);
}

QQTextureViewer::~QQTextureViewer()
{
    delete d;
}

void QQTextureViewer::registerQmlType()
{
    initViewer2dResources();
    qmlRegisterType<QQTextureViewer>("QQCrucivel", 1, 0, "QQTextureViewer");
}

uint QQTextureViewer::textureName() const
{
    return d->textureName;
}

void QQTextureViewer::setTextureName(uint name)
{
    d->textureName = name;
    emit textureNameChanged();
    d->changed();
}

float QQTextureViewer::textureScale() const
{
    return d->textureScale;
}

void QQTextureViewer::setTextureScale(float scale)
{
    d->textureScale = scale;
    emit textureScaleChanged();
    d->changed();
}

bool QQTextureViewer::repeat() const
{
    return d->repeat;
}

void QQTextureViewer::setRepeat(bool repeat)
{
    d->repeat = repeat;
    emit repeatChanged();
    d->changed();
}

bool QQTextureViewer::grayscale() const
{
    return d->grayscale;
}

void QQTextureViewer::setGrayscale(bool grayscale)
{
    d->grayscale = grayscale;
    emit grayscaleChanged();
    d->changed();
}

QVector2D QQTextureViewer::offset() const
{
    return d->offset;
}

void QQTextureViewer::setOffset(const QVector2D& offset)
{
    d->offset = offset;
    emit offsetChanged();
    d->changed();
}

bool QQTextureViewer::fitToItem() const
{
    return d->fitToItem;
}

void QQTextureViewer::setFitToItem(bool fit)
{
    d->fitToItem = fit;
    emit fitToItemChanged();
    d->changed();
}

QString QQTextureViewer::pixelFormat() const
{
    return d->pixelFormat;
}

int QQTextureViewer::textureWidth() const
{
    return d->surface ? d->surface->getWidth() : 0;
}

int QQTextureViewer::textureHeight() const
{
    return d->surface ? d->surface->getHeight() : 0;
}

void QQTextureViewer::setTextureSurface(const QVariant& surfaceViewVariant)
{
    auto* view = qobject_cast<Tev::RenderableBase::CrucSurfaceView*>(objectOf(surfaceViewVariant));
    if (view) {
        d->surface = view->surface();
        Tev::Graphics::ImageInfo info;
        // A view without a surface still yields a text, made from ImageInfo's defaults.
        if (d->surface)
            Tev::Graphics::describeSurface(info, d->surface->getDescription());
        d->pixelFormat = QStringLiteral("%1, %2bpc").arg(info.formatName).arg(info.bitsPerComponent);
    } else {
        d->pixelFormat.clear();
    }
    emit pixelFormatChanged();
    emit textureHeightChanged();
    emit textureWidthChanged();
}

QSGNode* QQTextureViewer::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGGeometryNode*>(oldNode);
    if (!node) {
        // Six vertices without indices: two triangles sharing the diagonal from the top right to
        // the bottom left corner.
        auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 6);
        geometry->setDrawingMode(QSGGeometry::DrawTriangles);
        node = new QSGGeometryNode();
        node->setGeometry(geometry);
        node->setMaterial(new TextureViewerMaterial());
        // The node deletes its geometry and material, and with the material the texture wrapper.
        node->setFlags(QSGNode::OwnsGeometry | QSGNode::OwnsMaterial);
    }
    const float w = float(width());
    const float h = float(height());
    // Rewritten on each call, since the item may have been resized since the last one.
    QSGGeometry::TexturedPoint2D* v = node->geometry()->vertexDataAsTexturedPoint2D();
    v[0].set(0, 0, 0, 0);
    v[1].set(w, 0, 1, 0);
    v[2].set(0, h, 0, 1);
    v[3].set(w, 0, 1, 0);
    v[4].set(w, h, 1, 1);
    v[5].set(0, h, 0, 1);

    TextureViewerShaderParameters& state = *static_cast<TextureViewerMaterial*>(node->material())->state();
    if (!state.texture || state.textureName != d->textureName) {
        int textureWidth = 0;
        int textureHeight = 0;
        Tev::OGLBase::getTextureSize(d->textureName, textureWidth, textureHeight);
        unsigned name = d->textureName;
        // No ownership option is passed, so deleting the wrapper leaves the GL texture itself to
        // the surface.
        std::unique_ptr<QSGTexture> texture(window()->createTextureFromNativeObject(
            QQuickWindow::NativeObjectTexture, &name, 0, QSize(textureWidth, textureHeight)));
        // Emptying the pointer first keeps the assignment below from deleting the old wrapper on
        // the wrong thread.
        releaseTexture(state.texture.release());
        state.texture = std::move(texture);
        state.textureName = d->textureName;
        if (QOpenGLContext* context = QOpenGLContext::currentContext())
            context->functions()->glBindTexture(GL_TEXTURE_2D, 0);
    }

    const QSize size = state.texture ? state.texture->textureSize() : QSize();
    const double aspect = double(size.height()) / double(size.width());
    // The identity mapping stretches the texture over the whole item; scale, offset and aspect
    // ratio play no part.
    if (d->fitToItem) {
        state.scale = QVector2D(1.f, 1.f);
        state.offset = QVector2D(0.f, 0.f);
    } else {
        const double s = d->textureScale;
        const double ox = d->offset.x();
        const double oy = d->offset.y();
        // The shader samples at (texCoord - offset) / scale, so scale is the tile's size and
        // offset its top left corner, both as fractions of the item. A 1024 x 512 texture at
        // textureScale 200 in a 400 x 300 item has aspect 0.5, scale (0.5, 0.333) and offset
        // (0.25, 0.333): the tile covers x 100 to 300 and y 100 to 200.
        state.scale = QVector2D(float(s / w), float(aspect * s / h));
        state.offset = QVector2D(float((0.5 * w - 0.5 * s + ox) / w), float((0.5 * h - 0.5 * aspect * s + oy) / h));
    }
    state.grayscale = d->grayscale;
    state.repeat = d->repeat;
    if (d->surface) {
        state.fence = d->surface->getFence();
        d->missingSurfaceLogged = false;
    } else if (!d->missingSurfaceLogged) {
        // The viewer is painted before its first map arrives.
        crucGuiLogger().info("QQTextrueViewer")
            << "Tev::CrucGUI::QQTextureViewer::updatePaintNode(): Missing CrucSurface to make the render : will not "
               "wait for a fence.";
        d->missingSurfaceLogged = true;
    }
    // Geometry and material are changed in place, so the renderer learns of new vertices and
    // parameters only through these flags.
    node->markDirty(QSGNode::DirtyGeometry | QSGNode::DirtyMaterial);
    return node;
}

} // namespace Tev::CrucGUI
