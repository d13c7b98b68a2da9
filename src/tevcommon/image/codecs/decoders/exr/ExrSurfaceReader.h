// Reads the first part of an EXR file into a float surface through the
// format's own library: the pixels of its data window, wherever that window
// lies, of whatever type its channels hold (half, float or unsigned integer).
// The surfaces are marked linear, as the format's values are.
#pragma once

#include "image/core/Surface.h"

#include <QString>

#include <string>
#include <vector>

class QIODevice;

namespace Tev::Image::Plugins {

// Which channels of a file make the surface, all of one layer ("diffuse.R"
// is the red of layer "diffuse"): the layer without a name when it holds
// any, else the first that holds a colour, in the file's order.
// - Two or three of red, green and blue make a colour (a missing one reads
//   as 0), with alpha when there is one.
// - A lone colour channel, a luminance (with its chroma when both chroma
//   channels are there) or a lone alpha makes grey: a single R channel is
//   how many tools store a roughness or a height.
// - A layer of other names is read as a colour of its first three channels,
//   or as grey when it has one.
struct ExrChannelChoice {
    std::string red, green, blue, alpha;
    // The grey channel, or the luminance of a luminance-chroma file.
    std::string luminance;
    bool chroma = false;
    std::string layer;

    bool isGrey() const { return red.empty() && green.empty() && blue.empty() && !chroma; }
};

// `names` in the file's order.
ExrChannelChoice chooseExrChannels(const std::vector<std::string>& names);

// Reads from the device position. On failure the surface is null and
// `refusal` says why, in words for the user. With `checksOnly` it stops
// after the file's headers: a null surface and no refusal then say that
// nothing there refuses the file.
Tev::Surfaces::SurfaceSPtr readExrSurface(QIODevice& device, QString& refusal, bool checksOnly = false);

} // namespace Tev::Image::Plugins
