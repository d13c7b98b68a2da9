// The progress and abort callback a synthesis run uses when its caller gives
// none: it ignores progress and never asks to stop.
#pragma once

#include "vlmrpm/ClientInterfaces.h"

namespace Velmora::PM {

class DefaultClientProgressAbort : public ClientProgressAbortBase {
public:
    ~DefaultClientProgressAbort() override;
    int reportProgress(float fraction, int level) override;
    bool isAborted() override;
};

} // namespace Velmora::PM
