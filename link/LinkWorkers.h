// The library's six worker threads and the two queues between them: pollers
// watch the sockets and feed the receive queue, dispatchers hand received
// messages to the handlers, senders write what the send queue holds. Every
// function here may be called from any thread.
#pragma once

namespace SorbexLink {

struct MessageRecord;

// 0, or 1 when the queues already exist or memory runs out.
int createQueues();
// Releases every record still queued; 1 when the queues were not ready.
int drainQueues();

// Takes ownership of the record (releasing it when it cannot be queued).
void pushSendQueue(MessageRecord* record);
void pushReceiveQueue(MessageRecord* record);

void wakeOneSender();
void wakeOneDispatcher();
void wakePollers();

// Each start returns 0, or 1 when a thread could not be created (the pool is
// then stopped again); each stop returns 0, or 1 when the pool was stopping.
int startDispatchers();
int stopDispatchers();
int startSenders();
int stopSenders();
int startPollers();
int stopPollers();

} // namespace SorbexLink
