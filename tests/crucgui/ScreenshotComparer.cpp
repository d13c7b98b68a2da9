/*
 * Judges two images by counting the pixels in which some channel is off by more than the
 * tolerance, then holding their share of the picture against a bound. The cheap refusals come
 * first, a null reference and then unequal sizes, so the pixel loop can use one set of coordinates
 * for both images. A refusal carries its reason as text, a match an empty string.
 */
#include "ScreenshotComparer.h"

#include <cstdlib>

namespace CrucGuiTest {

Comparison compareImages(const QImage& actual, const QImage& reference, int channelTolerance,
                         double maximumDifferingShare)
{
    // A QImage built from a file that is absent or can't be decoded is null, so that case ends
    // here.
    if (reference.isNull())
        return {false, QStringLiteral("no reference image")};
    if (actual.size() != reference.size())
        return {false, QStringLiteral("size %1x%2, reference %3x%4")
                           .arg(actual.width())
                           .arg(actual.height())
                           .arg(reference.width())
                           .arg(reference.height())};
    // Both images get the same 32-bit layout, because the loop below reads whole scan lines as
    // QRgb values.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage b = reference.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = lineA[x];
            const QRgb pb = lineB[x];
            if (std::abs(qRed(pa) - qRed(pb)) > channelTolerance || std::abs(qGreen(pa) - qGreen(pb)) > channelTolerance
                || std::abs(qBlue(pa) - qBlue(pb)) > channelTolerance
                || std::abs(qAlpha(pa) - qAlpha(pb)) > channelTolerance)
                ++differing;
        }
    }
    // The product is formed in 64 bits and kept at 1 or more, so it neither overflows an int nor
    // divides by zero. In a 200 x 100 picture, 100 differing pixels give 0.005, which still passes
    // a bound of 0.005: only a greater share fails.
    const double share = double(differing) / double(qMax<qint64>(1, qint64(a.width()) * a.height()));
    if (share > maximumDifferingShare)
        return {false, QStringLiteral("%1 pixels differ (%2 %)").arg(differing).arg(share * 100.0, 0, 'f', 3)};
    return {true, QString()};
}

} // namespace CrucGuiTest
