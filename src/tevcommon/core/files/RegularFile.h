// Opening outside files for reading without ever blocking on a FIFO, a device
// or a socket named in their place.
#pragma once

#include <QFile>
#include <QString>

namespace Tev::CrucBase {

// Opens `path` on `file` for reading only if it is a regular file (a symbolic
// link to one is fine). The check and the open are one step, so nothing can
// be swapped in between, and a FIFO never blocks the caller. On failure
// returns false and `error` (when given) says why.
bool openRegularFile(QFile& file, const QString& path, QIODevice::OpenMode mode = QIODevice::ReadOnly,
                     QString* error = nullptr);

// Like openRegularFile for a file the program itself wrote into a folder of
// its own: a symbolic link at `path` is refused (never followed), and so is a
// file of another user or one with further hard links.
bool openOwnRegularFile(QFile& file, const QString& path, QString* error = nullptr);

// True when `path` itself (not what a link points to) is such a file.
bool isOwnRegularFile(const QString& path);

// Opens a file the program writes in place (appends to, or rewrites without a
// save file) in a folder of its own, creating it when missing. Refused as an
// output (see unsafeOutputReason: a symbolic link, a folder another user can
// change) and, once open, unless it is a regular file of this user with no
// further hard links; a link is never followed. `mode` holds WriteOnly and may
// hold ReadOnly and Truncate. On failure returns false and `error` (when
// given) says why.
bool openOwnFileForWriting(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* error = nullptr);

// Copies the regular file `source` (opened as openRegularFile opens it: a
// FIFO or a device is refused at once) to `destination` as a new file of this
// user: with the rights a new file gets under the umask, never the source's
// (another user's 0666 file would stay his to rewrite) nor those of a file it
// replaces. Written beside the destination and renamed over it, with the
// refusals of SafeSaveFile. On failure returns false, leaves the destination
// as it was, and `error` (when given) says why.
bool copyRegularFile(const QString& source, const QString& destination, QString* error = nullptr);

// A QFile whose open() takes only regular files, without blocking: for
// readers that are handed a device to open later. The check and the open
// are two steps here, so the device keeps its file name.
class RegularFileDevice : public QFile {
public:
    explicit RegularFileDevice(const QString& path, QObject* parent = nullptr) : QFile(path, parent) {}
    bool open(OpenMode mode) override;
    using QFile::open;
};

// True when `path` names a regular file (following symbolic links).
bool isRegularFile(const QString& path);

} // namespace Tev::CrucBase
