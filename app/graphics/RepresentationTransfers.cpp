/*
 * Copies pixels between a surface, a QImage and a GL framebuffer, whole or by rectangle. The way
 * in is copyData, which settles identical objects itself, hands the rest to dispatch and turns a
 * standard exception into a logged false. The routine for each pair of kinds is picked by
 * dispatch. Uploads write the texture directly when whole covers whole and otherwise paint with
 * QPainter; downloads go through ReadBackPass. Straight colour uploaded directly is multiplied
 * afterwards by premultiplyFramebuffer. Rectangles count from the top-left, and a null one stands
 * for the whole.
 */
#include "graphics/RepresentationTransfers.h"

#include "graphics/GLContextManager.h"
#include "graphics/GraphicsLogger.h"
#include "image/core/SurfaceShared.h"
#include "vgrdatacontrol/resources/SurfaceQImage.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QPainter>

#include <cstring>
#include <exception>
#include <vector>

namespace Tev::Graphics {

namespace S = Tev::Surfaces;

namespace {

// These casts give null both for another kind of data and for a null shared pointer, which is how
// dispatch tests kinds and rejects missing data. The result is not owned.
QImageData* asImage(const IDataSPtr& data) { return dynamic_cast<QImageData*>(data.data()); }
SurfaceData* asSurface(const IDataSPtr& data) { return dynamic_cast<SurfaceData*>(data.data()); }
FBOData* asFramebuffer(const IDataSPtr& data) { return dynamic_cast<FBOData*>(data.data()); }

// Null when no GL context is current on this thread. The uploads then fall back to QPainter, while
// ReadBackPass and premultiplyFramebuffer give up.
QOpenGLFunctions* glFunctions()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? context->functions() : nullptr;
}

QRect wholeOf(const QSize& size) { return QRect(QPoint(0, 0), size); }

// Rectangles are given with the origin at the top-left, as QPainter draws into
// a framebuffer; GL counts rows from the bottom.
QRect toGLRows(const QRect& rect, int height)
{
    // In a framebuffer 100 rows high, a rectangle at y 10 with height 20 starts at GL row 100 - 10
    // - 20 = 70.
    return QRect(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

// May replace the image inside `data` by a converted copy, so its format can change even if the
// caller fails later. The three formats let through hold four bytes a pixel in the same channel
// order, which readBackIntoImage relies on when it writes raw bytes.
QImage* writableImage(QImageData& data)
{
    QImage& image = data.image();
    const QImage::Format format = image.format();
    if (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied
        && format != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return &image;
}

// An existing destination surface keeps its pixel format, and the source is converted to it first.
// Without one a whole copy still goes ahead, but a copy into a rectangle fails, as there is
// nothing to paste into.
bool copySurfaceToSurface(const S::Surface& source, const QRect& sourceRect, SurfaceData& destination,
                          const QRect& destinationRect)
{
    S::SurfaceSPtr part;
    // `from` moves along the chain of intermediate results. `part` and `converted` are declared at
    // function level because it points at the surfaces they hold.
    const S::Surface* from = &source;
    if (!sourceRect.isNull()) {
        part = S::copyRegionShared(source, sourceRect);
        if (!part)
            return false;
        from = part.data();
    }
    S::SurfaceSPtr& target = destination.surface();
    S::SurfaceSPtr converted;
    if (target && target->pixelFormat() != from->pixelFormat()) {
        S::convertIntoShared(*from, converted, target->pixelFormat());
        from = converted.data();
    }
    // The rectangle gives the paste its top-left corner alone. Its width and height are not looked
    // at, so nothing is scaled here, unlike in the QPainter paths.
    if (destinationRect.isNull())
        S::copyIntoShared(*from, target);
    else if (target)
        S::pasteIntoShared(*from, target, destinationRect.topLeft());
    else
        return false;
    return true;
}

// A surface shown through Qt: 8-bit grey, RGB or RGBA (premultiplied when the
// surface is); null, with a warning, for the formats Qt cannot show here.
QImage imageOfSurface(const S::SurfaceSPtr& surface)
{
    QImage image = Tev::VGRDataControl::surfaceToQImage(surface);
    // The conversion keeps the bytes as they are: premultiplied colour stays
    // premultiplied, and Qt is told so, else it would be divided on drawing.
    if (surface && surface->alphaFormat() == S::AF_PREMULT && image.format() == QImage::Format_RGBA8888)
        image.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
    return image;
}

QImage imageOfRegion(const S::SurfaceSPtr& source, const QRect& sourceRect)
{
    return imageOfSurface(sourceRect.isNull() ? source : S::copyRegionShared(*source, sourceRect));
}

bool copySurfaceToImage(const S::SurfaceSPtr& source, const QRect& sourceRect, QImageData& destination,
                        const QRect& destinationRect)
{
    const QImage image = imageOfRegion(source, sourceRect);
    if (image.isNull())
        return false;
    // With no rectangle the image object itself is replaced, so its size and format become those
    // of the new one.
    if (destinationRect.isNull()) {
        destination.image() = image;
        return true;
    }
    // Into a rectangle of the image, so that a stale region of the image form
    // can always be refreshed from the surface form.
    QPainter painter(writableImage(destination));
    // Source mode replaces colour and alpha. The default mode would blend a half-transparent
    // source over the stale pixels and leave them partly visible.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The image is stretched when the sizes differ: 50 by 50 pixels drawn into a 100 by 100
    // rectangle are doubled.
    painter.drawImage(QRectF(destinationRect), image, QRectF(image.rect()));
    return true;
}

// Goes through a temporary surface, so that copySurfaceToSurface does the format conversion and
// the paste. The source rectangle is cut out here, which is why a null one is passed on.
bool copyImageToSurface(const QImage& source, const QRect& sourceRect, SurfaceData& destination,
                        const QRect& destinationRect)
{
    const QImage part = sourceRect.isNull() ? source : source.copy(sourceRect);
    if (part.isNull())
        return false;
    const S::SurfaceSPtr surface = Tev::VGRDataControl::qImageToSurface(part);
    if (!surface || !surface->hasPixels())
        return false;
    return copySurfaceToSurface(*surface, QRect(), destination, destinationRect);
}

bool copyImageToImage(const QImage& source, const QRect& sourceRect, QImageData& destination,
                      const QRect& destinationRect)
{
    if (destinationRect.isNull()) {
        // Qt shares the pixels of assigned images until one of them is written, so a whole copy is
        // cheap.
        destination.image() = sourceRect.isNull() ? source : source.copy(sourceRect);
        return true;
    }
    QPainter painter(writableImage(destination));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(destinationRect), source, QRectF(sourceRect.isNull() ? source.rect() : sourceRect));
    return true;
}

// Relies on dispatch having checked that the framebuffer is valid and the image is not null.
bool uploadImage(const QImage& source, const QRect& sourceRect, FBOData& destination, const QRect& destinationRect)
{
    QGLFramebufferObject* fbo = destination.framebuffer();
    const QRect whole = wholeOf(fbo->size());
    const QRect from = sourceRect.isNull() ? source.rect() : sourceRect;
    const QRect to = destinationRect.isNull() ? whole : destinationRect;
    QOpenGLFunctions* gl = glFunctions();
    // One texture upload when the whole image covers the whole framebuffer;
    // the premultiplying pass works on the whole framebuffer, so anything
    // smaller is drawn by QPainter, which premultiplies on its own.
    if (destination.samples() == 0 && sourceRect.isNull() && to == whole && source.size() == fbo->size() && gl) {
        // Premultiplied images keep their colour as it is, and straight alpha is multiplied in
        // after the upload. Images without an alpha channel convert to alpha 255, where
        // multiplying would change nothing.
        const bool premultiplied = source.format() == QImage::Format_ARGB32_Premultiplied
                                   || source.format() == QImage::Format_RGBA8888_Premultiplied;
        const bool straight = source.hasAlphaChannel() && !premultiplied;
        // GL takes the first row in memory as the bottom one, so the rows are mirrored; otherwise
        // the picture would stand upside down.
        const QImage bytes = source
                                 .convertToFormat(premultiplied ? QImage::Format_RGBA8888_Premultiplied
                                                                : QImage::Format_RGBA8888)
                                 .mirrored(false, true);
        gl->glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, fbo->texture());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Writes into the texture's existing storage, which is why the sizes had to be equal
        // above.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, bytes.width(), bytes.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                        bytes.constBits());
        glBindTexture(GL_TEXTURE_2D, 0);
        if (straight)
            return premultiplyFramebuffer(*fbo);
        return true;
    }
    QPainter painter(fbo);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(to), source, QRectF(from));
    return true;
}

bool uploadSurface(const S::SurfaceSPtr& shared, const QRect& sourceRect, FBOData& destination,
                   const QRect& destinationRect)
{
    const S::Surface& source = *shared;
    QGLFramebufferObject* fbo = destination.framebuffer();
    const QRect whole = wholeOf(fbo->size());
    const QRect to = destinationRect.isNull() ? whole : destinationRect;
    QOpenGLFunctions* gl = glFunctions();
    // The premultiplying pass covers the whole framebuffer and the texture
    // upload writes the surface's own size, so anything but a whole-to-whole
    // upload into a single-sampled framebuffer is drawn by QPainter; that
    // keeps every stale region refreshable from the surface form.
    if (destination.samples() > 0 || !sourceRect.isNull() || to != whole
        || QSize(int(source.width()), int(source.height())) != fbo->size() || !gl) {
        // A format that Qt cannot show makes the upload fail on this path, while the direct path
        // below converts it to RGBA8.
        const QImage image = imageOfRegion(shared, sourceRect);
        if (image.isNull())
            return false;
        QPainter painter(fbo);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QRectF(to), image, QRectF(image.rect()));
        return true;
    }
    S::SurfaceSPtr rgba;
    const S::Surface* from = &source;
    // The upload is declared as GL_RGBA, so red has to be the first byte. A BGRA8 pixel with bytes
    // 10, 20, 30, 255 becomes 30, 20, 10, 255.
    if (source.pixelFormat() == S::PF_BGRA8) {
        S::swapRedBlueIntoShared(source, rgba);
        from = rgba.data();
    } else if (source.pixelFormat() != S::PF_RGBA8) {
        // Other formats would be read past their rows as four bytes a pixel.
        S::convertIntoShared(source, rgba, S::PF_RGBA8);
        from = rgba.data();
    }
    S::SurfaceSPtr flipped;
    S::flippedCopyIntoShared(*from, flipped);
    if (!flipped || !flipped->hasPixels())
        return false;
    gl->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, fbo->texture());
    // Alignment 1 makes GL step exactly width times four bytes from row to row. The setting
    // outlives the call, so it is put back to 4, the GL default.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(flipped->width()), GLsizei(flipped->height()), GL_RGBA,
                    GL_UNSIGNED_BYTE, flipped->data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Colour that is premultiplied already is not multiplied again.
    if (source.alphaFormat() == S::AF_PREMULT)
        return true;
    return premultiplyFramebuffer(*fbo);
}

