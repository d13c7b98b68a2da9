#include "GlEngineFixture.h"

#include "engine/gl/programs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace sorbex;

namespace {

using BuiltinPrograms = Tev::Test::GlEngineFixture;

TEST_F(BuiltinPrograms, ProgramsAreBuiltOnceWithStd140Offsets)
{
    program_slot* first = get_program(*render->programs, 0, 13);
    ASSERT_NE(first, nullptr);
    const uint32_t name = first->name;
    EXPECT_EQ(state->current_program, name);
    EXPECT_EQ(get_program(*render->programs, 0, 13)->name, name);
    GLint linked = GL_FALSE;
    glGetProgramiv(name, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);

    // vec4 in0m at 0; mat3 in0tr takes three 16-byte columns from 16; then
    // vec2 wgh at 64 and vec2 ofs at 72.
    const program_layout& layout = layout_of(13);
    EXPECT_EQ(layout.offsets[0], 0);
    EXPECT_EQ(layout.offsets[1], 16);
    EXPECT_EQ(layout.offsets[2], 64);
    EXPECT_EQ(layout.offsets[3], 72);
    EXPECT_EQ(layout.block_size, 80);
    EXPECT_GE(layout.samplers[0], 0);

    // The plain copy has a sampler and no block.
    ASSERT_NE(get_program(*render->programs, 0, 0), nullptr);
    EXPECT_EQ(layout_of(0).block_size, 0);
    EXPECT_GE(layout_of(0).samplers[0], 0);

    // An index past the table.
    EXPECT_EQ(get_program(*render->programs, 0, builtin_program_count), nullptr);
}

TEST_F(BuiltinPrograms, RingWrapsAfter1024SlotsWithAFencePerChunk)
{
    uniform_ring_state& ring = uniform_ring();
    uint8_t* first = uniform_ring_alloc();
    ASSERT_NE(first, nullptr);
    const unsigned start = ring.next_slot - 1;
    std::vector<uint8_t*> slots{first};
    for (unsigned i = 1; i < uniform_slot_count; ++i)
        slots.push_back(uniform_ring_alloc());
    for (unsigned i = 0; i < uniform_slot_count; ++i) {
        ASSERT_NE(slots[i], nullptr);
        EXPECT_EQ(slots[i], ring.mapped + size_t((start + i) % uniform_slot_count) * uniform_slot_bytes);
    }
    // One lap later the same slot comes back.
    EXPECT_EQ(uniform_ring_alloc(), first);
    unsigned fences = 0;
    for (void* fence : ring.fences)
        fences += fence != nullptr;
    EXPECT_GE(fences, 31u);
}

TEST_F(BuiltinPrograms, AFenceThatCannotBeWaitedOnFailsTheSlotInsteadOfHanging)
{
    uniform_ring_state& ring = uniform_ring();
    ASSERT_NE(uniform_ring_alloc(), nullptr);
    while (ring.next_slot % uniform_fence_count != 0)
        ASSERT_NE(uniform_ring_alloc(), nullptr);
    // A sync object of a lost context: waiting on it fails at once.
    void* real = ring.fences[ring.wait_index];
    int bogus = 0;
    ring.fences[ring.wait_index] = &bogus;
    const unsigned slot = ring.next_slot;
    EXPECT_EQ(uniform_ring_alloc(), nullptr);
    EXPECT_EQ(ring.next_slot, slot) << "no slot is handed out past an unfinished fence";
    while (glGetError() != GL_NO_ERROR) {
    }
    ring.fences[ring.wait_index] = real;
    EXPECT_NE(uniform_ring_alloc(), nullptr);
}

// A program keeps the uniform slot it took at its link or for a pass that gave
// up before its draw. Other programs then draw `others` times, each with a
// slot of its own. The ring waits, before it hands a slot out again, on the
// fence set when the slot's next chunk began: the kept slot may serve the
// program's next draw only while that chunk has not begun, and never once the
// ring has come round to it or the ring was made anew.
TEST_F(BuiltinPrograms, AKeptUniformSlotServesOnlyADrawInItsOwnChunk)
{
    struct Case {
        const char* what;
        bool fromLink;
        unsigned others;
        bool destroyRing;
        bool kept;
    };
    // The kept slot sits 5 slots into its chunk of uniform_fence_count.
    const Case cases[] = {
        {"other draws within the slot's chunk", false, uniform_fence_count - 6, false, true},
        {"the next chunk begins", false, uniform_fence_count - 5, false, false},
        {"the ring begins the slot's chunk again", false, uniform_slot_count - 5, false, false},
        {"the ring hands out the slot itself again", false, uniform_slot_count, false, false},
        {"a slot taken at link, within its chunk", true, 3, false, true},
        {"a slot taken at link, past its chunk", true, uniform_fence_count, false, false},
        {"the ring was destroyed and made anew", false, 0, true, false},
    };
    uniform_ring_state& ring = uniform_ring();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        release_programs(*render->programs);
        ASSERT_NE(uniform_ring_alloc(), nullptr);
        while (ring.next_slot % uniform_fence_count != 5)
            ASSERT_NE(uniform_ring_alloc(), nullptr);

        program_slot local;
        program_slot* program = &local;
        if (c.fromLink) {
            program = get_program(*render->programs, 0, 13); // links with a slot taken
            ASSERT_NE(program, nullptr);
        } else {
            ASSERT_TRUE(prepare_uniform_slot(*program));
        }
        uint8_t* const held = program->ring_slot;
        ASSERT_EQ(held, ring.mapped + size_t(ring.next_slot - 1) * uniform_slot_bytes);

        program_slot other;
        uint8_t* last = nullptr;
        for (unsigned i = 0; i < c.others; ++i) {
            ASSERT_TRUE(prepare_uniform_slot(other));
            last = other.ring_slot;
            bind_uniform_slot(other);
            EXPECT_EQ(other.ring_slot, nullptr) << "a draw gives its slot up";
        }
        if (c.others == uniform_slot_count) {
            EXPECT_EQ(last, held) << "the other program was given the kept slot";
        }
        if (c.destroyRing)
            uniform_ring_destroy();

        ASSERT_TRUE(prepare_uniform_slot(*program));
        if (c.kept) {
            EXPECT_EQ(program->ring_slot, held);
        } else {
            ASSERT_NE(ring.mapped, nullptr);
            EXPECT_EQ(program->ring_slot, ring.mapped + size_t(ring.next_slot - 1) * uniform_slot_bytes)
                << "a new slot, not the kept one";
            if (!c.destroyRing) {
                EXPECT_NE(program->ring_slot, held);
            }
        }
        bind_uniform_slot(*program);
    }
}

