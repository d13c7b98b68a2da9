// The 8-bit display image of a 2D view, computed in the background: the
// viewer's display transform applied to the shown surface on a worker thread,
// the result handed back as a QImage. QImageGenerator is one such request;
// it lives on the GUI thread, its computation on Qt's global pool.
#pragma once

#include "colormanagement/DisplayTransform.h"
#include "image/core/Surface.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>

#include <memory>

namespace Tev::Graphics {

// The transformed copy of a surface, or the source itself (shared, not
// copied) when nothing is to be done.
Tev::Surfaces::SurfaceSPtr applyDisplayTransform(const Tev::Surfaces::SurfaceSPtr& source,
                                                 const std::shared_ptr<Tev::ColorManagement::DisplayTransform>& transform);

class QImageGenerator : public QObject {
    Q_OBJECT
public:
    struct UData {
        Tev::Surfaces::SurfaceSPtr surface;
        QImage image;
        std::shared_ptr<Tev::ColorManagement::DisplayTransform> displayTransform;
    };

    explicit QImageGenerator(UData data);
    // Cancels a computation not yet started; one already running ends on its
    // own copy of the request and its result is dropped.
    ~QImageGenerator() override;

    void start();
    const QImage& image() const { return m_image; }

    static QImage generate(UData data);

signals:
    void qImageGenerated();

private:
    void onFinished();

    UData m_data;
    QFutureWatcher<QImage>* m_watcher = nullptr;
    QImage m_image;
};

} // namespace Tev::Graphics
