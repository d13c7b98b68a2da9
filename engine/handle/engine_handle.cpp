/*
 * Builds a handle from a linked binary, tears it down again, and answers questions about its
 * inputs, outputs, node sizes and worker frames. handle_init parses the binary, allocates the
 * per-handle arrays, checks host pointer inputs and programs, then builds the node graph and the
 * value area; the handle joins the context's list only once nothing more can fail. Values are kept
 * twice, in pushed_values and render_values, which start out equal. Output states are read and
 * changed under output_lock, while release first checks the running state under queue_lock and
 * then frees under the context's render_lock.
 */
#include "engine/handle/engine_handle.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/command_queue.h"
#include "engine/schedule/node_scheduler.h"
#include "engine/threads/cpu_features.h"
#include "engine/binary/node_layout.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace sorbex {

namespace {

template <typename T>
T* allocate_array(const engine_context& context, size_t count, size_t alignment = 16)
{
    // A count of zero still allocates room for one element, so null means only that the allocation
    // failed. Binaries without inputs or dependencies rely on this.
    void* block = engine_allocate(context, count == 0 ? sizeof(T) : count * sizeof(T), alignment);
    if (!block)
        return nullptr;
    T* items = static_cast<T*>(block);
    // Value-initialising clears plain numbers and pointers, so the arrays start at zero, as the
    // consumer counts in build_nodes need.
    for (size_t i = 0; i < count; ++i)
        new (items + i) T();
    return items;
}

template <typename T>
void release_array(const engine_context& context, T*& items, size_t count)
{
    if (!items)
        return;
    for (size_t i = 0; i < count; ++i)
        items[i].~T();
    engine_release(context, const_cast<std::remove_const_t<T>*>(items));
    // The caller's pointer is reset through the reference, so releasing the same array again does
    // nothing.
    items = nullptr;
}

// Works on a handle that is only partly built, because null arrays are skipped; handle_init
// depends on that when it fails midway. It reads its counts from the binary and code records, so
// it must run before the handle is destroyed.
void free_parts(engine_handle& h)
{
    const engine_context& c = *h.context;
    release_array(c, h.input_records, h.binary.input_count);
    release_array(c, h.input_slots, h.binary.input_count);
    // The array was allocated for input_count elements, but the smaller count is harmless here: it
    // only sets how many destructors run, and uint16_t has none.
    release_array(c, h.host_slots, h.host_slot_count);
    release_array(c, h.program_offsets, h.code.program_count);
    release_array(c, h.pushed_values, h.binary.value_slots);
    release_array(c, h.render_values, h.binary.value_slots);
    release_array(c, h.input_user, h.binary.input_count);
    release_array(c, h.input_pixels, h.binary.input_count);
    release_array(c, h.outputs, h.binary.output_count);
    release_array(c, h.nodes, h.binary.node_count);
    release_array(c, h.consumer_storage, h.binary.code.dependency_count);
    release_array(c, h.walk_stack, size_t(h.binary.code.dependency_count) + 1);
    release_array(c, h.aligned_constants, h.binary.code.constant_data_size);
    release_array(c, h.render_registers, h.code.max_registers);
    if (h.worker_frames) {
        for (unsigned i = 0; i < h.worker_frame_count; ++i) {
            // A frame may lack either block if its allocation failed; engine_release ignores null.
            engine_release(c, h.worker_frames[i].value_area);
            engine_release(c, h.worker_frames[i].registers);
        }
        release_array(c, h.worker_frames, h.worker_frame_count);
    }
}

// Needs build_inputs to have run, since handle_input finds each record through input_records.
void prepare_value_area(engine_handle& h)
{
    std::memset(h.pushed_values, 0, size_t(h.binary.value_slots) * 4);
    // Slots 1 to 4 hold width, height and their base-2 logarithms, as decode_node_size writes
    // them. Ones followed by zeros therefore describe a node of 1 by 1.
    const float one = 1.0f;
    std::memcpy(&h.pushed_values[1], &one, 4);
    std::memcpy(&h.pushed_values[2], &one, 4);
    const code_record& c = h.binary.code;
    // The binary's initial values start at slot 16; the slots below belong to the engine.
    std::memcpy(&h.pushed_values[16], h.binary.start + c.initial_values_offset, c.initial_values_size);
    // Image and string inputs hold host pointers, which only the host sets:
    // whatever the binary's initial values put there is cleared, so that no
    // address from a file is ever followed.
    for (uint32_t i = 0; i < h.binary.input_count; ++i) {
        const input_record in = handle_input(h, i);
        if ((in.type == SORBEX_TYPE_IMAGE || in.type == SORBEX_TYPE_STRING) &&
            uint64_t(in.value_slot) + 2 <= h.binary.value_slots) {
            // A host pointer takes two 32-bit words, and both are cleared.
            h.pushed_values[in.value_slot] = 0;
            h.pushed_values[in.value_slot + 1] = 0;
        }
    }
    // Copied only after the pointers are cleared, so neither value area starts with an address
    // from the binary.
    std::memcpy(h.render_values, h.pushed_values, size_t(h.binary.value_slots) * 4);
}

// Records vary in length, so they are walked from the start, each read returning how far to move
// on. The start of every record is kept so that handle_input can reach input i directly.
bool build_inputs(engine_handle& h)
{
    size_t at = 0;
    for (uint32_t i = 0; i < h.binary.input_count; ++i) {
        input_record in;
        h.input_records[i] = h.binary.input_records + at;
        at += read_input_record(h.binary, at, in);
        h.input_slots[i] = {in.uid, in.value_slot, in.type};
    }
    // After this sort, a position in input_slots is no longer an input index; input_records keeps
    // the binary's order.
    std::sort(h.input_slots, h.input_slots + h.binary.input_count,
              [](const input_slot& a, const input_slot& b) { return a.uid < b.uid; });
    return true;
}

bool holds_host_pointer(uint8_t type)
{
    return type == SORBEX_TYPE_IMAGE || type == SORBEX_TYPE_STRING;
}

// Whether an input of `type` keeps its value at `slot`; `bySlot` is sorted
// by slot.
bool input_at(const input_slot* bySlot, uint32_t count, uint32_t slot, uint8_t type)
{
    const input_slot* end = bySlot + count;
    const input_slot* it =
        std::lower_bound(bySlot, end, slot, [](const input_slot& s, uint32_t v) { return s.slot < v; });
    // Inputs that hold no pointer may share a slot, so every entry at this slot is tried until the
    // type matches.
    for (; it != end && it->slot == slot; ++it)
        if (it->type == type)
            return true;
    return false;
}

// Host pointers (image and string inputs) are followed by the passes, so
// only the host may put them in the value area: each lies past the engine's
// own slots and shares no word with another input, and every node that reads
// a pointer or font from a slot names an input of that type.
bool check_host_inputs(engine_handle& h, const input_slot* bySlot)
{
    const binary_view& b = h.binary;
    const uint32_t count = b.input_count;
    // With the inputs in slot order, end is the furthest word taken by any input so far, and
    // pointerEnd the end of the last pointer.
    uint64_t end = 0, pointerEnd = 0;
    uint32_t pointers = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const input_slot& in = bySlot[i];
        const bool pointer = holds_host_pointer(in.type);
        // Plain inputs may overlap each other but not a pointer. If an image takes slots 20 and
        // 21, pointerEnd is 22, so a next input at 21 fails and one at 22 passes. Four plain words
        // starting at 18 put end at 22, so an image at 20 fails too.
        if (in.slot < pointerEnd || (pointer && (in.slot < end || in.slot < 16)))
            return false;
        const uint64_t last = uint64_t(in.slot) + input_value_words(in.type);
        end = std::max(end, last);
        if (pointer) {
            pointerEnd = last;
            // Filled in slot order, so host_slots ends up ascending.
            h.host_slots[pointers++] = in.slot;
        }
    }
    h.host_slot_count = pointers;