// No sample count is set, which makes the format single-sampled. The internal format is carried
// over so that float values are not narrowed before the read-back program sees them.
QGLFramebufferObjectFormat singleSampled(const FBOData& like)
{
    QGLFramebufferObjectFormat format;
    format.setTextureTarget(GL_TEXTURE_2D);
    format.setInternalTextureFormat(like.internalFormat());
    return format;
}

// Draws `sourceRect` of the framebuffer into a temporary 8-bit framebuffer of
// that size through the read-back program, so that rows come out top first
// and a GL_RGBA read gives bytes blue, green, red, alpha.
class ReadBackPass {
public:
    // Leaves the target framebuffer, the program and the source texture bound, because read()
    // takes its pixels from the bound framebuffer and the destructor still has to undo a texture
    // setting. Without a program or a context it returns early with m_target null, so isReady()
    // must be asked before read().
    ReadBackPass(const FBOData& source, const QRect& sourceRect, bool premultipliedOutput)
    {
        QOpenGLShaderProgram* program = readBackProgram();
        QOpenGLFunctions* gl = glFunctions();
        if (!program || !gl)
            return;
        QGLFramebufferObject* readFrom = source.framebuffer();
        QRect rect = sourceRect;
        // Multisampled contents cannot be sampled as a plain 2D texture, so a blit resolves them
        // first. The resolved copy holds just the requested rectangle, which from then on starts
        // at (0, 0).
        if (source.samples() > 0) {
            m_resolved = std::make_unique<QGLFramebufferObject>(sourceRect.size(), singleSampled(source));
            QGLFramebufferObject::blitFramebuffer(m_resolved.get(), wholeOf(sourceRect.size()), readFrom,
                                                  toGLRows(sourceRect, readFrom->height()), GL_COLOR_BUFFER_BIT,
                                                  GL_NEAREST);
            readFrom = m_resolved.get();
            rect = wholeOf(sourceRect.size());
        }
        m_target = std::make_unique<QGLFramebufferObject>(rect.size(), QGLFramebufferObject::NoAttachment,
                                                          GL_TEXTURE_2D);
        m_target->bind();
        program->bind();
        glViewport(0, 0, rect.width(), rect.height());
        gl->glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, readFrom->texture());
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_FALSE);
        // Rectangle and target have the same size, so one texel goes to one pixel. Nearest
        // filtering keeps neighbouring values unmixed.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A one-channel framebuffer reads as grey, not as red.
        m_grey = source.internalFormat() == GL_RED || source.internalFormat() == GL_R32F;
        // A stored 0.5 now reads as 0.5, 0.5, 0.5 with alpha 1. The swizzle belongs to the
        // texture, not to this pass, so it would last beyond it if the destructor did not undo it.
        if (m_grey)
            setSwizzle(GL_RED, GL_RED, GL_RED, GL_ONE);
        program->setUniformValue("src_tex", 0);
        program->setUniformValue("premult_output", premultipliedOutput ? 1 : 0);
        // Blending would mix the quad with the new framebuffer's undefined contents, and a test
        // left enabled by other drawing could drop parts of it.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_SCISSOR_TEST);
        const float w = float(readFrom->width());
        const float h = float(readFrom->height());
        // Fractions of the texture covered by the rectangle. For a 200 by 100 texture and a
        // rectangle at (50, 10) of 100 by 20, x runs from 0.25 to 0.75 and y from 0.1 to 0.3. The
        // rows are not turned here; that is left to the program.
        const float x0 = float(rect.x()) / w, x1 = float(rect.x() + rect.width()) / w;
        const float y0 = float(rect.y()) / h, y1 = float(rect.y() + rect.height()) / h;
        glBegin(GL_QUADS);
        glTexCoord2f(x0, y0);
        glVertex2f(0.f, 0.f);
        glTexCoord2f(x1, y0);
        glVertex2f(1.f, 0.f);
        glTexCoord2f(x1, y1);
        glVertex2f(1.f, 1.f);
        glTexCoord2f(x0, y1);
        glVertex2f(0.f, 1.f);
        glEnd();
        m_program = program;
        m_ready = true;
    }
    ~ReadBackPass()
    {
        if (!m_ready)
            return;
        // Must come before the unbind, since texture parameters go to whichever texture is bound.
        if (m_grey)
            setSwizzle(GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA);
        glBindTexture(GL_TEXTURE_2D, 0);
        m_program->release();
        m_target->release();
    }
    ReadBackPass(const ReadBackPass&) = delete;
    ReadBackPass& operator=(const ReadBackPass&) = delete;

    bool isReady() const { return m_ready; }
    QSize size() const { return m_target->size(); }
    // Reads from the bound framebuffer, so it works while the pass is alive and nothing else has
    // been bound. `into` needs room for width * height * 4 values of `type`: 20000 bytes for 100
    // by 50 pixels as GL_UNSIGNED_BYTE.
    void read(GLenum type, void* into) const
    {
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, m_target->width(), m_target->height(), GL_RGBA, type, into);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }

