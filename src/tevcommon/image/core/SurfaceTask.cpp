/*
 * Runs a task and turns whatever it throws into a log entry and a false result, so that the caller
 * can carry on with its own bookkeeping.
 */
#include "image/core/SurfaceTask.h"

#include "image/core/ImageLogger.h"

#include <exception>

namespace Tev::Image::Core {

SurfaceTask::~SurfaceTask() = default;

namespace Detail {

bool runTaskGuarded(SurfaceTask& task)
{
    try {
        task.run();
        return true;
    } catch (const std::exception& error) {
        imageLogger().error("SurfaceTask") << "Tev::Image::Core::SurfaceTask::run(): task failed: " << error.what();
    } catch (...) {
        // What is thrown here is no std::exception and has no text to log.
        imageLogger().error("SurfaceTask") << "Tev::Image::Core::SurfaceTask::run(): task failed";
    }
    return false;
}

} // namespace Detail

} // namespace Tev::Image::Core