    for (uint32_t n = 0; n < b.node_count; ++n) {
        const uint8_t* record = b.node_record(n);
        const size_t available = b.node_bytes_available(n);
        const unsigned kind = node_kind(record);
        // With this flag set, the word at byte 4 is a value slot that must belong to an image
        // input.
        if ((kind == 32 || kind == 33) && (record[2] & 0x08)) {
            if (available < 8 || !input_at(bySlot, count, read_u32(record + 4), SORBEX_TYPE_IMAGE))
                return false;
        } else if ((kind == 34 || kind == 35) && available > 4 && (record[4] & 0x0C)) {
            // The flags in byte 4 select a string slot at byte 8 and a font slot at byte 12.
            // Sixteen bytes are required if either is set, so both words can be read.
            if (available < 16)
                return false;
            if ((record[4] & 0x08) && !input_at(bySlot, count, read_u32(record + 8), SORBEX_TYPE_STRING))
                return false;
            if ((record[4] & 0x04) && !input_at(bySlot, count, read_u32(record + 12), SORBEX_TYPE_FONT))
                return false;
        }
    }
    return true;
}

// Builds the reverse of the dependency list in three passes: count each node's consumers, give
// each node its slice of consumer_storage, then fill the slices. If node 1 reads node 0 and node 2
// reads nodes 0 and 1, the counts are 2, 1 and 0, the slices start at 0, 2 and 3, and the lists
// are {1, 2}, {2} and empty.
void build_nodes(engine_handle& h)
{
    const binary_view& b = h.binary;
    uint32_t entry = 0;
    int32_t switchable = 0;
    for (uint32_t i = 0; i < b.node_count; ++i) {
        node_entry& n = h.nodes[i];
        n.first_input = entry;
        const uint32_t inputs = b.node_input_count(i);
        // The low 13 bits of flags hold the input count.
        n.flags = uint16_t(inputs & 0x1FFF);
        // Switchable nodes are numbered from 0 without gaps, in node order; the others get -1.
        n.switchable_slot = b.node_switchable(i) ? switchable++ : -1;
        entry += inputs;
    }
    // Consumer lists: for every node i and each input j of i, i joins j's
    // list, so every list is in ascending consumer order.
    for (uint32_t i = 0; i < b.node_count; ++i)
        for (uint32_t k = 0; k < b.node_input_count(i); ++k)
            ++h.nodes[b.dependency(h.nodes[i].first_input + k)].consumer_count;
    uint32_t next = 0;
    for (uint32_t i = 0; i < b.node_count; ++i) {
        h.nodes[i].consumers = h.consumer_storage + next;
        next += h.nodes[i].consumer_count;
        // Reset because the last pass uses the count as its write position, which brings it back
        // to the full value.
        h.nodes[i].consumer_count = 0;
    }
    for (uint32_t i = 0; i < b.node_count; ++i) {
        for (uint32_t k = 0; k < b.node_input_count(i); ++k) {
            node_entry& source = h.nodes[b.dependency(h.nodes[i].first_input + k)];
            // Each dependency adds exactly one entry, so storage for dependency_count entries is
            // enough. A node that reads the same source twice appears twice in its list.
            const_cast<uint32_t*>(source.consumers)[source.consumer_count++] = i;
        }
    }
}

