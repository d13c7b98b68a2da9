// Read access to the entries of a 7z container in a file or behind an open Qt
// device: open, list names, find an entry by exact name, extract its bytes.
// One reader is used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

namespace Tev::Archive {

class SevenZipReader {
public:
    explicit SevenZipReader(const QString& path);
    // The device is not owned; it is opened read-only when needed and closed
    // by close(), a failed open() and destruction while open.
    explicit SevenZipReader(QIODevice* device);
    ~SevenZipReader();
    SevenZipReader(const SevenZipReader&) = delete;
    SevenZipReader& operator=(const SevenZipReader&) = delete;

    // Fails on anything that is not a well-formed container of the methods we
    // decode (stored, LZMA, LZMA2), and on entry names that are not safe to
    // turn into paths (absolute, "..", empty segments).
    bool open();
    bool close();
    bool isOpen() const;

    bool entryCount(unsigned& count) const;
    bool entryName(unsigned index, QString& name) const;
    bool findEntry(const QString& name, unsigned& index) const;
    // Appends the entry's bytes to `data`; on failure `data` is unchanged.
    bool extractEntry(unsigned index, QByteArray& data);

    static bool isSafeEntryName(const QString& name);

private:
    class Impl_;
    std::unique_ptr<Impl_> m_impl;
};

} // namespace Tev::Archive