private:
    static void setSwizzle(GLint r, GLint g, GLint b, GLint a)
    {
        const GLint swizzle[4] = {r, g, b, a};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }

    std::unique_ptr<QGLFramebufferObject> m_resolved;
    std::unique_ptr<QGLFramebufferObject> m_target;
    QOpenGLShaderProgram* m_program = nullptr;
    bool m_grey = false;
    bool m_ready = false;
};

// The image must already have its size, as nothing is allocated or scaled here. Both rectangles
// must be equally large and the destination must lie inside the image; a null image fails that
// test.
bool readBackIntoImage(const FBOData& source, const QRect& sourceRect, QImageData& destination,
                       const QRect& destinationRect)
{
    QImage* image = writableImage(destination);
    const QRect from = sourceRect.isNull() ? wholeOf(source.framebuffer()->size()) : sourceRect;
    const QRect to = destinationRect.isNull() ? image->rect() : destinationRect;
    if (from.size() != to.size() || !image->rect().contains(to))
        return false;
    const ReadBackPass pass(source, from, image->format() == QImage::Format_ARGB32_Premultiplied);
    if (!pass.isReady())
        return false;
    // At four bytes a pixel the scan lines have no padding, so the whole image can be filled by
    // one read.
    if (to == image->rect()) {
        pass.read(GL_UNSIGNED_BYTE, image->bits());
        return true;
    }
    // A partial read arrives tightly packed and has to be spread over the longer scan lines. For a
    // rectangle 10 wide at x 5, 40 bytes go to byte offset 20 of each line it covers.
    std::vector<uchar> rows(size_t(from.width()) * size_t(from.height()) * 4);
    pass.read(GL_UNSIGNED_BYTE, rows.data());
    const size_t rowBytes = size_t(to.width()) * 4;
    for (int row = 0; row < to.height(); ++row)
        std::memcpy(image->scanLine(to.y() + row) + size_t(to.x()) * 4, rows.data() + size_t(row) * rowBytes,
                    rowBytes);
    return true;
}

