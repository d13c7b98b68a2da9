// Reads the structure of a PSD (or large-document PSB) file held in memory: header, layer records with
// their masks and channel locations, and the merged image; decodes the planes
// of one layer, mask or the merged image on request.
#pragma once

#include "psdreader/PsdFormatError.h"
#include "psdreader/PsdHeader.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

namespace PsdParse {

struct PsdChannelInfo {
    int16_t id = 0;
    uint64_t offset = 0; // of the compression field in the file
    uint64_t length = 0; // compression field included
};

struct PsdLayerInfo {
    QString name;
    QRect rect;
    std::vector<PsdChannelInfo> channels;
    bool hasMask = false;
    QRect maskRect;
    uint8_t maskDefaultColor = 0;
    // 0 a plain layer; 1, 2 an open or closed group; 3 the group's end marker.
    uint32_t sectionType = 0;

    bool isGroupMarker() const { return sectionType != 0; }
    const PsdChannelInfo* channel(int16_t id) const;
};

class PsdFileReader {
public:
    // Throws PsdFormatError when the structure is damaged or of an unread kind.
    explicit PsdFileReader(QByteArray file);

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    uint32_t depth() const { return m_depth; }
    uint16_t colorMode() const { return m_colorMode; }
    // 3 for RGB, 4 for CMYK, 1 for grey and for the indexes of indexed colour.
    uint32_t colorChannels() const { return m_colorMode == ModeRgb ? 3 : m_colorMode == ModeCmyk ? 4 : 1; }
    // Indexed colour's table: 256 red values, then 256 green, then 256 blue.
    const QByteArray& palette() const { return m_palette; }
    // Whether the merged image carries an alpha plane after its colours.
    bool compositeHasAlpha() const { return m_channelCount > colorChannels(); }
    const std::vector<PsdLayerInfo>& layers() const { return m_layers; }

    // Planes of the layer in order colours then alpha (when the layer has
    // one), each rect-sized, big-endian samples of the document depth.
    std::vector<QByteArray> layerPlanes(const PsdLayerInfo& layer, bool& hasAlpha) const;
    QByteArray maskPlane(const PsdLayerInfo& layer) const;
    std::vector<QByteArray> compositePlanes() const;

private:
    QByteArray channelPlane(const PsdChannelInfo& channel, uint32_t width, uint32_t height) const;
    void readLayerSection(uint64_t begin, uint64_t end);

    QByteArray m_file;
    PsdHeader m_header;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    uint16_t m_colorMode = 0;
    QByteArray m_palette;
    uint32_t m_channelCount = 0;
    uint64_t m_compositeOffset = 0;
    bool m_largeDocument = false; // version 2 (PSB)
    std::vector<PsdLayerInfo> m_layers;
};

} // namespace PsdParse
