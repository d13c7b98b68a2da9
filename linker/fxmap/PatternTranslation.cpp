#include "linker/records/RecordCursor.h"

namespace SorbexLinker {

void translatePattern(RecordCursor&, RecordBuilder&, bool)
{
    cannotLink("fxmaps records");
}

} // namespace SorbexLinker
