/*
 * Words the refusal of an image with a side over the limit: a side of 16384 passes, one of 16385
 * does not.
 */
#include "image/codecs/header/ImageShapeRule.h"

namespace Tev::Image::Codec {

QString imageShapeRefusal(uint64_t width, uint64_t height)
{
    if (width <= MaximumImageSide && height <= MaximumImageSide)
        return QString();
    return QStringLiteral("the image is %1 x %2 pixels: the program renders images of at most %3 pixels a side")
        .arg(width)
        .arg(height)
        .arg(MaximumImageSide);
}

} // namespace Tev::Image::Codec
