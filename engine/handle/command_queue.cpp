/*
 * Calls from the host become commands on a linked queue, and running those commands builds the
 * list of render jobs. The push functions check their arguments and allocate any job before taking
 * queue_lock; process_commands_locked later executes the commands in the order they were pushed.
 * Output jobs and input jobs share one list, and their order decides which values and which kept
 * results an output job sees. A job belongs to its command until execution moves it to that list,
 * and functions ending in _locked rely on the caller holding queue_lock.
 */
#include "engine/handle/command_queue.h"

#include "engine/binary/byte_reader.h"
#include "engine/binary/node_decoder.h"
#include "engine/schedule/node_scheduler.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

namespace sorbex {

namespace {

// Rounds up to whole 64-bit words: 64 nodes need 1 word, 65 need 2 and none need 0.
size_t bit_words(uint32_t bits) { return (size_t(bits) + 63) / 64; }

// One block: the job, its two bit sets, room for its output list and, for an
// output job, its switchable selection.
render_job* allocate_job(engine_handle& h, uint32_t listRoom, bool outputJob)
{
    const size_t words = bit_words(h.binary.node_count);
    const size_t selectionBytes = outputJob ? size_t(h.binary.node_count) * (4 + selection_header_bytes) : 0;
    // The parts run from 8-byte words to 4-byte entries to single bytes, which keeps each aligned
    // without padding. With 100 nodes and room for 3 outputs, the two sets take 2 x 2 x 8 = 32
    // bytes and the list 12.
    const size_t bytes = sizeof(render_job) + 2 * words * 8 + size_t(listRoom) * 4 + selectionBytes;
    void* block = engine_allocate(*h.context, bytes, 8);
    if (!block)
        return nullptr;
    // Cleared before the job is constructed, so both bit sets start empty and the list and headers
    // start at zero.
    std::memset(block, 0, bytes);
    render_job* job = new (block) render_job();
    job->handle = &h;
    job->needed = reinterpret_cast<uint64_t*>(job + 1);
    job->to_compute = job->needed + words;
    job->outputs = reinterpret_cast<uint32_t*>(job->to_compute + words);
    if (outputJob) {
        job->selection = job->outputs + listRoom;
        job->selection_headers = reinterpret_cast<uint8_t*>(job->selection + h.binary.node_count);
        for (uint32_t i = 0; i < h.binary.node_count; ++i)
            job->selection[i] = every_input;
    }
    // An untouched low bound lies past the last node, so the first call of widen pulls it down to
    // the node being marked.
    job->needed_low = h.binary.node_count;
    job->compute_low = h.binary.node_count;
    return job;
}

handle_command* push_command_locked(engine_handle& h)
{
    handle_command* command = nullptr;
    // The ring only supplies storage; the order of commands comes from their links. The scan
    // starts at the cursor and takes the first free slot, and once all slots are busy, commands
    // come from engine memory instead.
    if (h.ring_in_use < command_ring_size) {
        for (unsigned k = 0; k < command_ring_size; ++k) {
            handle_command& candidate = h.ring[(h.ring_cursor + k) % command_ring_size];
            if (!candidate.ring_busy) {
                candidate = handle_command();
                candidate.from_ring = true;
                candidate.ring_busy = true;
                command = &candidate;
                ++h.ring_in_use;
                break;
            }
        }
    }
    if (!command) {
        void* block = engine_allocate(*h.context, sizeof(handle_command), 8);
        if (!block)
            return nullptr;
        command = new (block) handle_command();
    }
    command->previous = h.queue_tail;
    if (h.queue_tail)
        h.queue_tail->next = command;
    else
        h.queue_head = command;
    h.queue_tail = command;
    return command;
}

// Gives back only the command's storage, not a job it may still hold, so callers must deal with
// the job first. A ring slot is just marked free for a later push, while an allocated command is
// destroyed and its memory released.
void release_command(engine_handle& h, handle_command* command)
{
    if (command->from_ring) {
        command->ring_busy = false;
        --h.ring_in_use;
        h.ring_cursor = (h.ring_cursor + 1) % command_ring_size;
        return;
    }
    command->~handle_command();
    engine_release(*h.context, command);
}

void append_job(engine_handle& h, render_job* job)
{
    job->next = nullptr;
    job->previous = h.jobs_tail;
    if (h.jobs_tail)
        h.jobs_tail->next = job;
    else
        h.jobs_head = job;
    h.jobs_tail = job;
}

// The range is half-open: from low 8 and high 0, node 5 gives 5 and 6, and node 9 then gives 5 and
// 10.
void widen(uint32_t& low, uint32_t& high, uint32_t node)
{
    low = std::min(low, node);
    high = std::max(high, node + 1);
}

bool has_result(const engine_handle& h, uint32_t node)
{
    return h.nodes[node].result != nullptr;
}

// Whether an input job queued before `job` will release the node's result
// before `job` runs. A hinted input carries no value and releases nothing.
bool invalidated_before(const engine_handle& h, const render_job& job, uint32_t node)
{
    for (const render_job* j = h.jobs_head; j && j != &job; j = j->next)
        if ((j->flags & job_input) && !(j->flags & job_hint) && test_bit(j->needed, node))
            return true;
    return false;
}

// Writes the changes of input jobs into a value area.
void write_changes(engine_handle& h, const render_job& job, uint32_t* area)
{
    // Words that would land at or past value_slots are skipped. When jobs are applied from the
    // head of the list onwards, the newest change to a slot wins.
    for (uint32_t c = 0; c < job.change_count; ++c) {
        const input_change& change = job.changes[c];
        for (uint32_t w = 0; w < change.word_count; ++w)
            if (change.value_slot + w < h.binary.value_slots)
                area[change.value_slot + w] = change.values[w];
    }
}

// Fixes, with the values the job will see, which input each switchable node
// shows it: later input changes must not alter what an earlier job renders.
void choose_switchable_inputs(engine_handle& h, render_job& job)
{
    evaluation_frame frame = h.render_frame;
    frame.value_area = h.render_values;
    const binary_view& b = h.binary;
    for (uint32_t i = 0; i < b.node_count; ++i) {
        if (!b.node_switchable(i))
            continue;
        // A node that cannot be decoded keeps every_input, so mark_needed follows all of its
        // inputs.
        decoded_node decoded;
        if (!decode_node(h, frame, i, decoded))
            continue;
        job.selection[i] = switchable_selection(h, i, decoded);
        std::memcpy(job.selection_headers + size_t(i) * selection_header_bytes, decoded.bytes,
                    selection_header_bytes);
    }
}

void queue_output_job_locked(engine_handle& h, handle_command& command)
{
    render_job* job = command.job;
    // The command gives up the job here, because execute_locked releases whatever job a command
    // still holds.
    command.job = nullptr;
    const binary_view& b = h.binary;
    if (command.list_in_job) {
        // Copied at the push.
    } else if (command.list) {
        // The caller's list, valid until this moment.
        job->output_count = command.count;
        std::memcpy(job->outputs, command.list, size_t(command.count) * 4);
    } else {
        job->output_count = b.output_count;
        for (uint32_t i = 0; i < b.output_count; ++i)
            job->outputs[i] = i;
    }
    if (command.flags & SORBEX_HINT)
        job->flags |= job_hint;
    job->user_data = command.user_data;

    // Pending input changes decide what the new job sees.
    for (render_job* j = h.jobs_head; j; j = j->next)
        if (j->flags & job_input)
            write_changes(h, *j, h.render_values);
    choose_switchable_inputs(h, *job);

    // Puts the outputs in ascending order of the node that makes them, so from here on the job's
    // list need not follow the caller's order.
    std::sort(job->outputs, job->outputs + job->output_count,
              [&b](uint32_t x, uint32_t y) { return b.output(x).node < b.output(y).node; });
    // Planned now, against the results kept at this moment: the job's set
    // keeps them (and only them, not their inputs) alive until it runs.
    append_job(h, job);
    for (uint32_t i = 0; i < job->output_count; ++i)
        mark_needed(h, *job, b.output(job->outputs[i]).node);
    // A copy of the finished set, so it has to follow the marking of all outputs.
    std::memcpy(job->to_compute, job->needed, bit_words(b.node_count) * 8);
    job->compute_low = job->needed_low;
    job->compute_high = job->needed_high;
    // When every output already has a usable result nothing was marked, and the low bound is still
    // node_count. Both ranges then become the empty 0 to 0.
    if (job->needed_low > job->needed_high)
        job->needed_low = job->compute_low = job->needed_high = job->compute_high = 0;
    // The counter's low 15 bits move up one place and leave bit 0 clear: a count of 5 gives 10,
    // and 32768 wraps to 0.
    job->order = ((++h.output_job_counter) & 0x7FFF) << 1;
    job->current_node = job->needed_low;
}

void queue_input_change_locked(engine_handle& h, handle_command& command)
{
    const bool hint = (command.flags & SORBEX_HINT) != 0;
    render_job* job = h.jobs_tail;
    // A change joins the newest job only if that is an input job of the same hint kind with room
    // left. An output job at the tail forces a new input job, since that output was pushed earlier
    // and must not see the new value.
    if (!job || !(job->flags & job_input) || ((job->flags & job_hint) != 0) != hint ||
        job->change_count >= max_changes_per_job) {
        job = command.job;
        command.job = nullptr;
        job->flags = job_input | (hint ? uint32_t(job_hint) : 0u);
        append_job(h, job);
    }
    const binary_view& b = h.binary;
    const input_record record = handle_input(h, command.index);
    input_change& change = job->changes[job->change_count++];
    change.input = command.index;
    change.value_slot = record.value_slot;
    change.word_count = command.word_count;
    std::memcpy(change.values, command.values, sizeof change.values);
    change.image_pixels = record.type == SORBEX_TYPE_IMAGE && (command.flags & SORBEX_IMAGE_PIXELS) != 0;
    change.user_data = command.user_data;

    if (record.affected_count == every_node) {
        for (uint32_t i = 0; i < b.node_count; ++i)
            set_bit(job->needed, i);
    } else {
        for (uint32_t k = 0; k < record.affected_count; ++k)
            set_bit(job->needed, read_u32(record.affected + size_t(k) * 4));
    }
    // Consumers always come later, so one forward pass reaches everything
    // that depends on a changed node.
    for (uint32_t i = 0; i < b.node_count; ++i) {
        if (!test_bit(job->needed, i))
            continue;
        widen(job->needed_low, job->needed_high, i);
        // If node 2 feeds 5 and 5 feeds 7, visiting 2 marks 5, and the same pass then visits 5 and
        // marks 7.
        const node_entry& n = h.nodes[i];
        for (uint32_t k = 0; k < n.consumer_count; ++k)
            set_bit(job->needed, n.consumers[k]);
    }
}

// Drops all jobs, but not the commands queued behind the flush, which still run afterwards.
void flush_jobs_locked(engine_handle& h)
{
    bool hadInput = false;
    while (h.jobs_head) {
        render_job* job = h.jobs_head;
        hadInput |= (job->flags & job_input) != 0;
        unlink_job(h, job);
        release_job(h, job);
    }
    // Queuing an output job writes pending input changes into render_values ahead of time. Once
    // those input jobs are dropped, pushed_values has to replace what they wrote there.
    if (hadInput)
        std::memcpy(h.render_values, h.pushed_values, size_t(h.binary.value_slots) * 4);
}

// The first settings take effect at once. With a delay, the second set is only stored together
// with its stamp, replacing any that was stored before; 250000 microseconds become 0.25 seconds.
void apply_switch_locked(engine_handle& h, handle_command& command)
{
    install_settings_locked(h, command.now);
    if (command.delay_microseconds != 0) {
        h.pending_delay = float(command.delay_microseconds) * 1e-6f;
        h.pending_stamp = command.stamp;
        h.pending_settings = command.later;
        // The caller of a delayed switch is not let go here: the flag records that someone waits
        // until the stored settings are dealt with.
        h.pending_waiter = command.flags == 0;
    } else if (command.flags == 0 && h.pending_wait == wait_switch) {
        h.pending_wait = wait_none;
        h.done.release();
    }
}

void execute_locked(engine_handle& h, handle_command& command)
{
    switch (command.kind) {
    case command_push_outputs: queue_output_job_locked(h, command); break;
    case command_set_input: queue_input_change_locked(h, command); break;
    case command_flush: flush_jobs_locked(h); break;
    case command_stop:
        // A caller waiting on a handle's own thread is let go by that thread
        // once it has left its loop (see `render_loop`'s thread entry), so
        // that the host may take its OpenGL context back at once.
        if (command.flags == 0 && h.pending_wait == wait_stop) {
            if (h.state_bits & state_own_thread) {
                h.stop_waiter_after_thread = true;
            } else {
                h.pending_wait = wait_none;
                h.done.release();
            }
        }
        // Cleared last, because the branch above still has to read state_own_thread.
        h.state_bits = 0;
        break;
    case command_switch: apply_switch_locked(h, command); break;
    case command_label: h.sync_label = command.label; break;
    default: break;
    }
    // A preallocated job that was not needed (merged input change).
    if (command.job) {
        release_job(h, command.job);
        command.job = nullptr;
    }
}

// Waiting calls release the loop when it sleeps so it can see the command.
void wake_if_sleeping_locked(engine_handle& h)
{
    if (h.state_bits & (state_idle | state_paused))
        h.wake.release();
}

} // namespace

// Marks a node and whatever it needs that has no usable result, going from consumers back to
// inputs. The job must already be in the list, since the jobs before and after it are consulted.
// In a chain 0, 1, 2 where 1 has a kept result, marking 2 sets only bit 2; without that result, 1
// is marked as well and 0 is looked at next.
void mark_needed(engine_handle& h, render_job& job, uint32_t node)
{
    // Walked with the handle's own stack, not the thread's: a graph may be a
    // chain of any length. A node is pushed once per consumer that is
    // marked, so the dependency count bounds the stack.
    const binary_view& b = h.binary;
    uint32_t* stack = h.walk_stack;
    const uint64_t room = uint64_t(h.binary.code.dependency_count) + 1;
    uint32_t depth = 0;
    stack[depth++] = node;
    while (depth > 0) {
        const uint32_t n = stack[--depth];
        if (test_bit(job.needed, n))
            continue;
        // A kept result ends the walk on this path, unless an input job ahead of this one will
        // release it first; then the node must be computed again.
        if (has_result(h, n) && !invalidated_before(h, job, n))
            continue;
        // This job now leaves the result behind for the next one that
        // planned to compute it.
        for (render_job* later = job.next; later; later = later->next) {
            if (!(later->flags & job_input) && test_bit(later->needed, n)) {
                clear_bit(later->needed, n);
                break;
            }
        }
        set_bit(job.needed, n);
        widen(job.needed_low, job.needed_high, n);
        // A switchable node with a fixed choice needs just the chosen input, so the branches it
        // does not show are left unmarked by this path.
        if (job.selection && job.selection[n] != every_input) {
            if (depth < room)
                stack[depth++] = job.selection[n];
            continue;
        }
        for (uint32_t k = 0; k < b.node_input_count(n) && depth < room; ++k)
            stack[depth++] = b.dependency(h.nodes[n].first_input + k);
    }
}

// Installing settings also ends a pause, since it clears state_paused.
void install_settings_locked(engine_handle& h, const resource_settings& settings)
{
    h.current_settings = settings;
    apply_budgets(h, settings);
    h.settings_changed = true;
    h.state_bits &= ~state_paused;
}

// Takes the job out of the list without freeing it. Its own links are cleared, so a caller that
// wants the next job must read it beforehand.
void unlink_job(engine_handle& h, render_job* job)
{
    if (job->previous)
        job->previous->next = job->next;
    else
        h.jobs_head = job->next;
    if (job->next)
        job->next->previous = job->previous;
    else
        h.jobs_tail = job->previous;
    job->next = nullptr;
    job->previous = nullptr;
}

// The bit sets, output list and selection live in the job's own block, so this one release frees
// them too. A job in the list must be unlinked first.
void release_job(engine_handle& h, render_job* job)
{
    job->~render_job();
    engine_release(*h.context, job);
}

// Each command leaves the queue before it runs and gives its storage back only afterwards, as
// execution reads its fields. An output list that was not copied is read during this call, so the
// caller's array must last until then.
void process_commands_locked(engine_handle& h)
{
    while (h.queue_head) {
        handle_command* command = h.queue_head;
        h.queue_head = command->next;
        if (h.queue_head)
            h.queue_head->previous = nullptr;
        else
            h.queue_tail = nullptr;
        execute_locked(h, *command);
        release_command(h, command);
    }
}

// Discards everything without executing it. A command still holding a job has not passed it to the
// list, so no job is released twice.
void release_jobs_and_commands(engine_handle& h)
{
    std::lock_guard<std::mutex> guard(h.queue_lock);
    while (h.queue_head) {
        handle_command* command = h.queue_head;
        h.queue_head = command->next;
        if (command->job)
            release_job(h, command->job);
        release_command(h, command);
    }
    h.queue_tail = nullptr;
    while (h.jobs_head) {
        render_job* job = h.jobs_head;
        unlink_job(h, job);
        release_job(h, job);
    }
}

// The whole list is checked before anything is allocated or queued, so a bad index or uid leaves
// the handle unchanged. A null list asks for all outputs, while a list with a count of 0 is
// refused.
uint32_t push_outputs(engine_handle& h, uint32_t flags, const uint32_t* list, uint32_t count, void* userData)
{
    const binary_view& b = h.binary;
    const bool byUid = (flags & SORBEX_OUTPUTS_BY_UID) != 0;
    if (list && !byUid)
        for (uint32_t i = 0; i < count; ++i)
            if (list[i] >= b.output_count)
                return SORBEX_INDEX_OUT_OF_RANGE;
    if (list && byUid) {
        for (uint32_t i = 0; i < count; ++i) {
            bool found = false;
            for (uint32_t o = 0; o < b.output_count && !found; ++o)
                found = b.output(o).uid == list[i];
            if (!found)
                return SORBEX_UNKNOWN_UID;
        }
    }
    if (list && count == 0)
        return SORBEX_EMPTY_OUTPUT_LIST;

    // A null list is filled in with all outputs when the command runs, and a list that was not
    // copied is written into the job then, so the room for either is set aside now.
    const uint32_t room = list ? std::max(count, b.output_count) : b.output_count;
    render_job* job = allocate_job(h, room, true);
    if (!job)
        return SORBEX_INVALID_ARGUMENT;
    // Only a list of indices can stay with the caller. A uid list is always copied, because its
    // entries have to be turned into indices first.
    const bool copied = !((flags & SORBEX_LIST_NOT_COPIED) && !byUid);
    bool copiedNow = false;
    if (list && copied) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t index = list[i];
            if (byUid)
                for (uint32_t o = 0; o < b.output_count; ++o)
                    if (b.output(o).uid == list[i])
                        index = o;
            job->outputs[i] = index;
        }
        job->output_count = count;
        copiedNow = true;
    }

    std::lock_guard<std::mutex> guard(h.queue_lock);
    handle_command* command = push_command_locked(h);
    if (!command) {
        release_job(h, job);
        return SORBEX_INVALID_ARGUMENT;
    }
    command->kind = command_push_outputs;
    command->flags = flags;
    command->list_in_job = copiedNow;
    command->list = copiedNow ? nullptr : list;
    command->count = list ? count : 0;
    command->user_data = userData;
    command->job = job;
    // Wakes an idle loop but not a paused one; the waiting calls below wake both.
    if (h.state_bits & state_idle)
        h.wake.release();
    return SORBEX_OK;
}

