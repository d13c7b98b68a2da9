// What a file's header alone tells of the image it declares, before any
// decoder allocates for it: the fewest stored bytes that can hold the declared
// pixels, for the formats whose coding bounds how much one byte can stand for,
// and the memory an image may take once decoded on this machine.
#pragma once

#include <FreeImage.h>

#include <QIODevice>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace Tev::Image::Plugins {

// The product of the factors, or UINT64_MAX when it does not fit 64 bits.
uint64_t saturatingProduct(std::initializer_list<uint64_t> factors);

// The fewest bytes, counted from the device position, that a file of the
// given format must hold for the size its header declares:
// - PNG: the image's filtered rows through deflate, which stands for at most
//   1032 bytes with one (its longest match, 258 bytes, in two bits);
// - JPEG with Huffman coding: a bit for each 8 x 8 block of the full-size
//   component (the shortest code of a block's first coefficient), of the
//   frame the decoder reads; with arithmetic coding a bit for eight blocks;
// - TGA of any type but the run-length ones: every pixel's bytes (the decoder
//   makes the bitmap of an unknown type, and of type 0 without pixels,
//   before it refuses it);
// - BMP with uncompressed rows or bit fields (and every OS/2 1.x header):
//   every row, padded to 4 bytes;
//   with run-length rows a byte for each 1032 pixels;
// - ICO: its first image, a PNG stream as above or a bitmap's colour and
//   mask rows, padded to 4 bytes;
// - scan-line EXR: its header, an 8-byte offset and an 8-byte chunk header
//   for each chunk of lines, and the channels' samples through the
//   compression's densest coding;
// - TIFF: of its first directory as libtiff reads it, the lowest strip's (or
//   tile's) offset, and after it the declared
//   samples through the compression's densest coding (a byte at least for
//   codings without a bound), of a tiled image every pixel of its tiles;
//   of YCbCr pixels the luma samples only, the chroma ones being
//   subsampled.
// - GIF: its first image's LZW codes, a byte for 2730 pixels of the logical
//   screen it is placed on (grown to hold it);
// - PNM: its header, then a character for each sample of the text forms
//   and every byte of the binary ones;
// - Radiance: its header, then every line run-length coded in runs of at
//   most 127 bytes of each component, or every pixel in 4 bytes for the
//   files the decoder reads flat;
// - PFM: its header and every sample in 4 bytes, its exact size;
// - JPEG 2000 and WebP, whose streams code a flat picture in next to no
//   bytes: a byte for each 4096 samples (pixels of WebP), and for WebP every
//   byte its RIFF header declares;
// 0 for other formats and codings (run-length TGA, whose packets are
// counted elsewhere) and for headers that do not read. The
// device position is left where it was.
uint64_t minimumStoredBytes(FREE_IMAGE_FORMAT format, QIODevice& device);

// Whether a JPEG 2000 or WebP file of `stored` bytes that holds what its
// format needs is refused by minimumStoredBytes for the program's own bound
// alone: past 2048 x 2048 pixels a byte for each 4096 samples (pixels of
// WebP), which the stream of a flat picture can go below. The device
// position is left where it was.
bool refusedForTheDensityBoundAlone(FREE_IMAGE_FORMAT format, QIODevice& device, uint64_t stored);

// That bound's figures, for the words that name it.
constexpr uint64_t DensityBoundFreeSide = 2048;
constexpr uint64_t DensityBoundSamplesPerByte = 4096;

struct ImageShape {
    uint64_t width = 0;
    uint64_t height = 0;
};

// The width and height the header declares, read by our own walk of it, for
// the formats of headers that a decoder of theirs may not tell: BMP, TGA,
// GIF (its logical screen, grown to hold its first image where that is
// placed, as the decoder reads it), TIFF (its first directory, read by
// libtiff as the decoders read it), EXR (its data window), PNM, Radiance,
// PFM, JPEG 2000 and WebP
// (its canvas, or its one frame's size); nothing for other formats and
// for headers that do not read. The device position is left where it was.
std::optional<ImageShape> declaredShape(FREE_IMAGE_FORMAT format, QIODevice& device);

// Whether a Radiance file's resolution line ("-Y <rows> +X <columns>" in
// any of its signs) or a PFM file's header reads by its format's grammar:
// numbers of decimal digits alone, separated by white space. The decoders
// read numbers out of other bytes too (found by fuzzing: a PFM file of 213
// bytes whose height "16000P4..." had the decoder allocate 3 GB). The device
// position is left where it was.
bool radianceHeaderReads(QIODevice& device);
bool pfmHeaderReads(QIODevice& device);

// Where a GIF's first image, the one the decoder reads, lies on the logical
// screen it is shown on; the screen grown to hold it. Nothing when the walk
// over the colour tables and the extensions' blocks finds no image. The
// device position is left where it was.
struct GifPlacement {
    uint64_t left = 0;
    uint64_t top = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t screenWidth = 0;
    uint64_t screenHeight = 0;
};
std::optional<GifPlacement> gifFirstImagePlacement(QIODevice& device);

// Where the walk to a GIF's first image ended: at the image, at the end of
// the file, at a signature of no version the decoder reads (GIF87a and
// GIF89a), at the trailer or at a byte no block starts with (where the
// decoder stops too). The device position is left where it was.
enum class GifWalkEnd { Image, FileEnd, NoSignature, Trailer, UnknownBlock };
GifWalkEnd gifFirstImageWalkEnd(QIODevice& device);

// A WebP file's chunks as its decoder walks them: whether one runs past the
// end of the data its RIFF header declares (the walk stops at the end of a
// file cut shorter than that, which the stored-bytes check refuses), and of
// an extended file (VP8X) its canvas, whether it holds an animation, and the
// size of its first lossy or lossless image. Nothing for a file whose first
// chunk does not read. The device position is left where it was.
struct WebpChunks {
    bool overrun = false;
    bool extended = false;
    bool animated = false;
    std::optional<ImageShape> canvas;
    std::optional<ImageShape> image;
};
std::optional<WebpChunks> webpChunks(QIODevice& device);

// The decoded bytes an image may take: half of the machine's physical memory,
// and never more than 4 GiB, which no image of the program needs.
uint64_t decodedBytesBudget();

} // namespace Tev::Image::Plugins
