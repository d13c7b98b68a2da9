/*
 * Draws two-colour gradient icons and paints existing icons over a plain colour. gradientIcon()
 * turns its arguments into a key, asks the IconCache singleton for it and, on a miss, lays a
 * gradient square and a small cross-hair on a transparent pixmap and stores the result. Storage is
 * Qt's process-wide QPixmapCache, so an entry can vanish between calls and is then drawn again.
 * iconOnColor() bypasses the cache: its engine paints whenever the icon is asked to.
 */
#include "vgrdatacontrol/catalogue/IconCache.h"

#include <QMutexLocker>
#include <QPainter>
#include <QPen>
#include <QPixmapCache>

#include <algorithm>

namespace Tev::VGRDataControl {

namespace {

// Keeps these entries apart from other users of the global pixmap cache. Look-up and insertion
// must both prepend it, or stored icons are never found.
const QString& externalPrefix()
{
    static const QString prefix = QStringLiteral("(ext)");
    return prefix;
}

// Both icon parts are scaled from the requested size with halves rounded up.
QSize scaled(const QSize& size, double factor)
{
    return QSize(qRound(size.width() * factor), qRound(size.height() * factor));
}

int truncated(double value)
{
    return static_cast<int>(value);
}

// Four strokes leave the centre open. Margin, gap and pen width all follow the width, also for the
// vertical strokes: at 18 x 18 margin and gap are 3 and the pen is 1, so the upper stroke runs
// from (9, 3) to (9, 6). Below a width of 13 the pen width truncates to 0, which Qt draws as a
// one-pixel line.
QPixmap crossHair(const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    const int w = size.width();
    const int h = size.height();
    const int margin = truncated(w * 0.18);
    const int gap = truncated(w * 0.18);
    QPainter painter(&pixmap);
    QPen pen(QColor::fromRgbF(0.15, 0.15, 0.15, 1.0));
    pen.setWidth(truncated(w * 0.08));
    painter.setPen(pen);
    painter.drawLine(w / 2, margin, w / 2, h / 2 - gap);
    painter.drawLine(w / 2, h / 2 + gap, w / 2, h - margin);
    painter.drawLine(margin, h / 2, w / 2 - gap, h / 2);
    painter.drawLine(w / 2 + gap, h / 2, w - margin, h / 2);
    return pixmap;
}

// A ramp one pixel wide or high stays at its first colour along that axis.
double ramp(int position, int extent)
{
    return extent > 1 ? double(position) / double(extent - 1) : 0.0;
}

} // namespace

IconCache& IconCache::instance()
{
    static IconCache cache;
    return cache;
}

IconCache::IconCache()
{
    // QPixmapCache counts its limit in kilobytes.
    QPixmapCache::setCacheLimit(524288);
}

QPixmap IconCache::externalPixmap(const QString& key)
{
    QMutexLocker locker(&m_mutex);
    QPixmap pixmap;
    if (!QPixmapCache::find(externalPrefix() + key, &pixmap))
        return QPixmap();
    return pixmap;
}

void IconCache::insertExternalPixmap(const QString& key, const QPixmap& pixmap)
{
    QMutexLocker locker(&m_mutex);
    QPixmapCache::insert(externalPrefix() + key, pixmap);
}

GradientImageGenerator::GradientImageGenerator(const QColor& first, const QColor& second, int fm, int st)
    : m_first(first), m_second(second), m_fm(fm), m_st(st)
{
}

QImage GradientImageGenerator::image(const QSize& size) const
{
    const QSize computed = m_fm == 0 ? QSize(8, 8) : size;
    QImage image(computed, QImage::Format_RGB32);
    // An empty size gives a null image, which has no scan lines to write to.
    if (image.isNull())
        return image;
    const int w = computed.width();
    const int h = computed.height();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double down = ramp(y, h);
        for (int x = 0; x < w; ++x) {
            const double across = ramp(x, w);
            const auto channel = [&](double second, double first) {
                // The two ramps add up to as much as 2.0, beyond the range fromRgbF() takes. With
                // red first and green second, the corners are black top left, green top right, red
                // bottom left and yellow bottom right.
                return std::clamp(second * across + first * down, 0.0, 1.0);
            };
            const QColor colour = QColor::fromRgbF(channel(m_second.redF(), m_first.redF()),
                                                   channel(m_second.greenF(), m_first.greenF()),
                                                   channel(m_second.blueF(), m_first.blueF()), 1.0);
            if (m_st == 1) {
                // The weights add up to 32, so white stays 255; pure green gives 16 * 255 / 32 =
                // 127.
                const int grey = (11 * colour.red() + 16 * colour.green() + 5 * colour.blue()) / 32;
                line[x] = qRgba(grey, grey, grey, 255);
            } else {
                // Any other st keeps the colours.
                line[x] = colour.rgba();
            }
        }
    }
    return image;
}

