/*
 * Runs libjpeg over a file's header without decoding any pixels, and copies the frame's size,
 * coding, sampling factors and EXIF data into a plain struct. libjpeg pulls its input through
 * callbacks that read the device in blocks, and its fatal errors come back by longjmp to the
 * reading function. Both kinds of callback recover their own state from the libjpeg struct they
 * are handed. Success and failure meet at the same cleanup, which frees libjpeg's memory and puts
 * the device back.
 */
#include "image/codecs/header/JpegFrameHeader.h"

#include <cstdio> // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

namespace Tev::Image::Plugins {

namespace {

// The manager must stay the first member: libjpeg hands back a pointer to it, which the callbacks
// cast to the whole struct.
struct DeviceSource {
    jpeg_source_mgr manager{};
    QIODevice* device = nullptr;
    JOCTET buffer[4096];
};

void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<DeviceSource*>(info->src);
    qint64 got = source->device->read(reinterpret_cast<char*>(source->buffer), sizeof source->buffer);
    if (got <= 0) {
        // The end of the file stands for an end-of-image marker, as in
        // libjpeg's own sources.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = size_t(got);
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
    auto* source = reinterpret_cast<DeviceSource*>(info->src);
    // Skipping 10000 bytes with 4096 buffered, and full reads after, takes two refills and leaves
    // 1808 to step over. Past the end of the file each refill still supplies two bytes, so the
    // loop ends.
    while (count > long(source->manager.bytes_in_buffer)) {
        count -= long(source->manager.bytes_in_buffer);
        fillInputBuffer(info);
    }
    if (count > 0) {
        source->manager.next_input_byte += count;
        source->manager.bytes_in_buffer -= size_t(count);
    }
}

void termSource(j_decompress_ptr) {}

// The manager comes first for the same cast, made from info->err.
struct ErrorManager {
    jpeg_error_mgr manager{};
    std::jmp_buf jump;
};

// The FreeImage codec's decoder takes a marker it does not know for one
// without a segment and goes on; every other error ends the read.
void errorExit(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (errors->manager.msg_code == JERR_UNKNOWN_MARKER)
        return;
    std::longjmp(errors->jump, 1);
}

void outputMessage(j_common_ptr) {}

void emitMessage(j_common_ptr, int) {}

} // namespace

JpegFrameHeader readJpegFrameHeader(QIODevice& device)
{
    const qint64 start = device.pos();
    JpegFrameHeader frame;
    // Zeroed so that the destroy call below is harmless even if creation fails before it has set
    // up the memory manager.
    jpeg_decompress_struct info{};
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = errorExit;
    errors.manager.output_message = outputMessage;
    errors.manager.emit_message = emitMessage;
    DeviceSource source;
    source.device = &device;
    // Only libjpeg's calls jump back here, and none comes after the frame
    // is filled.
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        source.manager.init_source = initSource;
        source.manager.fill_input_buffer = fillInputBuffer;
        source.manager.skip_input_data = skipInputData;
        source.manager.resync_to_restart = jpeg_resync_to_restart;
        source.manager.term_source = termSource;
        // Set after jpeg_create_decompress, which clears the struct except for its error manager
        // and client data.
        info.src = &source.manager;
        // Must precede the header read, since libjpeg otherwise discards APP1 segments. The limit
        // of 0xFFFF keeps a segment whole, as its length field has 16 bits.
        jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
        if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
            frame.read = true;
            frame.width = info.image_width;
            frame.height = info.image_height;
            frame.arithmetic = info.arith_code != 0;
            frame.components.resize(size_t(info.num_components));
            for (int i = 0; i < info.num_components; ++i) {
                frame.components[size_t(i)].horizontal = unsigned(info.comp_info[i].h_samp_factor);
                frame.components[size_t(i)].vertical = unsigned(info.comp_info[i].v_samp_factor);
            }
            for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
                if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6
                    && std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
                    // A deep copy, because the marker list is freed with the decompressor.
                    frame.exif = QByteArray(reinterpret_cast<const char*>(marker->data) + 6,
                                            int(marker->data_length) - 6);
                    break;
                }
            }
        }
    } else {
        frame = JpegFrameHeader();
    }
    jpeg_destroy_decompress(&info);
    device.seek(start);
    return frame;
}

} // namespace Tev::Image::Plugins