// The surface must already have pixels, since its size, pixel format and alpha format decide how
// the framebuffer is read. As with images, the sizes must agree.
bool readBackIntoSurface(const FBOData& source, const QRect& sourceRect, SurfaceData& destination,
                         const QRect& destinationRect)
{
    S::SurfaceSPtr& target = destination.surface();
    if (!target || !target->hasPixels())
        return false;
    const QRect whole(0, 0, int(target->width()), int(target->height()));
    const QRect from = sourceRect.isNull() ? wholeOf(source.framebuffer()->size()) : sourceRect;
    const QRect to = destinationRect.isNull() ? whole : destinationRect;
    if (from.size() != to.size() || !whole.contains(to))
        return false;
    const ReadBackPass pass(source, from, target->alphaFormat() == S::AF_PREMULT);
    if (!pass.isReady())
        return false;
    // Straight into the pixels when they are the read's own layout.
    if (to == whole && target->pixelFormat() == S::PF_BGRA8 && target->pitch() == int64_t(target->rowBytes())) {
        // The read writes rows back to back. Five pixels make 20 bytes, so with a pitch of 32 the
        // second row would land 12 bytes too early; such surfaces take the longer way below.
        pass.read(GL_UNSIGNED_BYTE, target->data());
        return true;
    }
    S::Surface read;
    read.allocate(S::SurfaceDescription(uint32_t(to.width()), uint32_t(to.height()), S::PF_BGRA8));
    S::SurfaceDescription description = read.description();
    // The pass has already written colour in the target's alpha form, and the description has to
    // say so before the pixels are converted or pasted.
    description.alphaFormat = target->alphaFormat();
    pass.read(GL_UNSIGNED_BYTE, read.data());
    S::Surface tagged(read.data(), description);
    S::SurfaceSPtr converted;
    const S::Surface* from8 = &tagged;
    if (target->pixelFormat() != S::PF_BGRA8) {
        S::convertIntoShared(tagged, converted, target->pixelFormat());
        from8 = converted.data();
    }
    S::pasteIntoShared(*from8, target, to.topLeft());
    return true;
}

