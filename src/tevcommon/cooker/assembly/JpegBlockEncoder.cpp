/*
 * Compresses rows of pixels with libjpeg straight into the caller's vector, behind a gap that
 * receives the length once the stream is complete. The library calls back into the destination
 * functions to start, grow and trim that vector, and into the error functions on trouble. A fatal
 * error jumps back into runCompressor, which releases the codec and lets encode() report the
 * message.
 */
#include "cooker/assembly/JpegBlockEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace Tev::Cooker::Detail {

namespace {

constexpr size_t kLengthBytes = 4;

// libjpeg reports fatal errors through error_exit, which must not return;
// jumping back to encode() hands the failure to the caller instead of the
// library's default exit().
struct ErrorManager {
    // Must stay the first member: onError casts the library's pointer to it back to the whole
    // struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    // The message was written first, into a struct in encode()'s frame, so it survives the jump.
    std::longjmp(manager->jump, 1);
}

// Warnings are not fatal and go nowhere: the block is still valid.
void onMessage(j_common_ptr) {}

// Writes into the caller's vector after the length field, doubling it when full.
struct VectorDestination {
    // First member for the same reason, as the callbacks cast info->dest.
    jpeg_destination_mgr pub;
    std::vector<uint8_t>* buffer;
};

void initDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    std::vector<uint8_t>& buffer = *destination->buffer;
    destination->pub.next_output_byte = buffer.data() + kLengthBytes;
    destination->pub.free_in_buffer = buffer.size() - kLengthBytes;
}

// libjpeg calls this when the whole buffer is full, so the old size is the write position. Growing
// may move the storage, so both output fields are set anew: 4096 bytes become 8192, with 4096
// free.
boolean emptyDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    std::vector<uint8_t>& buffer = *destination->buffer;
    const size_t used = buffer.size();
    buffer.resize(used * 2);
    destination->pub.next_output_byte = buffer.data() + used;
    destination->pub.free_in_buffer = buffer.size() - used;
    return TRUE;
}

void termDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    std::vector<uint8_t>& buffer = *destination->buffer;
    // Cuts the unwritten tail, which makes the vector's size the stream length plus 4.
    buffer.resize(buffer.size() - destination->pub.free_in_buffer);
}

void storeLength(std::vector<uint8_t>& buffer)
{
    const auto length = static_cast<uint32_t>(buffer.size() - kLengthBytes);
    // Lowest byte first: a length of 0x1234 is stored as 34 12 00 00.
    for (size_t i = 0; i < kLengthBytes; ++i)
        buffer[i] = static_cast<uint8_t>(length >> (8 * i));
}

// Kept free of objects with destructors: a longjmp out of the codec skips
// every frame between the failure and the setjmp below.
bool runCompressor(jpeg_compress_struct& info, ErrorManager& errors, VectorDestination& destination,
                   const JpegEncoderSettings& settings, const uint8_t* pixels)
{
    // Set before the codec is created, since creation can already fail.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    info.dest = &destination.pub;
    info.image_width = settings.width;
    info.image_height = settings.height;
    info.input_components = settings.grayscale != 0 ? 1 : 3;
    info.in_color_space = settings.grayscale != 0 ? JCS_GRAYSCALE : JCS_RGB;
    // Reads in_color_space, so that must be set before; it also resets the quality and other
    // options, so those come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, settings.quality, TRUE);
    info.dct_method = JDCT_ISLOW;
    info.restart_in_rows = settings.height < 4096 ? 1 : 2;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + uint64_t(info.next_scanline) * settings.pitch);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

bool JpegBlockEncoder::encode(std::vector<uint8_t>& buffer, const uint8_t* pixels)
{
    m_lastError.clear();
    const int32_t half = int32_t(m_settings.width) * int32_t(m_settings.height) / 2;
    // Starts at half a byte per pixel, 131072 for 512 x 512. The floor of 4096 leaves room for the
    // length field and gives doubling something to grow from.
    buffer.assign(static_cast<size_t>(std::max(half, 4096)), 0);

    jpeg_compress_struct info;
    // Zeroed so that destroying the codec is valid even when its creation failed early.
    std::memset(&info, 0, sizeof info);
    ErrorManager errors;
    std::memset(&errors, 0, sizeof errors);
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = onError;
    errors.pub.output_message = onMessage;

    VectorDestination destination;
    destination.pub.init_destination = initDestination;
    destination.pub.empty_output_buffer = emptyDestination;
    destination.pub.term_destination = termDestination;
    destination.buffer = &buffer;

    if (!runCompressor(info, errors, destination, m_settings, pixels)) {
        m_lastError = errors.message;
        buffer.clear();
        return false;
    }
    storeLength(buffer);
    return true;
}

} // namespace Tev::Cooker::Detail