// Packs the value into at most four words and queues it with a job that may turn out unneeded when
// the change is merged. Unlike push_outputs it does not wake the loop. A font that fails to load
// is still queued, and the failure shows only in the returned code.
uint32_t push_set_input(engine_handle& h, uint32_t flags, uint32_t index, uint32_t type, const void* value,
                        void* userData)
{
    if (index >= h.binary.input_count)
        return SORBEX_INDEX_OUT_OF_RANGE;
    const bool hint = (flags & SORBEX_HINT) != 0;
    const input_record record = handle_input(h, index);
    // Null is accepted for an image, or for any type when the call is a hint.
    if (!value && !hint && type != SORBEX_TYPE_IMAGE)
        return SORBEX_INVALID_ARGUMENT;
    // A hint without a value may name another type than the input's, except image, which must
    // match even when null.
    if (type != record.type && (value || type == SORBEX_TYPE_IMAGE))
        return SORBEX_TYPE_MISMATCH;
    if (type > SORBEX_TYPE_INTEGER4)
        return SORBEX_UNSUPPORTED_INPUT;

    uint32_t words[4] = {0, 0, 0, 0};
    uint32_t wordCount = 0;
    uint32_t result = SORBEX_OK;
    if (type == SORBEX_TYPE_IMAGE || type == SORBEX_TYPE_STRING) {
        // Only the address travels, split into two words with the low half first: 0x7F1234567890
        // becomes 0x34567890 and 0x7F12. The pixels or characters are not copied here.
        const uintptr_t pointer = reinterpret_cast<uintptr_t>(value);
        words[0] = uint32_t(uint64_t(pointer) & 0xFFFFFFFFu);
        words[1] = uint32_t(uint64_t(pointer) >> 32);
        wordCount = 2;
    } else if (value && type == SORBEX_TYPE_FONT) {
        const auto& font = *static_cast<const font_input_value*>(value);
        if (!font.bytes || font.byteSize == 0) {
            result = SORBEX_UNSUPPORTED_INPUT; // still queued, with a zero hash
        } else {
            words[0] = font_hash(font.bytes, font.byteSize);
            // Loaded now with a copy of the bytes, so the host may free them.
            std::lock_guard<std::mutex> fonts(h.font_lock);
            if (!font_cache_get(h.fonts, *h.context, font.bytes, font.byteSize, true, words[0], font.faceIndex))
                result = SORBEX_UNSUPPORTED_INPUT; // still queued, with its hash
        }
        words[1] = font.faceIndex;
        wordCount = 2;
    } else if (value) {
        // The words array has room for four, which is the most a type reaching this branch may
        // need. A hint without a value skips it and keeps a count of 0, so it changes no slot.
        wordCount = input_value_words(type);
        std::memcpy(words, value, size_t(wordCount) * 4);
    }

    // Allocated before the lock is taken, which keeps the time under queue_lock short and spares
    // the executing side an allocation that could fail.
    render_job* job = allocate_job(h, 0, false);
    if (!job)
        return SORBEX_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> guard(h.queue_lock);
    handle_command* command = push_command_locked(h);
    if (!command) {
        release_job(h, job);
        return SORBEX_INVALID_ARGUMENT;
    }
    command->kind = command_set_input;
    command->flags = flags;
    command->index = index;
    std::memcpy(command->values, words, sizeof words);
    command->word_count = wordCount;
    command->user_data = userData;
    command->job = job;
    return result;
}

