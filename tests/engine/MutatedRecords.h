// Decoding of damaged binaries: a clean binary whose node records sit at its
// end is mutated and cut inside those records, loaded, and every node of
// every mutant that still loads is decoded.
#pragma once

#include "BinaryBuilder.h"

#include "engine/handle/engine_handle.h"
#include "engine/binary/node_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace Tev::Test {

// `rounds` mutants: one to six random bytes of [recordsAt, recordsAt + span)
// changed, every third mutant also cut inside that range. Returns how many
// node decodes succeeded; a decoded node that names an input not before it
// fails the test.
inline int decodeMutants(engine_context* context, const std::vector<uint8_t>& clean, size_t recordsAt, size_t span,
                         int rounds, uint32_t seed)
{
    std::mt19937 random(seed);
    int decoded = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint8_t> bytes = clean;
        const int flips = 1 + int(random() % 6);
        for (int f = 0; f < flips; ++f)
            bytes[recordsAt + random() % span] = uint8_t(random());
        if (round % 3 == 0)
            bytes.resize(recordsAt + random() % span);
        AlignedBytes aligned(bytes);
        engine_handle* h = nullptr;
        if (sorbex::handle_init(context, &h, aligned.data(), aligned.size(), nullptr) != 0)
            continue;
        for (uint32_t n = 0; n < h->binary.node_count; ++n) {
            sorbex::decoded_node d;
            if (sorbex::decode_node(*h, h->render_frame, n, d)) {
                ++decoded;
                for (unsigned i = 0; i < d.input_count; ++i)
                    EXPECT_LT(d.inputs[i], n) << "inputs come before their reader";
            }
        }
        EXPECT_EQ(sorbex::handle_release(h), 0u);
    }
    return decoded;
}

} // namespace Tev::Test
