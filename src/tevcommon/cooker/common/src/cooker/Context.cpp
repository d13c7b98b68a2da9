/*
 * Fetches the common and input parameter sets when a context is constructed.
 */
#include "cooker/Context.h"

namespace Tev::Cooker {

Context::Context()
    : m_commonParameters(Tev::VGRData::Desc::commonParametersSet()),
      m_inputParameters(Tev::VGRData::Desc::inputParametersSet())
{
}

} // namespace Tev::Cooker
