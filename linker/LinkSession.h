// The graphs pushed for one link and what the host asked of them: output
// selection, formats, derived outputs, connections and fused inputs. Keeps
// every uid unique across the pushed graphs, re-assigning colliding ones,
// and turns the whole into one linked binary.
#pragma once

#include "linker/AssemblyReader.h"
#include "linker/CacheMapping.h"
#include "linker/NodeTranslation.h"
#include "linker/SorbexLinker.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace SorbexLinker {

// A checked and translated assembly. Holds its own copy of the bytes.
struct TranslatedAssembly {
    std::vector<uint8_t> bytes;
    AssemblyGraph graph;
    std::vector<LinkNode> nodes;
    // Node value slots the graph's programs use, numbered from 0.
    uint32_t valueSlotCount = 0;
};

// Reads and translates an assembly; throws LinkerFailure on a broken one.
std::unique_ptr<TranslatedAssembly> translateAssembly(const uint8_t* bytes, uint64_t size);

class LinkSession {
public:
    // (kind, old uid, new uid) of every re-assignment made while pushing.
    using UidReport = std::function<void(uint32_t, uint32_t, uint32_t)>;

    void push(std::unique_ptr<TranslatedAssembly> assembly, uint32_t graphId, const UidReport& report);
    // Forgets the graphs and requests; nothing selected.
    void reset();
    void selectAll();
    void selectOutput(uint32_t uid);
    void setOutputFormat(uint32_t uid, int32_t format, int32_t mipmaps);
    uint32_t createOutput(uint32_t uid, const SorbexLinkerOutputFormat& format);
    void connect(uint32_t inputUid, uint32_t outputUid);
    void fuse(uint32_t lowerUid, uint32_t upperUid);

    // The binary; with `signature`, also what the next link's cache
    // mapping compares.
    std::vector<uint8_t> link(uint32_t platform, LinkSignature* signature = nullptr) const;

private:
    struct Graph {
        std::unique_ptr<TranslatedAssembly> assembly;
        uint32_t id = 0;
        uint32_t pushOrdinal = 0; // among the graphs pushed with that id
        std::vector<uint32_t> outputUids; // linked uid per output
        std::vector<uint32_t> inputUids;  // linked uid per input
    };
    struct OutputRef {
        int graph = -1;   // -1: a derived output
        size_t index = 0; // output of the graph, or derived output
    };
    struct Derived {
        uint32_t uid = 0;
        uint32_t from = 0;
        SorbexLinkerOutputFormat format{};
    };
    struct Override {
        int32_t format = -1;
        int32_t mipmaps = -1;
    };

    bool findOutput(uint32_t uid, OutputRef& ref) const;
    bool findInput(uint32_t uid, size_t& graph, size_t& index) const;
    uint32_t freshUid(const std::set<uint32_t>& used) const;
    uint32_t resolveInput(uint32_t uid) const;

    std::vector<Graph> m_graphs;
    std::set<uint32_t> m_outputUids;
    std::set<uint32_t> m_inputUids;
    bool m_selectAll = true;
    std::set<uint32_t> m_selected;
    std::map<uint32_t, Override> m_overrides;
    std::vector<Derived> m_derived;
    std::map<uint32_t, uint32_t> m_connections; // image input -> output
    std::map<uint32_t, uint32_t> m_fusions;     // upper input -> lower input
};

} // namespace SorbexLinker