namespace {

// A waiting call made on the handle's own thread (from one of its
// callbacks) would wait for the loop it is called from: it is refused
// before anything is queued.
bool waits_for_itself_locked(const engine_handle& h)
{
    return (h.state_bits & state_own_thread) && h.thread.get_id() == std::this_thread::get_id();
}

// Flush and label take effect when the queue is next processed; nothing wakes a sleeping loop for
// them.
uint32_t push_simple(engine_handle& h, uint32_t kind, uint64_t label)
{
    std::lock_guard<std::mutex> guard(h.queue_lock);
    handle_command* command = push_command_locked(h);
    if (!command)
        return SORBEX_INVALID_ARGUMENT;
    command->kind = kind;
    command->label = label;
    return SORBEX_OK;
}

} // namespace

uint32_t push_flush(engine_handle& h) { return push_simple(h, command_flush, 0); }
uint32_t push_label(engine_handle& h, uint64_t label) { return push_simple(h, command_label, label); }

// Does nothing when the handle is not running. With flags 0 it waits for the stop, but only if the
// handle has its own thread; otherwise the command stays queued for whoever drives the loop.
uint32_t push_stop(engine_handle& h, uint32_t flags)
{
    std::unique_lock<std::mutex> lock(h.queue_lock);
    if (!(h.state_bits & state_running))
        return SORBEX_OK;
    if (flags == 0 && waits_for_itself_locked(h))
        return SORBEX_WAIT_PENDING;
    handle_command* command = push_command_locked(h);
    if (!command)
        return SORBEX_INVALID_ARGUMENT;
    command->kind = command_stop;
    command->flags = flags;
    if (!(h.state_bits & state_own_thread))
        return SORBEX_OK;
    wake_if_sleeping_locked(h);
    if (flags != 0)
        return SORBEX_OK;
    // There is one slot for a waiting call. A second caller is turned away, although its stop is
    // already queued and will still run.
    if (h.pending_wait != wait_none)
        return SORBEX_WAIT_PENDING;
    // Set under the same hold of queue_lock that queued the command, so the stop cannot run before
    // the waiter is on record.
    h.pending_wait = wait_stop;
    h.done.wait(lock);
    return SORBEX_OK;
}

