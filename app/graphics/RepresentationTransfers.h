// Moving pixels between the forms of a polymorphic image (QImage, CPU
// surface, GL framebuffer), whole or by rectangle, and reading single pixels
// of a framebuffer. Framebuffers are read back through a small program that
// turns premultiplied colour into straight colour where the destination wants
// it; straight uploads are premultiplied on the GPU. Everything here runs
// inside the caller's GLContextScope.
#pragma once

#include "graphics/ImageForms.h"

#include <QRect>

class QOpenGLShaderProgram;

namespace Tev::Graphics {

// Copies `sourceRect` of `source` into `destinationRect` of `destination`
// (a null rectangle is the whole side). Every pair of forms is supported,
// so a stale region can always be refreshed. False for forms of no kind,
// empty sources and failed GL work; the destination then keeps what it held.
bool copyData(const IDataSPtr& source, const QRect& sourceRect, const IDataSPtr& destination,
              const QRect& destinationRect);

// True when both are the same object; an empty `a` matches only an empty `b`.
bool sameData(const IDataSPtr& a, const IDataSPtr& b);

// The read-back program of the registered manager's context; null without one.
QOpenGLShaderProgram* readBackProgram();

// Multiplies every pixel's colour by its alpha in place; negative colour
// becomes 0 and alpha at least 2e-30.
bool premultiplyFramebuffer(QGLFramebufferObject& fbo);

// The pixel at (x, y), y counted from the top row; 8-bit framebuffers
// deliver their bytes divided by 255.
bool readFramebufferPixel(QGLFramebufferObject* fbo, int x, int y, float& r, float& g, float& b, float& a);

} // namespace Tev::Graphics