// Every dynamic-size word names a validated program.
bool check_dynamic_sizes(const engine_handle& h)
{
    // Runs after the program offsets are installed in the code block. Nodes with an unknown layout
    // or without a dynamic size pass.
    for (uint32_t i = 0; i < h.binary.node_count; ++i) {
        const uint8_t* record = h.binary.node_record(i);
        const node_frame_layout layout = measure_node(record, h.binary.node_bytes_available(i));
        if (layout.known && layout.has_dynamic_size &&
            !h.code.is_program(read_u32(record + layout.dynamic_size_offset)))
            return false;
    }
    return true;
}

} // namespace

void apply_budgets(engine_handle& handle, const resource_settings& settings)
{
    // A budget of zero means no limit and is stored as the largest 64-bit value, so comparisons
    // need no special case.
    handle.budgets[0] = settings.mainMemoryBudget == 0 ? ~0ull : settings.mainMemoryBudget;
    handle.budgets[1] = settings.graphicsMemoryBudget == 0 ? ~0ull : settings.graphicsMemoryBudget;
}

uint32_t handle_init(engine_context* context, engine_handle** out, const void* binary, size_t size,
                     const resource_settings* settings)
{
    binary_view view;
    const uint32_t parsed = parse_binary(static_cast<const uint8_t*>(binary), size, view);
    if (parsed != SORBEX_OK)
        return parsed;
    // A context without a graphics device skips the platform check, so it can open binaries made
    // for other platforms.
    if (!context->no_graphics_device) {
        const uint32_t platform = check_platform(view, cpu_feature_bits(), context->binary_platforms);
        if (platform != SORBEX_OK)
            return platform;
    }

    void* block = engine_allocate(*context, sizeof(engine_handle), 64);
    if (!block)
        return SORBEX_INVALID_ARGUMENT;
    engine_handle* h = new (block) engine_handle();
    h->context = context;
    h->binary = view;
    const binary_view& b = h->binary;
    const uint32_t failure = SORBEX_INVALID_ARGUMENT;
    // Every failure after the handle's allocation must go through here. The parts are released
    // first, while the handle still holds their pointers and counts, then the handle itself. It is
    // not in the context's list yet, so there is nothing to unlink.
    auto fail = [&](uint32_t code) {
        free_parts(*h);
        h->~engine_handle();
        engine_release(*context, block);
        return code;
    };

    h->input_records = allocate_array<const uint8_t*>(*context, b.input_count);
    h->input_slots = allocate_array<input_slot>(*context, b.input_count);
    h->pushed_values = allocate_array<uint32_t>(*context, b.value_slots, 64);
    h->render_values = allocate_array<uint32_t>(*context, b.value_slots, 64);
    h->input_user = allocate_array<void*>(*context, b.input_count);
    h->input_pixels = allocate_array<uint8_t>(*context, b.input_count);
    h->outputs = allocate_array<output_status>(*context, b.output_count);
    h->nodes = allocate_array<node_entry>(*context, b.node_count);
    h->consumer_storage = allocate_array<uint32_t>(*context, b.code.dependency_count);
    h->walk_stack = allocate_array<uint32_t>(*context, size_t(b.code.dependency_count) + 1);
    if (!h->input_records || !h->input_slots || !h->pushed_values || !h->render_values || !h->input_user || !h->input_pixels ||
        !h->outputs || !h->nodes || !h->consumer_storage || !h->walk_stack)
        return fail(failure);
    build_inputs(*h);
    {
        // A temporary copy in slot order for the host input check; input_slots itself must stay
        // sorted by uid.
        input_slot* bySlot = allocate_array<input_slot>(*context, b.input_count);
        h->host_slots = allocate_array<uint16_t>(*context, b.input_count);
        if (!bySlot || !h->host_slots) {
            release_array(*context, bySlot, b.input_count);
            return fail(failure);
        }
        std::copy(h->input_slots, h->input_slots + b.input_count, bySlot);
        std::sort(bySlot, bySlot + b.input_count,
                  [](const input_slot& x, const input_slot& y) { return x.slot < y.slot; });
        const bool hostInputsSound = check_host_inputs(*h, bySlot);
        release_array(*context, bySlot, b.input_count);
        if (!hostInputsSound)
            return fail(failure);
    }

    // The code block: every program validated before the handle exists.
    h->code.base = b.start + b.code.code_offset;
    h->code.size = b.code.code_size;
    h->code.inputs = h->input_slots;
    h->code.input_count = b.input_count;
    h->code.value_slots = b.value_slots;
    h->code.host_slots = h->host_slots;
    h->code.host_slot_count = h->host_slot_count;
    // The code block is scanned twice: with no destination to validate and count the programs,
    // then again to store their offsets in an array of that size.
    uint32_t programs = 0;
    if (!scan_code_block(h->code, nullptr, programs))
        return fail(failure);
    h->program_offsets = allocate_array<uint32_t>(*context, programs);
    if (!h->program_offsets)
        return fail(failure);
    uint32_t filled = 0;
    scan_code_block(h->code, h->program_offsets, filled);
    h->code.program_offsets = h->program_offsets;
    h->code.program_count = programs;
    if (!check_dynamic_sizes(*h))
        return fail(failure);

    // Functions read constant data through a 16-byte aligned pointer.
    h->constant_data = b.start + b.code.constant_data_offset;
    // Data that is already aligned is used in place. Otherwise it is copied, and aligned_constants
    // owns the copy while constant_data only points to it.
    if (reinterpret_cast<uintptr_t>(h->constant_data) % 16 != 0) {
        h->aligned_constants = allocate_array<uint8_t>(*context, b.code.constant_data_size, 16);
        if (!h->aligned_constants)
            return fail(failure);
        std::memcpy(h->aligned_constants, h->constant_data, b.code.constant_data_size);
        h->constant_data = h->aligned_constants;
    }

    h->render_registers = allocate_array<Tev::Bytecode::Value>(*context, std::max<uint32_t>(h->code.max_registers, 1));
    if (!h->render_registers)
        return fail(failure);
    // Raised to match the allocation, so that the frame's capacity, the worker frames and the
    // release in free_parts all use the same count.
    h->code.max_registers = std::max<uint32_t>(h->code.max_registers, 1);
    h->render_frame.constant_data = h->constant_data;
    h->render_frame.value_area = h->pushed_values;
    h->render_frame.registers = h->render_registers;
    h->render_frame.register_capacity = h->code.max_registers;

    build_nodes(*h);
    prepare_value_area(*h);
    // Without settings from the caller, the handle keeps the defaults of initial_settings.
    if (settings)
        h->initial_settings = *settings;
    h->current_settings = h->initial_settings;
    apply_budgets(*h, h->current_settings);

    // Newest handle first in the context's list.
    h->next = context->handles;
    if (context->handles)
        context->handles->previous_link = &h->next;
    // previous_link points to whichever pointer leads to this handle, the list head or another
    // handle's next, so unlinking needs no special case for the head.
    h->previous_link = &context->handles;
    context->handles = h;
    *out = h;
    return SORBEX_OK;
}

