// Read access to the entries of a 7z container in a file or behind an open Qt
// device: open, list names, find an entry by exact name, extract its bytes.
//
// Entries that share a solid folder are decoded by one decoder that moves
// through the folder front to back: extracting them in container order decodes
// the folder once, and extracting one entry never decodes past its end
// (unless the read options ask for decoding ahead).
//
// Threads: open() and close() must not overlap any other call. Between them,
// every other call may be made from several threads at once; extractEntry()
// calls are serialised on the reader's one decoder (use one reader per thread
// to decode in parallel), and lastError() then tells of some recent call.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class QIODevice;

namespace Tev::Archive {

struct SevenZipReadOptions {
    // Options that decode only what is asked for: for readers that pick
    // single entries and keep the container open.
    static SevenZipReadOptions onDemand()
    {
        SevenZipReadOptions options;
        options.readAheadThreads = 0;
        return options;
    }

    // The most that one container may unpack, all of its data and its
    // compressed header together, as the container declares it. A container
    // past it is refused when it is opened, before anything is decoded: a few
    // hundred kilobytes of LZMA can declare gigabytes.
    uint64_t maxUnpackedTotal = uint64_t(1) << 30;
    // Worker threads that decode a compressed folder ahead of the entries
    // asked for, so that decoding overlaps what the caller does with them;
    // an LZMA2 folder that restarts its dictionary is decoded in blocks side
    // by side, and while more blocks are left than workers, extractEntry()
    // decodes the block it reads itself (one worker then keeps two threads
    // decoding). Best for callers that extract entries in container order.
    // With 0, decoding happens in extractEntry() and never past the entry
    // asked for. Two workers are the default: the fastest count whose peak
    // memory on a large solid folder stays below a standalone extractor's.
    unsigned readAheadThreads = 2;
};

// Why the last open() or extractEntry() failed.
enum class SevenZipError {
    None,
    Unreadable,         // the device cannot be opened, read or seeked
    Malformed,          // not a container, or a damaged or truncated one
    UnsupportedMethod,  // a coder or a chain of coders we do not decode
    Encrypted,          // entries or header behind the 7z AES coder
    UnsafeName,         // an entry name that would leave the extraction folder
    UnpackedTotalLimit, // the declared unpacked total is past the read options' cap
    NoSuchEntry,        // an index past the entry count
    Directory,          // the entry is a directory, which has no bytes
    Corrupt,            // an entry that does not decode or fails its CRC
};

class SevenZipReader {
public:
    explicit SevenZipReader(const QString& path, const SevenZipReadOptions& options = SevenZipReadOptions());
    // The device is not owned; it is opened read-only when needed and closed
    // by close(), a failed open() and destruction while open.
    explicit SevenZipReader(QIODevice* device, const SevenZipReadOptions& options = SevenZipReadOptions());
    ~SevenZipReader();
    SevenZipReader(const SevenZipReader&) = delete;
    SevenZipReader& operator=(const SevenZipReader&) = delete;

    // Fails on anything that is not a well-formed container of the methods we
    // decode (stored, LZMA, LZMA2), and on entry names that are not safe to
    // turn into paths (absolute, "..", empty segments), and on containers past
    // the unpacked-total cap. Every refusal is logged with its reason.
    bool open();
    bool close();
    bool isOpen() const;

    bool entryCount(unsigned& count) const;
    bool entryName(unsigned index, QString& name) const;
    bool findEntry(const QString& name, unsigned& index) const;
    // Directories come from the entries' attributes (or, when a container has
    // none, from an entry without data that is not marked as an empty file).
    bool entryIsDirectory(unsigned index, bool& directory) const;
    // The entry's unpacked size as the container declares it (extraction
    // checks it): lets a caller refuse an entry before decoding any of it.
    bool entrySize(unsigned index, uint64_t& size) const;
    // Appends the entry's bytes to `data`; on failure `data` is unchanged.
    // A directory fails with SevenZipError::Directory.
    bool extractEntry(unsigned index, QByteArray& data);
    SevenZipError lastError() const;

    static bool isSafeEntryName(const QString& name);

private:
    class Impl_;
    std::unique_ptr<Impl_> m_impl;
};

} // namespace Tev::Archive