// Queues a change of settings, also while the handle is not running; in that case, or without an
// own thread, it returns at once whatever the flags are.
uint32_t push_switch(engine_handle& h, uint32_t flags, const resource_settings* now, const resource_settings* later,
                     uint32_t delayMicroseconds)
{
    std::unique_lock<std::mutex> lock(h.queue_lock);
    if (flags == 0 && (h.state_bits & state_running) && waits_for_itself_locked(h))
        return SORBEX_WAIT_PENDING;
    handle_command* command = push_command_locked(h);
    if (!command)
        return SORBEX_INVALID_ARGUMENT;
    command->kind = command_switch;
    command->flags = flags;
    // Null settings stand for the handle's initial ones, copied now, so the caller's structures
    // are not needed after the call.
    command->now = now ? *now : h.initial_settings;
    command->later = later ? *later : h.initial_settings;
    command->delay_microseconds = delayMicroseconds;
    // Taken at the push, so time the command spends in the queue is not lost from the stamp.
    command->stamp = std::chrono::steady_clock::now();
    if (!((h.state_bits & state_running) && (h.state_bits & state_own_thread)))
        return SORBEX_OK;
    wake_if_sleeping_locked(h);
    if (flags != 0)
        return SORBEX_OK;
    if (h.pending_wait != wait_none)
        return SORBEX_WAIT_PENDING;
    // The two kinds keep apply_switch_locked from letting a caller go too early: it releases only
    // wait_switch, not a wait for a delayed switch.
    h.pending_wait = delayMicroseconds != 0 ? wait_delayed_switch : wait_switch;
    h.done.wait(lock);
    return SORBEX_OK;
}

