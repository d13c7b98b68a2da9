// The owner of one cook's handle implementation: created with the cooker
// context, it forwards each stage and destroys the implementation with it.
#pragma once

#include "cooker/HandleImpl.h"

#include <memory>

namespace Tev::Cooker::Detail {

// Thin wrapper without further state of its own: return values pass through unchanged.
class Handle {
public:
    explicit Handle(Context& context) : m_impl(std::make_unique<HandleImpl>(context)) {}
    // Declaring the copies deleted also suppresses the implicit moves, so m_impl is filled once in
    // the constructor and the forwarders can dereference it without a test.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // The reference is valid no longer than this Handle.
    HandleImpl& impl() { return *m_impl; }

    bool load(HandleImpl::PackagesList* packages, const OutList& outList, const std::vector<OutputRequest>& requests,
              uint32_t flags)
    {
        // Of the flags, only bit 0 reaches the implementation: 3 passes 1, while 6 passes 0.
        return m_impl->load(packages, outList, requests, flags & 1u);
    }
    bool resolve() { return m_impl->resolve(); }
    bool assemble(std::string& assembly, uint32_t& uid) { return m_impl->assemble(assembly, uid); }
    uint64_t compressedImageBytes() const { return m_impl->compressedImageBytes(); }
    bool listInputs(std::vector<InputInfo>& inputs, const QString& graphUrl) const
    {
        return m_impl->listInputs(inputs, graphUrl);
    }
    std::vector<uint32_t> outputUids() const { return m_impl->outputUids(); }
    void nodeUidPaths(std::vector<std::vector<uint32_t>>& paths) const { m_impl->nodeUidPaths(paths); }

private:
    std::unique_ptr<HandleImpl> m_impl;
};

} // namespace Tev::Cooker::Detail
