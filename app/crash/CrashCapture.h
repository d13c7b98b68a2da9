// Crash capture of the running process: handlers of the fatal signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) that write, with async-signal-safe
// calls only, one completed report "<uuid>.dmp" into the crash database folder
// and then let the signal end the process as it would have without them.
// Installed once from the main thread; the handlers run on whichever thread
// faults.
#pragma once

#include <QMap>
#include <QString>

namespace Tev::CrashCapture {

// The report's text is prepared here, so that the handler only copies bytes:
// the build id and the annotations (key=value lines in key order). A later
// call replaces the folder and the text. False when the folder path is too
// long or a handler could not be installed.
bool installHandler(const QString& databasePath, const QString& buildId, const QMap<QString, QString>& annotations);

// Whether the handlers are installed in this process.
bool isHandlerInstalled();

} // namespace Tev::CrashCapture
