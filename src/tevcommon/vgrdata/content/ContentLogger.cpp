#include "vgrdata/content/ContentLogger.h"

namespace Tev::VGRData::Content {

Tev::Logger& contentLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::VGRData::Content