uint32_t handle_release(engine_handle* h)
{
    {
        // A running handle is refused before anything is changed. The lock is dropped before the
        // join, so the thread can still take it while finishing, and before the mutex is destroyed
        // with the handle.
        std::lock_guard<std::mutex> guard(h->queue_lock);
        if (h->state_bits & state_running)
            return SORBEX_HANDLE_RUNNING;
    }
    if (h->thread.joinable())
        h->thread.join();
    // Copied out because the context is still needed after the handle's destructor has run.
    engine_context* context = h->context;
    release_jobs_and_commands(*h);
    // The scheduler's results and the fonts are freed under the render lock, so no other handle of
    // the context is rendering meanwhile. The mutex belongs to the context and so outlives the
    // handle.
    std::lock_guard<std::recursive_mutex> rendering(context->render_lock);
    scheduler_release(*h);
    font_cache_release(h->fonts, *context);
    free_parts(*h);
    if (h->previous_link)
        *h->previous_link = h->next;
    if (h->next)
        h->next->previous_link = h->previous_link;
    h->~engine_handle();
    engine_release(*context, h);
    return SORBEX_OK;
}

// Works out a node's size and leaves it in the frame's value area for later programs. It
// overwrites slots 1 to 4 and resets seed and scratch, so the frame must not be in use for another
// evaluation.
node_size decode_node_size(engine_handle& handle, evaluation_frame& frame, uint32_t node)
{
    const uint8_t* record = handle.binary.node_record(node);
    node_size size = static_node_size(record);
    auto write_size = [&frame](node_size s) {
        // Logarithms of 10 and 9 are stored as 1024, 512, 10 and 9.
        const float values[4] = {float(1u << s.log2_width), float(1u << s.log2_height), float(s.log2_width),
                                 float(s.log2_height)};
        std::memcpy(&frame.value_area[1], values, sizeof values);
    };
    frame.seed = 0;
    frame.scratch = 0;
    // Written before the size function runs, so that function can read the static size from the
    // value area.
    write_size(size);
    const node_frame_layout layout = measure_node(record, handle.binary.node_bytes_available(node));
    if (layout.known && layout.has_dynamic_size) {
        const uint32_t function = read_u32(record + layout.dynamic_size_offset);
        // If the function fails, the static size stays in effect.
        if (run_function(handle.code, frame, function)) {
            size.log2_width = dynamic_log2(result_float(frame, 0));
            size.log2_height = dynamic_log2(result_float(frame, 1));
        }
    }
    size = clamp_node_size(size, handle.render_max_log2_width, handle.render_max_log2_height);
    // Written again because the function's result or the clamp may have changed the size.
    write_size(size);
    return size;
}

