#include "link/LinkTrampolines.h"

#include "link/LinkAllocator.h"
#include "link/LinkPlatform.h"

#include <cstddef>

namespace SorbexLink {

namespace {

struct TrampolineNode {
    sorbex_link_trampoline callback;
    TrampolineNode* next;
};

// Guards g_head and every node's links.
Lock g_listLock;
TrampolineNode* g_head = nullptr;

} // namespace

int addTrampoline(sorbex_link_trampoline callback)
{
    auto* node = static_cast<TrampolineNode*>(allocate(sizeof(TrampolineNode)));
    if (!node)
        return 1;
    LockGuard guard(g_listLock);
    node->callback = callback;
    node->next = g_head;
    g_head = node;
    return 0;
}

int removeTrampoline(sorbex_link_trampoline callback)
{
    TrampolineNode* removed = nullptr;
    {
        LockGuard guard(g_listLock);
        for (TrampolineNode** link = &g_head; *link; link = &(*link)->next) {
            if ((*link)->callback == callback) {
                removed = *link;
                *link = removed->next;
                break;
            }
        }
    }
    if (!removed)
        return 7;
    release(removed);
    return 0;
}

void clearTrampolines()
{
    TrampolineNode* node = nullptr;
    {
        LockGuard guard(g_listLock);
        node = g_head;
        g_head = nullptr;
    }
    while (node) {
        TrampolineNode* next = node->next;
        release(node);
        node = next;
    }
}

void callTrampolines(std::uint32_t context, const std::uint32_t* id, const char* text)
{
    constexpr std::size_t kInlineCount = 8;
    sorbex_link_trampoline inlineCallbacks[kInlineCount];
    sorbex_link_trampoline* callbacks = inlineCallbacks;
    std::size_t count = 0;
    {
        LockGuard guard(g_listLock);
        for (TrampolineNode* node = g_head; node; node = node->next)
            ++count;
        if (count > kInlineCount) {
            callbacks = static_cast<sorbex_link_trampoline*>(allocate(sizeof(sorbex_link_trampoline) * count));
            if (!callbacks)
                return;
        }
        std::size_t position = 0;
        for (TrampolineNode* node = g_head; node; node = node->next)
            callbacks[position++] = node->callback;
    }
    for (std::size_t i = 0; i < count; ++i)
        callbacks[i](context, id, text);
    if (callbacks != inlineCallbacks)
        release(callbacks);
}

} // namespace SorbexLink
