// Where libtiff's messages about the files FreeImage reads go. FreeImage
// opens its TIFF handles without handlers of their own, so libtiff sends
// their messages to its process-wide handlers, which print to standard
// error by default; the handlers installed here send them to the log.
#pragma once

namespace Tev::Image::Plugins {

// Installs the handlers; once per process, later calls do nothing.
void routeLibtiffMessagesToLog();

} // namespace Tev::Image::Plugins
