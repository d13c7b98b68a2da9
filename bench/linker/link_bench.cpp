// Links a generated 300-node cooked graph (bitmaps, levels, blends,
// transformations and uniform colours, a third of them with parameter
// programs) and compares the time with reading the same cooked archive from
// memory with the 7z reader; prints both times and their ratio.
// Run by hand: linker_link_bench [iterations]

#include "AssemblyBuilder.h"
#include "GraphKit.h"
#include "LinkerLibrary.h"

#include "archive/SevenZipReader.h"
#include "bytecode/ProgramWriter.h"

#include <QBuffer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace LinkerTest;

namespace {

constexpr unsigned kNodes = 300;
constexpr unsigned kBitmaps = 20;
constexpr unsigned kLog2Size = 7;

std::string generatedGraph()
{
    AssemblyBuilder b;
    for (uint32_t uid = 1; uid <= 4; ++uid)
        b.inputs.push_back({uid, 0, {0x3F000000}});
    for (unsigned i = 0; i < kBitmaps; ++i)
        b.addNode(bitmapNode(patternPixels(kLog2Size), kLog2Size));
    for (unsigned i = kBitmaps; i < kNodes; ++i) {
        const uint32_t previous = i - 1;
        const bool programmed = i % 3 == 0;
        switch (i % 4) {
        case 0: {
            std::vector<Item> r = {word(recordHeader(31, kLog2Size, kLog2Size)),
                                   word(programmed ? 0x156 : 0x155), word(previous)};
            Tev::Test::ProgramWriter p;
            const uint16_t v = p.input(1 + i % 4, 4);
            p.emit(15, 7, {v, v, v, v});
            for (unsigned k = 0; k < 5; ++k) {
                if (k == 0 && programmed) {
                    r.push_back(program(p.bytes()));
                    continue;
                }
                for (int c = 0; c < 4; ++c)
                    r.push_back(floatWord(k == 1 || k == 4 ? 0.9f : 0.1f));
            }
            b.addNode(r);
            break;
        }
        case 1:
            b.addNode(blendNode(previous, (i * 7919) % previous, kLog2Size, i % 8, 0.5f));
            break;
        case 2:
            b.addNode({word(recordHeader(5, kLog2Size, kLog2Size, 0, 3u << 24)), word(31 | 1 << 6), word(previous),
                       floatWord(0.9f), floatWord(0.1f), floatWord(-0.1f), floatWord(0.9f)});
            break;
        default: {
            Tev::Test::ProgramWriter p;
            const uint16_t v = p.input(1 + i % 4, 4);
            p.emit(15, 7, {v, v, v, v});
            if (programmed)
                b.addNode({word(recordHeader(13, kLog2Size, kLog2Size, 0, 2u << 24)), program(p.bytes())});
            else
                b.addNode(uniformNode({0.2f, 0.4f, 0.6f, 1.0f}, kLog2Size));
        }
        }
    }
    // Every node is an output, so the whole graph is linked.
    for (uint32_t k = 0; k < kNodes; ++k)
        b.outputs.push_back({1000 + k, 0x01, k});
    return b.build();
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    LinkerLibrary& lib = LinkerLibrary::instance();
    if (!lib.missing.empty()) {
        std::fprintf(stderr, "linker library: %s\n", lib.missing.c_str());
        return 1;
    }
    const std::string assembly = generatedGraph();
    const std::string archive = cookedArchive(assembly, "<package/>");
    std::printf("graph: %u nodes, assembly %zu bytes, archive %zu bytes\n", kNodes, assembly.size(), archive.size());

    LinkerSession session;
    size_t binarySize = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        lib.sorbexLinkerHandleSelectOutputs(session.handle, 2, 0);
        if (session.push(assembly) != 0)
            return 2;
        lib.sorbexLinkerHandleSelectOutputs(session.handle, 0, 0);
        const void* binary = nullptr;
        uint64_t size = 0;
        if (lib.sorbexLinkerHandleLink(session.handle, &binary, &size) != 0)
            return 3;
        binarySize = size_t(size);
    }
    const double link = seconds(std::chrono::steady_clock::now() - start) / iterations;

    start = std::chrono::steady_clock::now();
    size_t unpacked = 0;
    for (int i = 0; i < iterations; ++i) {
        QByteArray data = QByteArray::fromRawData(archive.data(), int(archive.size()));
        QBuffer device(&data);
        Tev::Archive::SevenZipReader reader(&device);
        if (!reader.open())
            return 4;
        unsigned count = 0;
        reader.entryCount(count);
        unpacked = 0;
        for (unsigned e = 0; e < count; ++e) {
            QByteArray bytes;
            reader.extractEntry(e, bytes);
            unpacked += size_t(bytes.size());
        }
    }
    const double read = seconds(std::chrono::steady_clock::now() - start) / iterations;

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i)
        if (lib.sorbexLinkerHandlePushAssemblyMemory(session.handle, archive.data(), archive.size()) != 0)
            return 5;
    const double unpack = seconds(std::chrono::steady_clock::now() - start) / iterations;

    std::printf("push and link: %.3f ms (binary %zu bytes)\n", link * 1e3, binarySize);
    std::printf("read the cooked archive from memory (7z reader, %zu bytes out): %.3f ms\n", unpacked, read * 1e3);
    std::printf("unpack the cooked archive through the linker (checks the assembly): %.3f ms\n", unpack * 1e3);
    std::printf("link / read ratio: %.2f\n", link / read);
    return 0;
}