// Stays within GL, with no trip through CPU memory, and copies colour but not depth or stencil.
// Each rectangle is turned by the height of its own framebuffer.
bool blit(const FBOData& source, const QRect& sourceRect, const FBOData& destination, const QRect& destinationRect)
{
    QGLFramebufferObject* from = source.framebuffer();
    QGLFramebufferObject* to = destination.framebuffer();
    const QRect fromRect = sourceRect.isNull() ? wholeOf(from->size()) : sourceRect;
    const QRect toRect = destinationRect.isNull() ? wholeOf(to->size()) : destinationRect;
    QGLFramebufferObject::blitFramebuffer(to, toGLRows(toRect, to->height()), from,
                                          toGLRows(fromRect, from->height()), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    return true;
}

// Tests the source kind first, then the destination, and gives false for a null pointer at either
// end. The checks for empty surfaces and invalid framebuffers let the routines use their arguments
// directly, so a new pair needs its guard here too.
bool dispatch(const IDataSPtr& source, const QRect& sourceRect, const IDataSPtr& destination,
              const QRect& destinationRect)
{
    if (SurfaceData* surface = asSurface(source)) {
        if (!surface->surface() || !surface->surface()->hasPixels())
            return false;
        if (SurfaceData* target = asSurface(destination))
            return copySurfaceToSurface(*surface->surface(), sourceRect, *target, destinationRect);
        if (QImageData* target = asImage(destination))
            return copySurfaceToImage(surface->surface(), sourceRect, *target, destinationRect);
        if (FBOData* target = asFramebuffer(destination))
            return target->framebuffer()->isValid()
                   && uploadSurface(surface->surface(), sourceRect, *target, destinationRect);
        return false;
    }
    if (QImageData* image = asImage(source)) {
        if (QImageData* target = asImage(destination))
            return copyImageToImage(image->image(), sourceRect, *target, destinationRect);
        if (FBOData* target = asFramebuffer(destination))
            return target->framebuffer()->isValid() && !image->image().isNull()
                   && uploadImage(image->image(), sourceRect, *target, destinationRect);
        if (SurfaceData* target = asSurface(destination))
            return !image->image().isNull() && copyImageToSurface(image->image(), sourceRect, *target, destinationRect);
        return false;
    }
    if (FBOData* fbo = asFramebuffer(source)) {
        if (!fbo->framebuffer()->isValid())
            return false;
        if (SurfaceData* target = asSurface(destination))
            return readBackIntoSurface(*fbo, sourceRect, *target, destinationRect);
        if (QImageData* target = asImage(destination))
            return readBackIntoImage(*fbo, sourceRect, *target, destinationRect);
        if (FBOData* target = asFramebuffer(destination))
            return target->framebuffer()->isValid() && blit(*fbo, sourceRect, *target, destinationRect);
    }
    return false;
}

} // namespace

