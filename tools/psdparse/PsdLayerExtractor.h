// Writes what the PSD archive reads from a parsed PSD file: the description
// psd.xml and, one at a time, the image of a layer, a mask or the merged image,
// all inside one output folder under names of its own making.
#pragma once

#include "psdreader/PsdFileReader.h"

#include <QDir>
#include <QString>

namespace PsdParse {

class PsdLayerExtractor {
public:
    PsdLayerExtractor(const PsdFileReader& reader, const QDir& outputFolder);

    // The description with the merged image, plus the layers and their masks
    // when asked. Throws PsdFormatError, or std::runtime_error on a failed write.
    void writeDescription(bool withLayers, bool withMasks) const;
    void writeComposite() const;
    // `layerId` is an id the description named.
    void writeLayer(const QString& layerId) const;

    static QString compositeId() { return QStringLiteral("composite"); }
    static QString layerId(size_t index) { return QStringLiteral("layer%1").arg(index); }
    static QString maskId(size_t index) { return QStringLiteral("layer%1mask").arg(index); }

private:
    bool isRaw() const { return m_reader.depth() == 32; }
    QString imagePath(const QString& id, bool mask) const;
    void writeColorImage(const std::vector<QByteArray>& planes, bool hasAlpha, uint32_t width, uint32_t height,
                         const QString& path) const;
    void writeMaskImage(const QByteArray& plane, uint32_t width, uint32_t height, const QString& path) const;

    const PsdFileReader& m_reader;
    QDir m_outputFolder;
};

} // namespace PsdParse
