// Which modification context is delivering its messages on this thread: a
// listener that changes data in reaction to a message records the change in
// that context, so that it belongs to the step that set it off and is undone
// and redone with it.
#pragma once

namespace Tev::Data {

class ModificationContext;

// The innermost context whose messages this thread is delivering, or null
// outside any delivery.
ModificationContext* deliveringContext();

} // namespace Tev::Data
