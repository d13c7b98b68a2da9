/*
 * Keeps a fixed table of connection slots and moves their indices between two rings, one of free
 * slots and one of new contexts waiting for a poller. Opening, connecting or accepting takes a
 * free index, fills the slot and announces it; the poller that adopts it reads from it and finally
 * closes it, which frees the index. Other threads may write under the slot's lock, but ask for a
 * close only by setting a flag. The table and the adoption ring must both exist before a context
 * is opened.
 */
#include "link/LinkContexts.h"

#include "link/LinkAllocator.h"
#include "link/LinkIndexRing.h"
#include "link/LinkMessage.h"
#include "link/LinkModuleState.h"
#include "link/LinkPeerCheck.h"
#include "link/LinkPlatform.h"
#include "link/LinkPortFolder.h"
#include "link/LinkSocketIo.h"
#include "link/LinkTrampolines.h"
#include "link/LinkWorkers.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SorbexLink {

namespace {

constexpr int kListenBacklog = 10;

struct ContextSlot {
    std::atomic<std::uint64_t> flags{0};
    std::atomic<int> socket{-1};
    std::atomic<std::uint64_t> port{0};
    const char* path = nullptr; // local-socket kind only
    char* peerName = nullptr; // guarded by lock
    OutgoingBytes outgoing; // guarded by lock
    // Read and torn down only by the poller that holds the context.
    IncomingMessage incoming;
    // Held while writing to the socket, changing the peer name and tearing
    // the slot down, so bytes of two messages never interleave and no write
    // reaches a socket that is being closed. Nothing under it ever waits for
    // a peer: every send is non-blocking.
    Lock lock;
};

ContextSlot g_slots[kContextCount];
IndexRing* g_freeRing = nullptr;
IndexRing* g_adoptionRing = nullptr;

// The path and peer name are dropped, not released, so the caller must have released or taken
// them. The flags become 0 last, because until then lock-free readers such as isKnownTcpPort still
// count the slot as in use.
void clearSlot(ContextSlot& slot)
{
    slot.socket.store(-1);
    slot.port.store(0);
    slot.path = nullptr;
    slot.peerName = nullptr;
    releaseOutgoing(&slot.outgoing);
    releaseIncoming(&slot.incoming);
    slot.flags.store(0);
}

sockaddr_in loopbackAddress(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binding to loopback keeps the listener out of reach of other machines.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

void setNoDelay(int socket)
{
    // Small messages then go out at once instead of waiting to be merged with later ones.
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// ---- TCP kind ----

int tcpListen(ContextSlot& slot)
{
    if (ensurePortFolder() != 0)
        return 1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return 9;
    // Port 0 lets the kernel choose a free port; getsockname then reads back the real number,
    // which the slot and the marker need.
    sockaddr_in address = loopbackAddress(static_cast<std::uint16_t>(slot.port.load()));
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(fd, kListenBacklog) != 0) {
        ::close(fd);
        return 9;
    }
    const std::uint16_t port = ntohs(address.sin_port);
    slot.port.store(port);
    // The marker is made only once the socket listens, so whoever finds it can already connect.
    createMarker(port);
    slot.socket.store(fd);
    return 0;
}

// 0 once the connection in progress on `fd` is made, else -1 with errno set.
int waitForConnection(int fd)
{
    // The socket becomes writable on failure as well as on success, so SO_ERROR has to tell which
    // it was. The wait has no time limit.
    pollfd entry{fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return -1;
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return -1;
    if (error != 0) {
        errno = error;
        return -1;
    }
    return 0;
}

int tcpConnect(ContextSlot& slot)
{
    // Unlike the listening socket this one is created blocking, so connect returns with the final
    // outcome unless a signal interrupts it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 9;
    const sockaddr_in address = loopbackAddress(static_cast<std::uint16_t>(slot.port.load()));
    int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // An interrupted connect goes on in the kernel; asking again only fails
    // while it is in progress, so its outcome is waited for instead.
    if (result != 0 && errno == EINTR)
        result = waitForConnection(fd);
    // Another user's process may listen on any loopback port; it is no peer.
    if (result != 0 || !isPeerOfSameUser(fd, true)) {
        ::close(fd);
        return 9;
    }
    setNoDelay(fd);
    slot.socket.store(fd);
    return 0;
}

int tcpRead(ContextSlot& slot, std::uint32_t index, MessageRecord** record)
{
    return readMessageFromSocket(slot.socket.load(), &slot.incoming, index, record);
}

int tcpWrite(ContextSlot& slot, const MessageRecord* record)
{
    return writeMessageToSocket(slot.socket.load(), &slot.outgoing, record);
}

int tcpClose(ContextSlot& slot)
{
    if (slot.flags.load() & kListening)
        deleteMarker(static_cast<std::uint16_t>(slot.port.load()));
    // The exchange hands the descriptor to this call alone; contextSocket reports -1 from here on.
    const int fd = slot.socket.exchange(-1);
    // One last chance for output that still waits; the peer is not waited for.
    if (fd >= 0)
        flushOutgoing(fd, &slot.outgoing);
    releaseOutgoing(&slot.outgoing);
    releaseIncoming(&slot.incoming);
    return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
}

int tcpAccept(ContextSlot& slot)
{
    int fd;
    do {
        // The listener is non-blocking, so with no connection pending this returns at once instead
        // of holding up the poller.
        fd = accept4(slot.socket.load(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (!isPeerOfSameUser(fd, false)) {
        ::close(fd);
        return -1;
    }
    setNoDelay(fd);
    return fd;
}

// ---- kinds without transport ----

int unsupported(ContextSlot&)
{
    return 6;
}

int unsupportedRead(ContextSlot&, std::uint32_t, MessageRecord**)
{
    return 6;
}

int unsupportedWrite(ContextSlot&, const MessageRecord*)
{
    return 6;
}

int noAccept(ContextSlot&)
{
    return -1;
}

struct KindOperations {
    int (*listen)(ContextSlot&);
    int (*connect)(ContextSlot&);
    int (*read)(ContextSlot&, std::uint32_t, MessageRecord**);
    int (*write)(ContextSlot&, const MessageRecord*);
    int (*close)(ContextSlot&);
    int (*accept)(ContextSlot&); // a socket, or -1
};

// The row is picked by the numeric kind, so the order must match the kind constants. Only the
// middle row has a transport; the others answer 6 or, for accept, -1.
const KindOperations kKindOperations[3] = {
    {&unsupported, &unsupported, &unsupportedRead, &unsupportedWrite, &unsupported, &noAccept},
    {&tcpListen, &tcpConnect, &tcpRead, &tcpWrite, &tcpClose, &tcpAccept},
    {&unsupported, &unsupported, &unsupportedRead, &unsupportedWrite, &unsupported, &noAccept},
};

const KindOperations& operationsOf(std::uint64_t flags)
{
    const std::uint64_t kind = flags & kKindMask;
    // A kind beyond the last known one falls back to the row without transport instead of reading
    // past the table.
    return kKindOperations[kind <= kKindLocal ? kind : kKindNone];
}

// Call this only when the slot is completely filled: a poller may take the context as soon as its
// index is in the ring.
void announce(std::uint32_t index)
{
    if (pushIndex(g_adoptionRing, index) == 0)
        wakePollers();
}

} // namespace

int createContextTable()
{
    // The slots are cleared before their indices enter the free ring, since an index in that ring
    // promises an empty slot.
    for (ContextSlot& slot : g_slots)
        clearSlot(slot);
    g_freeRing = createIndexRing(kContextCount);
    if (!g_freeRing)
        return 1;
    for (std::uint32_t index = 0; index < kContextCount; ++index)
        pushIndex(g_freeRing, index);
    return 0;
}

void releaseContextTable()
{
    releaseIndexRing(g_freeRing);
    g_freeRing = nullptr;
}

int createAdoptionRing()
{
    g_adoptionRing = createIndexRing(kContextCount);
    return g_adoptionRing ? 0 : 1;
}

void releaseAdoptionRing()
{
    releaseIndexRing(g_adoptionRing);
    g_adoptionRing = nullptr;
}

int openContext(std::uint64_t kind, const char* path, std::uint16_t port, std::uint32_t* index)
{
    if (!index)
        return 1;
    std::uint32_t slotIndex = 0;
    if (popIndex(g_freeRing, &slotIndex) != 0)
        return 1;
    ContextSlot& slot = g_slots[slotIndex];
    slot.port.store(port);
    slot.path = nullptr;
    // A listening context outlives this call, so it keeps its own copy of the path, which
    // closeContext releases.
    char* pathCopy = path ? duplicateText(path) : nullptr;
    slot.path = pathCopy;
    slot.flags.store(kind | kListening);
    const int result = operationsOf(kind).listen(slot);
    if (result != 0) {
        // The copy is released before clearSlot drops the pointer to it, and the index goes back
        // last, when nobody touches the slot any more.
        release(pathCopy);
        clearSlot(slot);
        pushIndex(g_freeRing, slotIndex);
        return result;
    }
    *index = slotIndex;
    announce(slotIndex);
    return 0;
}

int connectContext(std::uint64_t kind, const char* path, std::uint16_t port, std::uint32_t* index)
{
    if (!index)
        return 1;
    std::uint32_t slotIndex = 0;
    if (popIndex(g_freeRing, &slotIndex) != 0)
        return 1;
    ContextSlot& slot = g_slots[slotIndex];
    slot.port.store(port);
    // The path is only borrowed while connecting and is reset right after, so closeContext never
    // releases the caller's string.
    slot.path = path;
    // The slot is in use but not yet connected, so a write to it during this time is refused with
    // 7.
    slot.flags.store(kind | kListening);
    const int result = operationsOf(kind).connect(slot);
    slot.path = nullptr;
    if (result != 0) {
        clearSlot(slot);
        pushIndex(g_freeRing, slotIndex);
        return result;
    }
    slot.flags.store(kind | kConnected);
    *index = slotIndex;
    announce(slotIndex);
    return 0;
}

int acceptContext(std::uint32_t listener)
{
    if (listener >= kContextCount)
        return 7;
    ContextSlot& listenerSlot = g_slots[listener];
    const std::uint64_t flags = listenerSlot.flags.load();
    if ((flags & kStateMask) != kListening)
        return 7;
    const int fd = operationsOf(flags).accept(listenerSlot);
    if (fd < 0)
        return 9;
    std::uint32_t slotIndex = 0;
    if (popIndex(g_freeRing, &slotIndex) != 0) {
        // Every slot is in use: refuse the connection rather than touch one.
        ::close(fd);
        return 1;
    }
    ContextSlot& slot = g_slots[slotIndex];
    slot.socket.store(fd);
    // An accepted connection stores no port, so looking up the listener's port finds the listener
    // and not its connections.
    slot.port.store(0);
    slot.flags.store((flags & kKindMask) | kConnected);
    announce(slotIndex);
    return 0;
}

int takeAdoptedContext(std::uint32_t* index)
{
    // The tries follow each other without a pause; after the fifth, 1 tells the caller that there
    // is nothing to adopt.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (popIndex(g_adoptionRing, index) == 0)
            return 0;
    }
    return 1;
}

int requestClose(std::uint32_t index)
{
    if (index >= kContextCount)
        return 1;
    std::atomic<std::uint64_t>& flags = g_slots[index].flags;
    std::uint64_t current = flags.load();
    // A failed exchange reloads the flags and the test runs again, so a slot freed in between
    // never gets the close flag. Setting the bit unconditionally could close the slot's next user.
    do {
        if ((current & (kListening | kConnected)) == 0)
            return 1;
    } while (!flags.compare_exchange_weak(current, current | kCloseRequested));
    return 0;
}

int closeContext(std::uint32_t index)
{
    if (index >= kContextCount)
        return 1;
    ContextSlot& slot = g_slots[index];
    int result;
    char* peerName;
    char* path;
    {
        // The slot is torn down in two locked steps with the callbacks between them. The first
        // ends the connection and takes the name and path out of the slot, so nothing can reach
        // the socket while the callbacks run.
        LockGuard guard(slot.lock);
        result = operationsOf(slot.flags.load()).close(slot);
        peerName = slot.peerName;
        slot.peerName = nullptr;
        path = const_cast<char*>(slot.path);
        slot.path = nullptr;
    }
    if (peerName) {
        // Called without the lock, because a callback that writes to or queries this context would
        // need the same lock. Only a peer whose hello was received has a name, so other closures
        // are not reported. The name is valid only during the call.
        callTrampolines(index, kConnectionClosedId, peerName);
        release(peerName);
    }
    release(path);
    {
        LockGuard guard(slot.lock);
        clearSlot(slot);
    }
    // The index is freed last; otherwise a new context could take the slot and then be wiped by
    // clearSlot.
    pushIndex(g_freeRing, index);
    return result;
}

int sendHello(std::uint32_t index)
{
    if (index >= kContextCount)
        return 1;
    ContextSlot& slot = g_slots[index];
    const std::uint64_t flags = slot.flags.load();
    // A hello already sent and a context that is not connected both count as success with nothing
    // to do.
    if ((flags & kHelloSent) || (flags & kStateMask) != kConnected)
        return 0;
    MessageRecord* record = buildMessage(index, kHelloId, moduleName());
    if (!record)
        return 1;
    record->header.flags = kSystemMessageFlags;
    // This value remains when the context stops being connected while the message is built, which
    // is why the state is read again under the lock.
    int result = 7;
    {
        LockGuard guard(slot.lock);
        const std::uint64_t current = slot.flags.load();
        if ((current & kStateMask) == kConnected)
            result = operationsOf(current).write(slot, record);
    }
    // The bit is set only after a successful write, so a failed hello can be tried again. The
    // atomic OR keeps a close request that arrives at the same moment.
    if (result == 0)
        slot.flags.fetch_or(kHelloSent);
    else if (result == 4)
        requestClose(index); // part of a message may be out: the stream is broken
    releaseMessage(record);
    return result;
}

int writeContextMessage(const MessageRecord* record)
{
    if (record->context >= kContextCount)
        return 7;
    ContextSlot& slot = g_slots[record->context];
    int result;
    {
        LockGuard guard(slot.lock);
        const std::uint64_t flags = slot.flags.load();
        if ((flags & kStateMask) != kConnected)
            return 7;
        result = operationsOf(flags).write(slot, record);
    }
    if (result == 4)
        requestClose(record->context); // part of a message may be out: the stream is broken
    return result;
}

bool hasPendingOutput(std::uint32_t index)
{
    if (index >= kContextCount)
        return false;
    ContextSlot& slot = g_slots[index];
    LockGuard guard(slot.lock);
    return hasOutgoing(slot.outgoing);
}

int flushContextOutput(std::uint32_t index)
{
    if (index >= kContextCount)
        return 7;
    ContextSlot& slot = g_slots[index];
    int result = 0;
    {
        LockGuard guard(slot.lock);
        const int fd = slot.socket.load();
        // A context that is not connected has nothing to send and gives 0. Whatever error the
        // flush reports becomes 4 and leads to a close request.
        if ((slot.flags.load() & kStateMask) == kConnected && fd >= 0)
            result = flushOutgoing(fd, &slot.outgoing) == 0 ? 0 : 4;
    }
    if (result != 0)
        requestClose(index);
    return result;
}

bool isContextOverdue(std::uint32_t index, std::int64_t nowMs)
{
    if (index >= kContextCount)
        return false;
    ContextSlot& slot = g_slots[index];
    // The incoming state is read without the lock, so only the poller that holds the context may
    // call this. The outgoing state is shared with writers and needs the lock.
    if (isIncomingOverdue(slot.incoming, nowMs))
        return true;
    LockGuard guard(slot.lock);
    return isOutgoingOverdue(slot.outgoing, nowMs);
}

int readContextMessage(std::uint32_t index, MessageRecord** record)
{
    if (index >= kContextCount)
        return 7;
    ContextSlot& slot = g_slots[index];
    const std::uint64_t flags = slot.flags.load();
    if ((flags & kStateMask) != kConnected)
        return 7;
    const int result = operationsOf(flags).read(slot, index, record);
    // The name is stored by the poller that owns the context, before the
    // hello is queued: a connection closed right after its hello still has
    // its departure reported, and a late dispatch can never name a slot that
    // was freed and reused meanwhile.
    if (result == 0 && isSystemHello(*record))
        setPeerName(index, (*record)->text);
    return result;
}

void setPeerName(std::uint32_t index, const char* name)
{
    if (index >= kContextCount || !name)
        return;
    ContextSlot& slot = g_slots[index];
    // The copy is made before locking, so the allocator hook never runs while writers wait.
    char* copy = duplicateText(name);
    if (!copy)
        return;
    {
        LockGuard guard(slot.lock);
        if ((slot.flags.load() & kStateMask) == kConnected) {
            // After the swap `copy` holds the old name, or still the new one if the context is no
            // longer connected. The release below frees whichever is left, and null is fine.
            char* previous = slot.peerName;
            slot.peerName = copy;
            copy = previous;
        }
    }
    release(copy);
}

std::int64_t contextState(std::uint32_t index)
{
    // The result is a snapshot that may be out of date at once; -1 marks an index outside the
    // table.
    return index < kContextCount ? static_cast<std::int64_t>(g_slots[index].flags.load() & kStateMask) : -1;
}

std::int64_t contextKind(std::uint32_t index)
{
    return index < kContextCount ? static_cast<std::int64_t>(g_slots[index].flags.load() & kKindMask) : -1;
}

int contextSocket(std::uint32_t index)
{
    return index < kContextCount ? g_slots[index].socket.load() : -1;
}

bool isKnownTcpPort(std::uint64_t port)
{
    for (const ContextSlot& slot : g_slots) {
        const std::uint64_t flags = slot.flags.load();
        // Cleared slots have flags of 0 and are skipped, so a stale port cannot match. Both
        // listeners and outgoing connections count, since each stores its port.
        if (flags != 0 && (flags & kKindMask) == kKindTcp && slot.port.load() == port)
            return true;
    }
    return false;
}

} // namespace SorbexLink
