// A file written beside its target and renamed over it on commit, like
// QSaveFile, that never writes through a symbolic link at the target and
// refuses a target folder that another user could change under the writer.
#pragma once

#include <QFile>
#include <QString>

namespace Tev::CrucBase {

// Why `path` must not be written as an output, or an empty text when it may:
// a symbolic link at the path, something other than a regular file there, or
// a folder on the way to it (its own or one above) that a user other than
// this process's (and root) can write to without the sticky bit keeping their
// hands off our files: in such a folder they could swap the folder below for
// a link of their own.
QString unsafeOutputReason(const QString& path);
// The same, with a symbolic link at the path allowed (it is to be replaced).
QString unsafeReplacementReason(const QString& path);
// Why files must not be made in `folder`, or an empty text when they may: the
// folder test of unsafeOutputReason.
QString unsafeFolderReason(const QString& folder);

class SafeSaveFile : public QFile {
public:
    explicit SafeSaveFile(const QString& path);
    ~SafeSaveFile() override;

    SafeSaveFile(const SafeSaveFile&) = delete;
    SafeSaveFile& operator=(const SafeSaveFile&) = delete;

    // Write modes, with reading back what was written if asked; fails with
    // errorString() set when the target is unsafe (see unsafeOutputReason)
    // or the temporary file cannot be made.
    bool open(OpenMode mode) override;
    using QFile::open;

    // Flushes, syncs and renames the temporary file over the target. A
    // symbolic link planted at the target meanwhile is replaced, not followed.
    bool commit();
    // Makes the next commit fail and throw the temporary file away.
    void cancelWriting();

    const QString& targetPath() const { return m_target; }

    // For the program's own documents: a symbolic link at the target is not
    // a reason to refuse but is replaced by the saved file, and what it
    // points to is left as it was. Off by default (outputs the user names).
    void setReplaceSymbolicLink(bool replace) { m_replaceSymbolicLink = replace; }
    // True once open() found a symbolic link at the target that commit()
    // replaces.
    bool replacesSymbolicLink() const { return m_replacingLink; }
    // For copies of outside files: the saved file gets the rights of a new
    // file under the umask, never those of the file it replaces. On by
    // default (a save in place keeps the rights the user gave the file).
    void setKeepRights(bool keep) { m_keepRights = keep; }

private:
    void discardTemporary();

    QString m_target;
    QString m_temporary;
    bool m_cancelled = false;
    bool m_replaceSymbolicLink = false;
    bool m_replacingLink = false;
    bool m_keepRights = true;
};

} // namespace Tev::CrucBase