// Counts the pool members that the current settings don't exclude. Members beyond the
// workerExcluded array have no byte and count as usable; for the rest, only the value 1 excludes.
// With six members that all have a byte, two of them set to 1, the result is 4.
unsigned usable_worker_count(const engine_handle& handle)
{
    const unsigned members = handle.context->pool.size();
    const unsigned withByte = std::min<unsigned>(members, sizeof handle.current_settings.workerExcluded);
    unsigned usable = members - withByte;
    for (unsigned i = 0; i < withByte; ++i)
        if (handle.current_settings.workerExcluded[i] != 1)
            ++usable;
    // At least one is reported, even when the settings exclude every member.
    return std::max(usable, 1u);
}

uint32_t handle_get_outputs(engine_handle& handle, uint32_t flags, uint32_t index, uint32_t count,
                            void* destination)
{
    const binary_view& b = handle.binary;
    if (flags & SORBEX_OUTPUTS_BY_UID) {
        bool found = false;
        for (uint32_t i = 0; i < b.output_count && !found; ++i) {
            if (b.output(i).uid == index) {
                index = i;
                found = true;
            }
        }
        if (!found)
            return SORBEX_UNKNOWN_UID;
        // A lookup by uid turns index into a position and reads one output, whatever count was
        // passed.
        count = 1;
    }
    std::lock_guard<std::mutex> guard(handle.output_lock);
    // A numeric read ignores count and copies the value of a single output. It leaves the state
    // alone, so it can be repeated.
    if (flags & SORBEX_READ_NUMERIC) {
        if (index >= b.output_count)
            return SORBEX_INDEX_OUT_OF_RANGE;
        const unsigned type = b.output(index).type;
        if (type == SORBEX_TYPE_IMAGE || type == SORBEX_TYPE_STRING || type == SORBEX_TYPE_FONT)
            return SORBEX_TYPE_MISMATCH;
        if (!destination)
            return SORBEX_INVALID_ARGUMENT;
        if (handle.outputs[index].state == output_failed)
            return SORBEX_GRAPHICS_FAILED;
        std::memcpy(destination, handle.outputs[index].values, size_t(input_value_words(type)) * 4);
        return SORBEX_OK;
    }
    // Added in 64 bits, so a large index and count can't wrap around and pass the check.
    if (uint64_t(index) + count > b.output_count)
        return SORBEX_INDEX_OUT_OF_RANGE;
    if (count == 0 || !destination)
        return SORBEX_INVALID_ARGUMENT;
    auto* names = static_cast<uint32_t*>(destination);
    for (uint32_t i = 0; i < count; ++i) {
        output_status& status = handle.outputs[index + i];
        if (b.output(index + i).type != SORBEX_TYPE_IMAGE)
            return SORBEX_TYPE_MISMATCH;
        if (status.state == output_failed)
            return SORBEX_GRAPHICS_FAILED;
        if (status.state != 1)
            return SORBEX_OUTPUT_NOT_AVAILABLE;
        names[i] = status.texture;
        // Handing out a texture moves its state from 1 to 2, so asking again gives
        // SORBEX_OUTPUT_NOT_AVAILABLE until the state is set back to 1.
        status.state = 2;
    }
    return SORBEX_OK;
}

