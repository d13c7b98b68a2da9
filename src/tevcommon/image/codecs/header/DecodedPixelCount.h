// Counts, from the stored bytes of a file, how many pixels a decoder will be
// able to deliver, for the formats whose decoders do not report it: a file
// that cannot cover its whole image is truncated or damaged, whatever the
// decoder's reads past the end of the file say.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstdint>

namespace Tev::Image::Plugins {

enum class PixelCoverage {
    NotChecked, // the file is not of a kind these checks know
    Whole,      // the stored data delivers every pixel
    Short,      // the data ends, or decodes, before the image does
    Overrun,    // a run of the data goes on past the image's last pixel
    Unrecoverable, // the reader cannot find the data, which may all be there
    Overlong,   // a block after the image's data runs past the end of the file
};

// A run-length encoded TGA file (image types 9, 10, 11): walks its packets
// and compares the pixels they hold with width x height. Other TGA files are
// not checked. The device position is left where it was.
PixelCoverage rleTgaCoverage(QIODevice& device);

// A GIF file: walks its blocks (extensions, images and their colour tables
// and data sub-blocks) to the trailer. Short when one runs past the end of
// the file or the trailer is missing: the decoder, whose reads past the end
// leave its buffers as they were, takes a stale size byte for the next one
// and reads on for ever. NotChecked otherwise. The device position is left
// where it was.
PixelCoverage gifBlockCoverage(QIODevice& device);

// A single-part scan-line EXR file stored without compression or with ZIP
// (one or sixteen lines per chunk): every chunk must hold, or inflate to,
// exactly the bytes of its lines. An offset table with an entry outside the
// chunks' part of the file is rebuilt from the chunks as the reader does,
// whatever the compression, and every chunk must then be in the file (Whole:
// the decoders count the rest); one whose first entry is such, and not zero,
// the reader cannot rebuild (Unrecoverable). Tiled, deep and multi-part
// files, and good tables of subsampled files and of the other compressions,
// are not checked.
// The device position is left where it was.
PixelCoverage exrChunkCoverage(QIODevice& device);

// A PNG file: walks its chunks by their lengths, reading none of their data,
// to the end chunk. Overlong when a chunk after the image data runs past the
// end of the file (libpng allocates a text chunk's declared length before it
// reads it: 285 bytes can declare 1.4 GB), Short when another chunk does or
// the file ends without the end chunk, Whole otherwise (NotChecked for bytes
// that are no PNG). The device position is left where it was.
PixelCoverage pngChunkCoverage(QIODevice& device);

// What libpng keeps of a PNG file's chunks but its image data as it reads
// them (texts, colour profile, palettes...): each chunk's bytes, and of a
// compressed text or profile what it inflates to, as far as libpng inflates
// one (8,000,000 bytes). A file of 4 MB of text chunks can inflate to 4 GB.
// The count stops past `limit`, where it is one more than `limit` or above;
// the chunks that run past the end of the file are not counted (see
// pngChunkCoverage). The device position is left where it was.
uint64_t pngKeptMetadataBytes(QIODevice& device, uint64_t limit);

} // namespace Tev::Image::Plugins
