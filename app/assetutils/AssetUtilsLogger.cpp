/*
 * Owns the single logger, built on the first call and shared afterwards.
 */
#include "assetutils/AssetUtilsLogger.h"

namespace Tev::CrucGUI {

Tev::Logger& assetUtilsLogger()
{
    static Tev::Logger logger;
    return logger;
}

} // namespace Tev::CrucGUI
