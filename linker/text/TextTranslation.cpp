#include "linker/records/RecordCursor.h"

namespace SorbexLinker {

void translateText(RecordCursor&, RecordBuilder&, bool)
{
    cannotLink("text records");
}

} // namespace SorbexLinker
