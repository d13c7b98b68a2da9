// The 7z container reader on one container held in memory: open, list, look
// up every name and extract every entry.
#include "FuzzSupport.h"

#include "archive/SevenZipReader.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = Tev::Fuzz::bytesOf(data, size);
    QBuffer device(&bytes);
    Tev::Archive::SevenZipReadOptions options;
    // Within the fuzzer's memory limit, past what any seed unpacks.
    options.maxUnpackedTotal = uint64_t(64) << 20;
    Tev::Archive::SevenZipReader reader(&device, options);
    if (!reader.open())
        return 0;
    unsigned count = 0;
    if (reader.entryCount(count)) {
        for (unsigned i = 0; i < count; ++i) {
            QString name;
            if (reader.entryName(i, name)) {
                unsigned found = 0;
                Tev::Fuzz::require(reader.findEntry(name, found), "a listed name is found");
            }
            bool directory = false;
            reader.entryIsDirectory(i, directory);
            QByteArray entry;
            reader.extractEntry(i, entry);
        }
    }
    reader.close();
    return 0;
}
