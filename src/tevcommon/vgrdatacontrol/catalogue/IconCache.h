// Icons that have no file of their own: a two-colour gradient with a
// cross-hair, kept in Qt's global pixmap cache, and any icon painted over a
// plain background colour. GUI thread.
#pragma once

#include <QColor>
#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QMutex>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace Tev::VGRDataControl {

class IconCache {
public:
    // Raises the global pixmap cache limit to 512 MiB for the whole process
    // on first use.
    static IconCache& instance();

    IconCache(const IconCache&) = delete;
    IconCache& operator=(const IconCache&) = delete;

    // Null when nothing is stored under the key (or it was evicted).
    QPixmap externalPixmap(const QString& key);
    void insertExternalPixmap(const QString& key, const QPixmap& pixmap);

private:
    IconCache();

    QMutex m_mutex{QMutex::Recursive};
};

// The colour ramp of a gradient icon: the second colour grows to the right,
// the first downwards. With fm 0 it is computed at 8 x 8 and scaled up
// without smoothing; st 1 turns it into grey levels.
class GradientImageGenerator {
public:
    GradientImageGenerator(const QColor& first = Qt::red, const QColor& second = Qt::green, int fm = 1, int st = 0);

    QPixmap render(const QSize& size) const;
    // The ramp at the size it is computed at, before scaling.
    QImage image(const QSize& size) const;

private:
    QColor m_first;
    QColor m_second;
    int m_fm;
    int m_st;
};

// Paints its inner icon centred over a rectangle filled with its colour.
class MyIconEngine : public QIconEngine {
public:
    MyIconEngine(const QIcon& icon, const QColor& background);
    ~MyIconEngine() override;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;

private:
    QIcon m_icon;
    QColor m_background;
};

// The cache key of a gradient icon.
QString gradientIconKey(const QSize& size, const QColor& first, const QColor& second, int fm, int st);
// The gradient icon of that size, drawn once per key.
QPixmap gradientIcon(const QSize& size, const QColor& first, const QColor& second, int fm, int st);
QIcon iconOnColor(const QIcon& icon, const QColor& colour);

} // namespace Tev::VGRDataControl
