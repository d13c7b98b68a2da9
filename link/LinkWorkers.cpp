#include "link/LinkWorkers.h"

#include "link/LinkAllocator.h"
#include "link/LinkContexts.h"
#include "link/LinkMessage.h"
#include "link/LinkPlatform.h"
#include "link/LinkSocketIo.h"

#include <atomic>
#include <cerrno>
#include <poll.h>

namespace SorbexLink {

namespace {

constexpr int kThreadsPerPool = 2;
constexpr int kSocketsPerPoller = 17;
constexpr int kPollLimitMs = 50;
constexpr int kPollTimedOut = 1200;
// Readable means normal (POLLIN, POLLRDNORM) or priority (POLLPRI,
// POLLRDBAND) data. An error report (POLLERR) without a hang-up is handled
// at once, or poll would report it again at once every cycle; an invalid
// descriptor (POLLNVAL) is treated as a hang-up, as it can never recover.
// Writability is asked for only while output waits for the peer.
constexpr short kRequestedEvents = POLLIN | POLLPRI;
constexpr short kReadableEvents = POLLIN | POLLPRI | POLLRDNORM | POLLRDBAND;
constexpr short kHangUpEvents = POLLHUP | POLLNVAL;
// Messages read from one socket per readable event, so that a busy peer
// cannot starve the others of the same poller.
constexpr int kMessagesPerReadableEvent = 16;

// ---- queues ----

struct QueueNode {
    QueueNode* next;
    MessageRecord* record;
};

// A first-in-first-out list of records; its lock is the innermost of all.
struct MessageQueue {
    QueueNode* head = nullptr;
    QueueNode* tail = nullptr;
    Lock lock;
};

MessageQueue g_receiveQueue;
MessageQueue g_sendQueue;
std::atomic<int> g_queueLifecycle{0}; // 0 none, 1 creating, 2 ready, 3 draining

void pushQueue(MessageQueue& queue, MessageRecord* record)
{
    auto* node = static_cast<QueueNode*>(allocate(sizeof(QueueNode)));
    if (!node) {
        releaseMessage(record);
        return;
    }
    node->next = nullptr;
    node->record = record;
    LockGuard guard(queue.lock);
    if (queue.tail)
        queue.tail->next = node;
    else
        queue.head = node;
    queue.tail = node;
}

MessageRecord* popQueue(MessageQueue& queue)
{
    QueueNode* node;
    {
        LockGuard guard(queue.lock);
        node = queue.head;
        if (!node)
            return nullptr;
        queue.head = node->next;
        if (!queue.head)
            queue.tail = nullptr;
    }
    MessageRecord* record = node->record;
    release(node);
    return record;
}

bool isQueueEmpty(MessageQueue& queue)
{
    LockGuard guard(queue.lock);
    return queue.head == nullptr;
}

void drainQueue(MessageQueue& queue)
{
    LockGuard guard(queue.lock);
    while (QueueNode* node = queue.head) {
        queue.head = node->next;
        releaseMessage(node->record);
        release(node);
    }
    queue.tail = nullptr;
}

// Two threads share each queue, yet one connection's messages must keep their
// order: a worker takes the next record and its context's order lock in one
// step under the pool's order lock, so a later record of the same context
// waits until the earlier one is written or dispatched.
struct OrderedTaking {
    Lock takeLock;
    Lock contextLocks[kContextCount];
};

MessageRecord* takeInOrder(MessageQueue& queue, OrderedTaking& order, Lock** contextLock)
{
    LockGuard guard(order.takeLock);
    MessageRecord* record = popQueue(queue);
    *contextLock = nullptr;
    if (record && record->context < kContextCount) {
        *contextLock = &order.contextLocks[record->context];
        (*contextLock)->lock();
    }
    return record;
}

// ---- pools ----

struct PoolThread {
    Thread thread;
    int number = 0;
    bool ready = false; // dispatchers only; guarded by the pool lock
};

struct Pool {
    PoolThread threads[kThreadsPerPool];
    std::atomic<int> stop{0};
    Lock lock;
    Condition condition;
};

Pool g_dispatchers; // L1, C1
Pool g_senders; // L3, C3
Pool g_pollerPool; // L4, C4
OrderedTaking g_dispatchOrder;
OrderedTaking g_sendOrder;

int startPool(Pool& pool, ThreadMain main, void* (*argumentOf)(int))
{
    for (int number = 0; number < kThreadsPerPool; ++number) {
        pool.threads[number].number = number;
        pool.threads[number].ready = false;
    }
    for (int number = 0; number < kThreadsPerPool; ++number) {
        if (createThread(&pool.threads[number].thread, main, argumentOf(number)) != 0)
            return 1;
    }
    return 0;
}

int stopPool(Pool& pool)
{
    int expected = 0;
    {
        LockGuard guard(pool.lock);
        if (!pool.stop.compare_exchange_strong(expected, 1))
            return 1;
        pool.condition.wakeAll();
    }
    for (PoolThread& thread : pool.threads)
        joinThread(&thread.thread);
    LockGuard guard(pool.lock);
    pool.stop.store(0);
    return 0;
}

void* dispatcherArgument(int number)
{
    return &g_dispatchers.threads[number];
}

void* senderArgument(int number)
{
    return &g_senders.threads[number];
}

void* dispatcherMain(void* argument)
{
    auto* self = static_cast<PoolThread*>(argument);
    Pool& pool = g_dispatchers;
    while (!pool.stop.load()) {
        {
            LockGuard guard(pool.lock);
            self->ready = true;
            while (isQueueEmpty(g_receiveQueue) && !pool.stop.load())
                pool.condition.sleep(pool.lock);
        }
        while (!pool.stop.load()) {
            Lock* contextLock = nullptr;
            MessageRecord* record = takeInOrder(g_receiveQueue, g_dispatchOrder, &contextLock);
            if (!record)
                break;
            dispatchMessage(record);
            if (contextLock)
                contextLock->unlock();
        }
    }
    return nullptr;
}

void* senderMain(void* argument)
{
    static_cast<void>(argument);
    Pool& pool = g_senders;
    while (!pool.stop.load()) {
        {
            LockGuard guard(pool.lock);
            while (isQueueEmpty(g_sendQueue) && !pool.stop.load())
                pool.condition.sleep(pool.lock);
        }
        while (!pool.stop.load()) {
            Lock* contextLock = nullptr;
            MessageRecord* record = takeInOrder(g_sendQueue, g_sendOrder, &contextLock);
            if (!record)
                break;
            // Failures and messages for contexts that are gone are dropped.
            writeContextMessage(record);
            if (contextLock)
                contextLock->unlock();
            releaseMessage(record);
        }
    }
    return nullptr;
}

// ---- pollers ----

struct Poller {
    pollfd entries[kSocketsPerPoller];
    std::uint32_t indices[kSocketsPerPoller];
    bool helloPending[kSocketsPerPoller];
    int count = 0;
};

Poller g_pollers[kThreadsPerPool];

void* pollerArgument(int number)
{
    return &g_pollers[number];
}

bool adoptOne(Poller& poller)
{
    if (poller.count >= kSocketsPerPoller)
        return false;
    std::uint32_t index = 0;
    if (takeAdoptedContext(&index) != 0)
        return false;
    pollfd& entry = poller.entries[poller.count];
    entry.fd = contextSocket(index);
    entry.events = kRequestedEvents;
    entry.revents = 0;
    poller.indices[poller.count] = index;
    poller.helloPending[poller.count] = true;
    ++poller.count;
    return true;
}

void sendPendingHellos(Poller& poller)
{
    for (int i = 0; i < poller.count; ++i) {
        if (poller.helloPending[i]) {
            poller.helloPending[i] = false;
            sendHello(poller.indices[i]);
        }
    }
}

// Asks for writability where output waits, and gives up on peers that left
// a message half sent or their output unread for too long.
void prepareEntries(Poller& poller)
{
    const std::int64_t now = monotonicMilliseconds();
    for (int i = 0; i < poller.count; ++i) {
        const std::uint32_t index = poller.indices[i];
        poller.entries[i].events =
            static_cast<short>(kRequestedEvents | (hasPendingOutput(index) ? POLLOUT : 0));
        if (isContextOverdue(index, now))
            requestClose(index);
    }
}

void readMessages(std::uint32_t index)
{
    for (int read = 0; read < kMessagesPerReadableEvent; ++read) {
        MessageRecord* record = nullptr;
        const int result = readContextMessage(index, &record);
        if (result == kNothingToRead)
            return;
        if (result != 0) {
            // Closed, broken or malformed: the stream has lost its message
            // boundaries and cannot be read any further.
            requestClose(index);
            return;
        }
        pushReceiveQueue(record);
        wakeOneDispatcher();
    }
}

void sweep(Poller& poller)
{
    for (int i = 0; i < poller.count;) {
        const std::uint32_t index = poller.indices[i];
        if ((contextState(index) & kCloseRequested) == 0) {
            ++i;
            continue;
        }
        const int last = poller.count - 1;
        poller.entries[i] = poller.entries[last];
        poller.indices[i] = poller.indices[last];
        poller.helloPending[i] = poller.helloPending[last];
        --poller.count;
        closeContext(index);
    }
}

int pollOnce(Poller& poller)
{
    for (int i = 0; i < poller.count; ++i)
        poller.entries[i].revents = 0;
    const int result = poll(poller.entries, static_cast<nfds_t>(poller.count), kPollLimitMs);
    if (result < 0)
        return 7;
    return result == 0 ? kPollTimedOut : 0;
}

void handleEvents(Poller& poller)
{
    for (int i = 0; i < poller.count; ++i) {
        const short events = poller.entries[i].revents;
        const std::uint32_t index = poller.indices[i];
        // A pending error breaks the connection; without one the report came
        // from the error queue, which is emptied, and the socket goes on.
        if ((events & POLLERR) && !(events & kHangUpEvents)
            && takeSocketError(poller.entries[i].fd) != 0) {
            requestClose(index);
            continue;
        }
        if ((events & POLLOUT) && !(events & POLLNVAL))
            flushContextOutput(index);
        if ((events & kReadableEvents) && !(events & POLLNVAL)) {
            const std::int64_t state = contextState(index);
            if (state == static_cast<std::int64_t>(kListening))
                acceptContext(index);
            else if (state == static_cast<std::int64_t>(kConnected))
                readMessages(index);
        }
        // A hang-up is acted on after the last readable data was taken.
        if (events & kHangUpEvents)
            requestClose(index);
    }
}

void* pollerMain(void* argument)
{
    Poller& poller = *static_cast<Poller*>(argument);
    Pool& pool = g_pollerPool;
    while (!pool.stop.load()) {
        {
            LockGuard guard(pool.lock);
            // Adopting before sleeping, under the lock the producers wake
            // with, means a context announced just now is never missed.
            while (poller.count == 0 && !pool.stop.load()) {
                if (adoptOne(poller))
                    break;
                pool.condition.sleep(pool.lock);
            }
        }
        if (pool.stop.load())
            break;
        int pollResult = 0;
        do {
            adoptOne(poller);
            sendPendingHellos(poller);
            prepareEntries(poller);
            sweep(poller);
            if (pool.stop.load() || poller.count == 0)
                break;
            pollResult = pollOnce(poller);
        } while (pollResult == kPollTimedOut && !pool.stop.load());
        if (pool.stop.load())
            break;
        handleEvents(poller);
        sweep(poller);
    }
    for (int i = 0; i < poller.count; ++i)
        requestClose(poller.indices[i]);
    sweep(poller);
    return nullptr;
}

} // namespace

int createQueues()
{
    int expected = 0;
    if (!g_queueLifecycle.compare_exchange_strong(expected, 1))
        return 1;
    g_queueLifecycle.store(2);
    return 0;
}

int drainQueues()
{
    int expected = 2;
    if (!g_queueLifecycle.compare_exchange_strong(expected, 3))
        return 1;
    drainQueue(g_receiveQueue);
    drainQueue(g_sendQueue);
    g_queueLifecycle.store(0);
    return 0;
}

void pushSendQueue(MessageRecord* record)
{
    pushQueue(g_sendQueue, record);
}

void pushReceiveQueue(MessageRecord* record)
{
    pushQueue(g_receiveQueue, record);
}

void wakeOneSender()
{
    LockGuard guard(g_senders.lock);
    g_senders.condition.wakeOne();
}

void wakeOneDispatcher()
{
    LockGuard guard(g_dispatchers.lock);
    g_dispatchers.condition.wakeOne();
}

void wakePollers()
{
    LockGuard guard(g_pollerPool.lock);
    g_pollerPool.condition.wakeAll();
}

int startDispatchers()
{
    if (startPool(g_dispatchers, &dispatcherMain, &dispatcherArgument) != 0) {
        stopPool(g_dispatchers);
        return 1;
    }
    // Init returns only once both dispatchers wait for work.
    for (;;) {
        {
            LockGuard guard(g_dispatchers.lock);
            if (g_dispatchers.threads[0].ready && g_dispatchers.threads[1].ready)
                return 0;
        }
        sleepMilliseconds(1);
    }
}

int stopDispatchers()
{
    return stopPool(g_dispatchers);
}

int startSenders()
{
    if (startPool(g_senders, &senderMain, &senderArgument) != 0) {
        stopPool(g_senders);
        return 1;
    }
    return 0;
}

int stopSenders()
{
    return stopPool(g_senders);
}

int startPollers()
{
    for (Poller& poller : g_pollers)
        poller.count = 0;
    if (startPool(g_pollerPool, &pollerMain, &pollerArgument) != 0) {
        stopPool(g_pollerPool);
        return 1;
    }
    return 0;
}

int stopPollers()
{
    return stopPool(g_pollerPool);
}

} // namespace SorbexLink
