// Lists the numbered assembly folders of a cooked archive (a 7z container) and
// yields each folder's valid assemblies with their descriptions. One reader is
// used by one thread at a time.
#pragma once

#include "archive/SevenZipReader.h"
#include "vgrdatacontrol/reading/VGRASMDocument.h"

#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class QIODevice;

namespace Tev::VGRDataControl {

class VGRARArchiveReader : public Tev::Archive::SevenZipReader {
public:
    class AssemblyFolder {
    public:
        AssemblyFolder(VGRARArchiveReader* archive, const QString& uid) : m_archive(archive), m_uid(uid) {}
        const QString& uid() const { return m_uid; }
        // Appends the folder's valid assemblies, keyed by entry name. Stops with
        // false at an entry name that cannot be read or at an assembly without
        // its description; what was appended before stays.
        bool documents(QList<QPair<QString, std::shared_ptr<VGRASMDocument>>>& out) const;

    private:
        VGRARArchiveReader* m_archive;
        QString m_uid;
    };

    // `device` is not owned and stays open for the reader's lifetime.
    explicit VGRARArchiveReader(QIODevice* device);

    const QFileInfo& fileInfo() const { return m_fileInfo; }
    bool open();
    void close();
    int assemblyFolderCount() const { return m_folders.size(); }
    const AssemblyFolder& assemblyFolder(int index) const { return m_folders.at(index); }

private:
    bool listAssemblyFolders();

    QFileInfo m_fileInfo;
    QList<AssemblyFolder> m_folders;
};

} // namespace Tev::VGRDataControl
