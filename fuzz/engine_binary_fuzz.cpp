// The engine's linked-binary reader: a binary parsed, loaded into a handle of
// a context without a graphics device, and every node record decoded.
#include "EngineFuzzSupport.h"

#include "engine/binary/linked_binary.h"
#include "engine/binary/node_decoder.h"
#include "engine/handle/engine_context.h"
#include "engine/handle/engine_handle.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    engine_context* context = Tev::Fuzz::engineContext(false);

    // Hosts hand over binaries on their own aligned allocation.
    std::vector<uint64_t> aligned((size + 7) / 8 + 1);
    std::memcpy(aligned.data(), data, size);

    sorbex::binary_view view;
    if (sorbex::parse_binary(reinterpret_cast<const uint8_t*>(aligned.data()), size, view) != 0)
        return 0;
    size_t at = 0;
    for (uint32_t i = 0; i < view.input_count; ++i) {
        sorbex::input_record record;
        at += sorbex::read_input_record(view, at, record);
    }
    Tev::Fuzz::require(at == view.input_records_size, "the input records fill their table");

    engine_handle* handle = nullptr;
    if (sorbex::handle_init(context, &handle, aligned.data(), size, nullptr) != 0)
        return 0;
    for (uint32_t node = 0; node < handle->binary.node_count; ++node) {
        sorbex::decoded_node decoded;
        sorbex::decode_node(*handle, handle->render_frame, node, decoded);
    }
    Tev::Fuzz::require(sorbex::handle_release(handle) == 0, "a loaded handle releases");
    return 0;
}
