#include "vlmrpm/ClientInterfaces.h"

namespace Velmora::PM {

InputOutputStreamBase::~InputOutputStreamBase() = default;

ClientProgressAbortBase::~ClientProgressAbortBase() = default;

PatchMatchClientInputImageParamsBase::PatchMatchClientInputImageParamsBase() = default;

PatchMatchClientInputImageParamsBase::~PatchMatchClientInputImageParamsBase() = default;

int PatchMatchClientInputImageParamsBase::runEnded()
{
    return 0;
}

} // namespace Velmora::PM
