#include "linker/CacheMapping.h"

#include "linker/LinkerBytes.h"

#include <map>
#include <tuple>

namespace SorbexLinker {

namespace {

constexpr uint32_t kMagic = 0x434D4150u; // "PAMC"
constexpr uint32_t kVersion = 0x10000u;

} // namespace

uint64_t signatureOf(uint64_t seed, const uint8_t* bytes, size_t count)
{
    // FNV-1a, 64 bits; the length goes in too so that concatenations differ.
    uint64_t h = seed ^ 0xCBF29CE484222325ull;
    for (size_t i = 0; i < count; ++i) {
        h ^= bytes[i];
        h *= 0x100000001B3ull;
    }
    for (int i = 0; i < 8; ++i) {
        h ^= uint8_t(uint64_t(count) >> (8 * i));
        h *= 0x100000001B3ull;
    }
    return h;
}

std::vector<uint8_t> makeCacheMapping(const LinkSignature& previous, const LinkSignature& current)
{
    std::multimap<uint64_t, uint32_t> old;
    for (uint32_t i = 0; i < previous.nodes.size(); ++i)
        old.emplace(previous.nodes[i], i);
    std::vector<std::pair<uint32_t, uint32_t>> nodes;
    for (uint32_t i = 0; i < current.nodes.size(); ++i) {
        const auto it = old.find(current.nodes[i]);
        if (it == old.end())
            continue;
        nodes.emplace_back(i, it->second);
        old.erase(it);
    }
    std::vector<std::pair<uint32_t, uint32_t>> values;
    // An input of a graph pushed anew (another instance of a graph that went,
    // given the uids the gone one was re-assigned) pairs with nothing: the
    // host holds none of its values yet, so the engine must hold none either.
    using Owner = std::tuple<uint32_t, uint32_t, uint32_t>;
    auto ownerOf = [](const LinkSignature::Input& in) { return Owner{in.graphId, in.pushOrdinal, in.ownUid}; };
    std::map<Owner, const LinkSignature::Input*> oldInputs;
    for (const LinkSignature::Input& in : previous.inputs)
        oldInputs[ownerOf(in)] = &in;
    std::vector<uint32_t> invalid;
    for (const LinkSignature::Input& in : current.inputs) {
        const auto it = oldInputs.find(ownerOf(in));
        if (it != oldInputs.end() && it->second->type == in.type)
            values.emplace_back(in.slot, it->second->slot);
        else
            invalid.insert(invalid.end(), in.affected.begin(), in.affected.end());
    }
    std::vector<uint8_t> out;
    appendU32(out, kMagic);
    appendU32(out, kVersion);
    appendU32(out, nodes.empty() && values.empty() ? 0 : 1);
    appendU32(out, 0);
    appendU32(out, uint32_t(nodes.size()));
    appendU32(out, uint32_t(values.size()));
    appendU32(out, uint32_t(invalid.size()));
    appendU32(out, 0); // conditions
    appendU32(out, 0); // patches
    for (const auto& [to, from] : nodes) {
        appendU32(out, to);
        appendU32(out, from);
    }
    for (const auto& [to, from] : values) {
        appendU32(out, to);
        appendU32(out, from);
    }
    for (uint32_t node : invalid)
        appendU32(out, node);
    return out;
}

} // namespace SorbexLinker