// Compares identity, not pixels. Two null pointers count as the same; a null and an object do not.
bool sameData(const IDataSPtr& a, const IDataSPtr& b)
{
    if (!a)
        return !b;
    return a == b;
}

bool copyData(const IDataSPtr& source, const QRect& sourceRect, const IDataSPtr& destination,
              const QRect& destinationRect)
{
    // The same object at both ends counts as done even when the rectangles differ, so this cannot
    // move pixels within one object.
    if (sameData(source, destination))
        return true;
    try {
        return dispatch(source, sourceRect, destination, destinationRect);
    } catch (const std::exception& error) {
        // The destination may already have been converted or partly written when the exception
        // came, so false does not mean unchanged.
        graphicsLogger().error("copyData") << "The pixels cannot be copied: " << error.what();
        return false;
    }
}

// Null when no manager is current, which makes ReadBackPass not ready. The returned pointer does
// not keep the manager alive.
QOpenGLShaderProgram* readBackProgram()
{
    const QSharedPointer<GLContextManager> manager = currentContextManager();
    return manager ? manager->readBackProgram() : nullptr;
}

// Works in place and cannot tell whether the colour was multiplied before: a second call would
// turn 0.4 at alpha 0.5 into 0.2. The uploads therefore check the alpha form first.
bool premultiplyFramebuffer(QGLFramebufferObject& fbo)
{
    const QSharedPointer<GLContextManager> manager = currentContextManager();
    QOpenGLShaderProgram* program = manager ? manager->premultiplyProgram() : nullptr;
    QOpenGLFunctions* gl = glFunctions();
    if (!program || !gl || !fbo.isValid())
        return false;
    fbo.bind();
    program->bind();
    glViewport(0, 0, fbo.width(), fbo.height());
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    gl->glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
    // GL_MAX ignores the blend factors, so the first draw leaves the larger of the stored value
    // and the program's output in each channel.
    gl->glBlendEquationSeparate(GL_MAX, GL_MAX);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The second draw discards the program's output through the zero factors and multiplies the
    // stored colour by the stored alpha, while alpha is kept. Colour 0.8 with alpha 0.5 becomes
    // 0.4 with alpha 0.5.
    gl->glBlendFuncSeparate(GL_ZERO, GL_DST_ALPHA, GL_ZERO, GL_ONE);
    gl->glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDisable(GL_BLEND);
    program->release();
    fbo.release();
    return true;
}

