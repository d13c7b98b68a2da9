#include "linker/records/RecordCursor.h"

namespace SorbexLinker {

void translateShapes(RecordCursor&, RecordBuilder&, bool)
{
    cannotLink("svg records");
}

} // namespace SorbexLinker