QPixmap GradientImageGenerator::render(const QSize& size) const
{
    const QPixmap pixmap = QPixmap::fromImage(image(size));
    // Changes the size only for fm 0, where the fast transformation keeps the 8 x 8 cells as
    // hard-edged blocks.
    return pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

MyIconEngine::MyIconEngine(const QIcon& icon, const QColor& background) : m_icon(icon), m_background(background) {}

MyIconEngine::~MyIconEngine() = default;

void MyIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    painter->save();
    // Without a pen the fill gets no outline; save() and restore() hand the caller's pen and brush
    // back.
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(m_background, Qt::SolidPattern));
    painter->drawRect(rect);
    m_icon.paint(painter, rect, Qt::AlignCenter, mode, state);
    painter->restore();
}

QIconEngine* MyIconEngine::clone() const
{
    return new MyIconEngine(m_icon, m_background);
}

QString gradientIconKey(const QSize& size, const QColor& first, const QColor& second, int fm, int st)
{
    // Whatever changes the drawing has to be part of the key, or a call gets an icon drawn for
    // other arguments. name() leaves out alpha, which the gradient ignores too.
    return QStringLiteral("gradient[fm:%1][st:%2][size:%3x%4][c0:%5][c0:%6]")
        .arg(fm)
        .arg(st)
        .arg(size.width())
        .arg(size.height())
        .arg(first.name(), second.name());
}

QPixmap gradientIcon(const QSize& size, const QColor& first, const QColor& second, int fm, int st)
{
    const QString key = gradientIconKey(size, first, second, fm, st);
    IconCache& cache = IconCache::instance();
    const QPixmap cached = cache.externalPixmap(key);
    if (!cached.isNull())
        return cached;

    const QSize squareSize = scaled(size, 0.53);
    const QPixmap square = GradientImageGenerator(first, second, fm, st).render(squareSize);
    const QPixmap cross = crossHair(scaled(size, 0.18));

    QPixmap icon(size);
    icon.fill(Qt::transparent);
    const int W = size.width();
    const int H = size.height();
    {
        // The inner scope ends the painter before the pixmap is copied into the cache.
        QPainter painter(&icon);
        // Both parts are centred, then shifted by a share of the height. At 100 x 100 the 53-pixel
        // square lands at (23, 21) and the 18-pixel cross at (38, 31), up and left of the square's
        // middle.
        painter.drawPixmap(
            (W - square.width()) / 2, truncated(H * (-0.02) + (H - square.height()) / 2), square);
        painter.drawPixmap(truncated(H * (-0.03) + (W - cross.width()) / 2),
                           truncated(H * (-0.1) + (H - cross.height()) / 2), cross);
    }
    cache.insertExternalPixmap(key, icon);
    return icon;
}

QIcon iconOnColor(const QIcon& icon, const QColor& colour)
{
    return QIcon(new MyIconEngine(icon, colour)); // the icon owns its engine
}

} // namespace Tev::VGRDataControl