// The outputs are left untouched when this returns false: for a pixel outside, an invalid
// framebuffer or an internal format not listed below.
bool readFramebufferPixel(QGLFramebufferObject* fbo, int x, int y, float& r, float& g, float& b, float& a)
{
    if (!fbo || !fbo->isValid() || x < 0 || y < 0 || x >= fbo->width() || y >= fbo->height())
        return false;
    GLenum format = 0;
    GLenum type = 0;
    switch (fbo->format().internalTextureFormat()) {
    case GL_RED:
        format = GL_RED;
        type = GL_UNSIGNED_BYTE;
        break;
    case GL_R32F:
        format = GL_RED;
        type = GL_FLOAT;
        break;
    case GL_RGBA8:
        format = GL_RGBA;
        type = GL_UNSIGNED_BYTE;
        break;
    case GL_RGBA32F:
        format = GL_RGBA;
        type = GL_FLOAT;
        break;
    default:
        return false;
    }
    float values[4] = {0.f, 0.f, 0.f, 0.f};
    uchar bytes[4] = {0, 0, 0, 0};
    fbo->bind();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom, so y 0 in a framebuffer 100 high is read from row 99.
    glReadPixels(x, fbo->height() - y - 1, 1, 1, format, type,
                 type == GL_FLOAT ? static_cast<void*>(values) : static_cast<void*>(bytes));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    fbo->release();
    // A byte of 128 becomes about 0.502. Float framebuffers skip this, so their values may lie
    // outside 0..1.
    if (type == GL_UNSIGNED_BYTE) {
        for (int i = 0; i < 4; ++i)
            values[i] = float(bytes[i]) / 255.f;
    }
    // A one-channel pixel gives its value for alpha too, unlike ReadBackPass, where alpha reads as
    // 1.
    if (format == GL_RED) {
        r = g = b = a = values[0];
    } else {
        r = values[0];
        g = values[1];
        b = values[2];
        a = values[3];
    }
    return true;
}

} // namespace Tev::Graphics
