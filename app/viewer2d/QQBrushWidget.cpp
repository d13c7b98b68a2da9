/*
 * Paints brush strokes and fills into a GPU surface. The drawing calls, such as lineTo() and
 * fillWithColor(), only record what is wanted and call update(); paint() then copies the surface's
 * texture into the item's own, draws the pending strokes or the fill over it with QPainter, and
 * copies the result back when a stroke ends, after a fill, or at each paint in continuous mode.
 * Two framebuffers, one for each texture, serve the copies in both directions and are kept between
 * paints.
 */
#include "viewer2d/QQBrushWidget.h"

#include "update/CrucGuiLogger.h"

#include "core/files/SafeSaveFile.h"
#include "oglbase/CheckGLScope.h"
#include "oglbase/GLGate.h"
#include "oglbase/TextureUtils.h"
#include "renderablebase/CrucSurface.h"

#include <QImage>
#include <QLineF>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>
#include <QPen>
#include <QQuickWindow>
#include <QRunnable>
#include <QUrl>
#include <QVector>
#include <QtQml>

#include <memory>

namespace Tev::CrucGUI {

using Tev::RenderableBase::CrucSurfaceSPtr;

namespace {

const char* const kTag = "QQBrushWidget";

// One straight piece of a stroke, in coordinates from 0 to 1 across the item; paint() scales it to
// the item's size.
struct Segment {
    QVector2D start;
    QVector2D end;
};

GLuint createFrameBufferFromTexture(QOpenGLFunctions_3_3_Core* gl, GLuint texture)
{
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture, 0);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    gl->glDrawBuffers(1, &drawBuffer);
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        crucGuiLogger().error(kTag) << "Tev::CrucGUI::(anonymous namespace)::createFrameBufferFromTexture(): Can't "
                                       "setup framebuffer";
    // The framebuffer and texture bindings are left at 0, not as they were found, so paint() saves
    // the bound framebuffer before its calls and binds it again afterwards.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return framebuffer;
}

QSize levelSize(QOpenGLFunctions_3_3_Core* gl, GLuint texture)
{
    GLint width = 0;
    GLint height = 0;
    // The size is asked of GL, so the blit covers the textures as they really are. The texture
    // stays bound; copyTexture() unbinds it.
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    return QSize(width, height);
}

void copyTexture(QOpenGLFunctions_3_3_Core* gl, GLuint source, GLuint destination, GLuint readFramebuffer,
                 GLuint drawFramebuffer)
{
    const QSize from = levelSize(gl, source);
    const QSize to = levelSize(gl, destination);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    GLint previous = 0;
    // This is the draw framebuffer, the one QPainter renders into. Binding it again as
    // GL_FRAMEBUFFER at the end sets both the read and the draw target, so later painting lands in
    // the item.
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
    // With equal sizes this copies texel for texel. Otherwise, say from 1024 x 1024 to 512 x 512,
    // GL_NEAREST picks one source texel for each target texel instead of mixing neighbours.
    gl->glBlitFramebuffer(0, 0, from.width(), from.height(), 0, 0, to.width(), to.height(), GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

// The colour texture of the framebuffer QPainter draws into: the item's own.
GLuint boundColorTexture(QOpenGLFunctions_3_3_Core* gl)
{
    GLint type = GL_NONE;
    gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    // A renderbuffer or an empty attachment has no texture name to give, so 0 stands for no
    // texture.
    if (type != GL_TEXTURE)
        return 0;
    GLint name = 0;
    gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    return GLuint(name);
}

// Deletes framebuffers on the render thread, where their context is current.
class FramebufferRelease : public QRunnable {
public:
    FramebufferRelease(GLuint first, GLuint second)
        : m_names{first, second}
    {
    }
    void run() override
    {
        // Run outside the window's frames, so a unit of GL work of its own.
        const Tev::OGLBase::GLGateScope gate;
        QOpenGLContext* context = QOpenGLContext::currentContext();
        auto* gl = context ? context->versionFunctions<QOpenGLFunctions_3_3_Core>() : nullptr;
        if (!gl)
            return;
        Tev::OGLBase::CheckGLScope scope("Framebuffer cleanup", gl);
        for (GLuint name : m_names)
            if (name != 0)
                gl->glDeleteFramebuffers(1, &name);
    }

private:
    GLuint m_names[2];
};

} // namespace

// The state that the item's methods write and paint() consumes. It has no lock, because the scene
// graph keeps the GUI thread blocked while it calls paint() on the render thread.
class QQBrushWidgetPrivate : public QObject {
public:
    explicit QQBrushWidgetPrivate(QQBrushWidget* owner)
        : owner(owner)
    {
    }

    // Hands the framebuffers to the render thread for deletion.
    void scheduleFramebufferRelease()
    {
        if (surfaceFramebuffer == 0 && itemFramebuffer == 0)
            return;
        if (QQuickWindow* window = owner->window())
            window->scheduleRenderJob(new FramebufferRelease(surfaceFramebuffer, itemFramebuffer),
                                      QQuickWindow::NoStage);
        // Zeroed so that the destructor does not schedule the same names again after
        // releaseResources(), and so that paint() makes new framebuffers if the item is shown
        // again.
        surfaceFramebuffer = 0;
        itemFramebuffer = 0;
    }

    QQBrushWidget* owner;
    CrucSurfaceSPtr texture;
    bool continuousTextureUpdate = false;
    unsigned int brushSize = 32;
    QColor brushColor = Qt::black;
    QVector2D lastPoint{0.f, 0.f};
    QVector<Segment> pendingSegments;
    bool endDrawRequested = false;
    bool fillRequested = false;
    QColor fillColor;
    QString savePath;
    // Set by setTexture(), which has no GL context to work with, so that the next paint() does the
    // deleting.
    bool framebuffersStale = false;
    GLuint surfaceFramebuffer = 0;
    GLuint itemFramebuffer = 0;
    // The textures the framebuffers were made on: the framebuffers are made
    // again when either changes under them.
    GLuint surfaceTextureOfFramebuffer = 0;
    GLuint itemTextureOfFramebuffer = 0;
    // The surface a refusal was logged for, so that it is logged once.
    const Tev::RenderableBase::CrucSurface* refusedSurface = nullptr;
};

QQBrushWidget::QQBrushWidget(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , d(new QQBrushWidgetPrivate(this))
{
    // paint() finds the item's texture through the bound framebuffer, so the item must render into
    // a framebuffer object and not into the default image.
    setRenderTarget(FramebufferObject);
    setFillColor(QColor(0, 0, 0, 0));
    // The placeholder size while no surface is set; setTexture() replaces it.
    setTextureSize(QSize(1, 1));
}

QQBrushWidget::~QQBrushWidget()
{
    d->scheduleFramebufferRelease();
    delete d;
}

void QQBrushWidget::registerQmlType()
{
    qmlRegisterType<QQBrushWidget>("QQCrucivel", 1, 0, "QQBrushWidget");
}

void QQBrushWidget::releaseResources()
{
    d->scheduleFramebufferRelease();
    QQuickPaintedItem::releaseResources();
}

QVariant QQBrushWidget::texture() const
{
    return d->texture ? QVariant::fromValue(d->texture) : QVariant();
}

void QQBrushWidget::setTexture(const QVariant& texture)
{
    CrucSurfaceSPtr surface;
    // A variant that holds the shared pointer is used as it is; for others a conversion is tried.
    // If that fails, as with an invalid variant, the surface stays null and the brush is detached
    // from its former one.
    if (texture.userType() == qMetaTypeId<CrucSurfaceSPtr>()) {
        surface = texture.value<CrucSurfaceSPtr>();
    } else {
        QVariant converted = texture;
        if (converted.convert(qMetaTypeId<CrucSurfaceSPtr>()))
            surface = converted.value<CrucSurfaceSPtr>();
    }
    // Only a texture can be painted into.
    if (surface && !surface->isGPU()) {
        crucGuiLogger().warning(kTag) << "Tev::CrucGUI::QQBrushWidget::setTexture(): the surface is not on the GPU: "
                                         "the brush paints into no surface";
        surface.reset();
    }
    d->texture = surface;
    // Forgetting the last refusal lets paint() log again, even when the same surface is set a
    // second time.
    d->refusedSurface = nullptr;
    d->framebuffersStale = true;
    // The item's texture takes the surface's size, so strokes are drawn at the surface's
    // resolution however large the item is on screen.
    setTextureSize(surface ? QSize(surface->getWidth(), surface->getHeight()) : QSize(1, 1));
    emit textureChanged();
    update();
}

bool QQBrushWidget::continuousTextureUpdate() const
{
    return d->continuousTextureUpdate;
}

void QQBrushWidget::setContinuousTextureUpdate(bool continuous)
{
    d->continuousTextureUpdate = continuous;
    emit continuousTextureUpdateChanged();
}

uint QQBrushWidget::brushSize() const
{
    return d->brushSize;
}

void QQBrushWidget::setBrushSize(uint size)
{
    d->brushSize = size;
    emit brushSizeChanged();
}

QColor QQBrushWidget::brushColor() const
{
    return d->brushColor;
}

void QQBrushWidget::setBrushColor(const QColor& color)
{
    d->brushColor = color;
    emit brushColorChanged();
}

void QQBrushWidget::moveTo(const QVector2D& pointUV01)
{
    d->lastPoint = pointUV01;
    update();
}

void QQBrushWidget::lineTo(const QVector2D& pointUV01)
{
    // Each segment starts at the point before: moveTo (0.1, 0.1), then lineTo (0.5, 0.1) and (0.5,
    // 0.9), queues two segments that share (0.5, 0.1).
    d->pendingSegments.append({d->lastPoint, pointUV01});
    d->lastPoint = pointUV01;
    update();
}

void QQBrushWidget::endDraw()
{
    d->endDrawRequested = true;
    update();
}

void QQBrushWidget::saveToFile(const QString& stringURL)
{
    // Only noted here, as reading the texture back needs the GL context of paint(). toLocalFile()
    // gives an empty string unless the URL has the file scheme, and paint() then saves nothing.
    d->savePath = QUrl(stringURL).toLocalFile();
    update();
}

void QQBrushWidget::fillWithColor(const QColor& color)
{
    d->fillColor = color;
    d->fillRequested = true;
    update();
}

void QQBrushWidget::paint(QPainter* painter)
{
    if (!d->texture || !textureSize().isValid())
        return;
    // A surface whose texture was released since has nothing to paint into.
    if (!d->texture->isGPU()) {
        if (d->refusedSurface != d->texture.get())
            crucGuiLogger().warning(kTag) << "Tev::CrucGUI::QQBrushWidget::paint(): the surface is not on the GPU: "
                                             "nothing is painted into it";
        d->refusedSurface = d->texture.get();
        return;
    }
    QPen pen;
    pen.setColor(d->brushColor);
    pen.setCapStyle(Qt::RoundCap);
    pen.setWidth(int(d->brushSize));
    painter->setPen(pen);

    QOpenGLContext* context = QOpenGLContext::currentContext();
    auto* gl = context ? context->versionFunctions<QOpenGLFunctions_3_3_Core>() : nullptr;
    if (!gl)
        return;
    const GLuint surfaceTexture = d->texture->getTextureId();

    // Saving comes before this paint's strokes or fill are drawn, so the file holds the surface as
    // the last copy back left it.
    if (!d->savePath.isEmpty()) {
        painter->beginNativePainting();
        gl->glBindTexture(GL_TEXTURE_2D, surfaceTexture);
        if (std::unique_ptr<QImage> image = Tev::OGLBase::getCurrentTexture2D(gl)) {
            // Staged beside the target and renamed over it: never written
            // through a link or into a folder another user can change.
            Tev::CrucBase::SafeSaveFile file(d->savePath);
            if (!file.open(QIODevice::WriteOnly) || !image->save(&file, "png") || !file.commit())
                crucGuiLogger().warning(kTag) << "Tev::CrucGUI::QQBrushWidget::paint(): the mask " << d->savePath
                                              << " is not saved: " << file.errorString();
        }
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        painter->endNativePainting();
        // Cleared after a failure too, so each request is tried once and not again at every paint.
        d->savePath.clear();
    }

    // Raw GL calls must stand between beginNativePainting() and endNativePainting(), since
    // QPainter keeps GL state of its own. The framebuffer bound at this point is the painter's,
    // which boundColorTexture() relies on.
    painter->beginNativePainting();
    const GLuint itemTexture = boundColorTexture(gl);
    // A resize can give the item another texture, and a kept framebuffer would still point to the
    // former one; comparing the names catches this without a call to setTexture().
    if (d->framebuffersStale || surfaceTexture != d->surfaceTextureOfFramebuffer
        || itemTexture != d->itemTextureOfFramebuffer) {
        d->framebuffersStale = false;
        Tev::OGLBase::CheckGLScope scope("Framebuffer cleanup", gl);
        if (d->surfaceFramebuffer != 0) {
            gl->glDeleteFramebuffers(1, &d->surfaceFramebuffer);
            d->surfaceFramebuffer = 0;
        }
        if (d->itemFramebuffer != 0) {
            gl->glDeleteFramebuffers(1, &d->itemFramebuffer);
            d->itemFramebuffer = 0;
        }
    }
    // The two framebuffers are made and deleted together, so testing one is enough.
    if (d->surfaceFramebuffer == 0) {
        Tev::OGLBase::CheckGLScope scope("Background setup", gl);
        GLint previous = 0;
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        d->surfaceFramebuffer = createFrameBufferFromTexture(gl, surfaceTexture);
        d->itemFramebuffer = createFrameBufferFromTexture(gl, itemTexture);
        d->surfaceTextureOfFramebuffer = surfaceTexture;
        d->itemTextureOfFramebuffer = itemTexture;
        gl->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    }
    // Each paint starts again from the surface, which wipes the strokes drawn last time. That is
    // why pending segments are kept and drawn anew at every paint until they are copied back.
    copyTexture(gl, surfaceTexture, itemTexture, d->surfaceFramebuffer, d->itemFramebuffer);
    painter->endNativePainting();

    // A fill covers the whole item, so segments still pending are not drawn; they are dropped
    // below with the fill request.
    if (d->fillRequested) {
        // Every pixel takes the colour, its alpha included: a fill clears a mask.
        painter->save();
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->fillRect(QRectF(0, 0, width(), height()), d->fillColor);
        painter->restore();
    } else if (!d->pendingSegments.isEmpty()) {
        // Points are scaled to the item's size and cut to whole units: in an item 200 wide, x =
        // 0.333 gives 66.6 and is drawn at 66.
        const float w = float(int(width()));
        const float h = float(int(height()));
        QVector<QLineF> lines;
        lines.reserve(d->pendingSegments.size());
        for (const Segment& segment : d->pendingSegments)
            lines.append(QLineF(int(w * segment.start.x()), int(h * segment.start.y()), int(w * segment.end.x()),
                                int(h * segment.end.y())));
        painter->drawLines(lines);
    }

    // Outside continuous mode an unfinished stroke shows only on the item and reaches the surface
    // at endDraw(). In continuous mode each paint hands over its segments, so the next one draws
    // only what was added since.
    if (d->continuousTextureUpdate || d->fillRequested || d->endDrawRequested) {
        painter->beginNativePainting();
        d->pendingSegments.clear();
        d->endDrawRequested = false;
        d->fillRequested = false;
        d->fillColor = QColor();
        // The first copy with its ends swapped: the item's texture, now the old content with the
        // new strokes or fill, replaces the surface's.
        copyTexture(gl, itemTexture, surfaceTexture, d->itemFramebuffer, d->surfaceFramebuffer);
        painter->endNativePainting();
        // Emitted on the thread that paints, so with a threaded render loop a receiver on the main
        // thread gets it through a queued connection.
        emit textureContentUpdated();
    }
}

} // namespace Tev::CrucGUI