std::vector<uint8_t> shaderRecord(const std::string& text)
{
    std::vector<uint8_t> record(4 + text.size());
    const auto length = uint32_t(text.size());
    std::memcpy(record.data(), &length, 4);
    std::memcpy(record.data() + 4, text.data(), text.size());
    return record;
}

const char* const graphShader = R"(#version 330 core
uniform sampler2D inp;
in vec2 uv;
out vec4 colour;
void main() { colour = texture(inp, uv).bgra; }
)";

TEST_F(BuiltinPrograms, GraphProgramsLinkOrReportFailure)
{
    const std::vector<uint8_t> good = shaderRecord(graphShader);
    program_slot slot;
    program_layout layout;
    ASSERT_EQ(link_graph_program(slot, *render->programs, good.data(), good.size(), &layout), 0u);
    EXPECT_NE(slot.name, no_gl_name);
    EXPECT_GE(layout.samplers[0], 0);
    glDeleteProgram(slot.name);

    const std::vector<uint8_t> broken = shaderRecord("#version 330 core\nvoid main() { oops; }\n");
    program_slot failed;
    EXPECT_EQ(link_graph_program(failed, *render->programs, broken.data(), broken.size(), nullptr), 1u);
    EXPECT_EQ(failed.name, no_gl_name);
    // A length beyond the bytes at hand is refused before anything is read.
    EXPECT_EQ(link_graph_program(failed, *render->programs, good.data(), good.size() - 1, nullptr), 1u);
    EXPECT_EQ(link_graph_program(failed, *render->programs, good.data(), 3, nullptr), 1u);
}

TEST_F(BuiltinPrograms, MutatedGraphShaderRecordsFailCleanly)
{
    const std::vector<uint8_t> good = shaderRecord(graphShader);
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = good;
        const int mode = round % 3;
        if (mode == 0) {
            bytes.resize(random() % bytes.size());
        } else {
            const int flips = 1 + int(random() % 6);
            for (int i = 0; i < flips; ++i)
                bytes[random() % bytes.size()] = uint8_t(random());
        }
        program_slot slot;
        // Copy into a buffer of exactly that size so that reading past it
        // would be caught by the address sanitizer.
        std::vector<uint8_t> exact(bytes);
        const uint32_t result =
            link_graph_program(slot, *render->programs, exact.empty() ? nullptr : exact.data(), exact.size(), nullptr);
        EXPECT_TRUE(result == 0 || result == 1);
        EXPECT_EQ(result == 0, slot.name != no_gl_name);
        if (slot.name != no_gl_name)
            glDeleteProgram(slot.name);
    }
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST(UniformRing, DestroyWithoutAllocationDoesNothing)
{
    ASSERT_EQ(uniform_ring().buffer, no_gl_name);
    uniform_ring_destroy(); // no OpenGL context needed: nothing to delete
    EXPECT_EQ(uniform_ring().buffer, no_gl_name);
}

} // namespace