// Decodes the record anew on each call, turning the stored pointer back into the offset that
// read_input_record expects. The index is not checked and must be below input_count.
input_record handle_input(const engine_handle& handle, uint32_t index)
{
    input_record record;
    read_input_record(handle.binary, size_t(handle.input_records[index] - handle.binary.input_records), record);
    return record;
}

bool image_input_holds_pixels(const engine_handle& handle, uint32_t input)
{
    return input < handle.binary.input_count && handle.input_pixels[input] != 0;
}

// Creates the frames on first use, one for each pool member and at least one. Constant data is
// shared, while each frame has its own values and registers, so members can run programs without
// overwriting each other's.
evaluation_frame* handle_worker_frames(engine_handle& handle)
{
    if (handle.worker_frames)
        return handle.worker_frames;
    const engine_context& c = *handle.context;
    const unsigned count = std::max(1u, c.pool.size());
    evaluation_frame* frames = allocate_array<evaluation_frame>(c, count, 64);
    if (!frames)
        return nullptr;
    for (unsigned i = 0; i < count; ++i) {
        frames[i].constant_data = handle.constant_data;
        frames[i].value_area =
            static_cast<uint32_t*>(engine_allocate(c, size_t(handle.binary.value_slots) * 4 + 256, 64));
        frames[i].registers = allocate_array<Tev::Bytecode::Value>(c, handle.code.max_registers);
        frames[i].register_capacity = handle.code.max_registers;
        // The values are copied only at creation; later calls return the existing frames without
        // refreshing them from render_values.
        if (frames[i].value_area)
            std::memcpy(frames[i].value_area, handle.render_values, size_t(handle.binary.value_slots) * 4);
    }
    // Stored before the check below, so that free_parts can release whatever was allocated even
    // when some frames are incomplete.
    handle.worker_frames = frames;
    handle.worker_frame_count = count;
    for (unsigned i = 0; i < count; ++i)
        if (!frames[i].value_area || !frames[i].registers)
            return nullptr;
    return frames;
}

} // namespace sorbex
