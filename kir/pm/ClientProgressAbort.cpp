#include "kir/pm/ClientProgressAbort.h"

namespace Velmora::PM {

DefaultClientProgressAbort::~DefaultClientProgressAbort() = default;

int DefaultClientProgressAbort::reportProgress(float, int)
{
    return 0;
}

bool DefaultClientProgressAbort::isAborted()
{
    return false;
}

} // namespace Velmora::PM