// Both results are optional, and both are read under one hold of the lock, so they describe the
// same moment.
void get_state(engine_handle& h, void** currentJobUserData, uint32_t* apiStateBits)
{
    std::lock_guard<std::mutex> guard(h.queue_lock);
    // User data is given only when an output job is at the head; an empty list or an input job
    // there yields null.
    if (currentJobUserData)
        *currentJobUserData = h.jobs_head && !(h.jobs_head->flags & job_input) ? h.jobs_head->user_data : nullptr;
    if (apiStateBits) {
        uint32_t bits = 0;
        if (h.state_bits & state_running) bits |= SORBEX_STATE_RUNNING;
        if (h.state_bits & state_own_thread) bits |= SORBEX_STATE_OWN_THREAD;
        if (h.state_bits & state_stay_alive) bits |= SORBEX_STATE_STAY_ALIVE;
        // Looks at jobs alone. Outputs just pushed are still commands, so this bit and
        // SORBEX_STATE_COMMANDS_QUEUED can be set together, and a caller checking for idleness
        // needs both.
        if (!h.jobs_head) bits |= SORBEX_STATE_NO_PENDING_JOB;
        if (h.state_bits & state_paused) bits |= SORBEX_STATE_PAUSED;
        if (h.queue_head) bits |= SORBEX_STATE_COMMANDS_QUEUED;
        *apiStateBits = bits;
    }
}

} // namespace sorbex
