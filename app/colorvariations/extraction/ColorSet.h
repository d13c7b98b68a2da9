// The colours extracted from one image file, and the extraction that finds
// them in the background: the image is loaded, reduced to 8-bit colour and
// handed to the palette analysis.
//
// Threads: extractAsync and colors are called on the main thread; extract
// runs on the pool of the asynchronous event dispatcher under the set's own
// mutex, which serialises the extractions of one set. colors() is read
// without the mutex, so callers read it only once the operation finished.
#pragma once

#include "core/async/AsyncOperation.h"

#include <QColor>
#include <QObject>
#include <QUrl>

#include <memory>
#include <vector>


namespace Tev::Devazir {

class ColorSet : public QObject {
    Q_OBJECT
public:
    explicit ColorSet(QObject* parent = nullptr);
    // A running extraction keeps the colours it writes alive until it ends.
    ~ColorSet() override;

    // An empty URL or a count of 0 gives an operation already finished with
    // false, and the colours stay as they are.
    Tev::Async::AsyncOperation<bool> extractAsync(const QUrl& url, int count, int strategy, int sortByHue);
    // One extraction, on the calling thread: false (colours empty) when the
    // file cannot be read or the palette cannot be made.
    bool extract(const std::shared_ptr<Tev::Async::AsyncController>& state, const QUrl& url, int count,
                 int strategy, int sortByHue);

    const std::vector<QColor>& colors() const;

    // An entry of the palette (components in [0, 1]) as an 8-bit colour:
    // each component times 255, truncated toward zero.
    static QColor colorFromPaletteEntry(float red, float green, float blue);
    // The strategies 1 to 7 as they are, any other value as Representative.
    static int paletteStrategy(int strategy);

private:
    class Private;
    std::shared_ptr<Private> d;
};

} // namespace Tev::Devazir
