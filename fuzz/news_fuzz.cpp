// The news and release-notes feed reader on one feed document (XML).
#include "FuzzSupport.h"

#include "news/NewsDatabaseReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Tevqt::News::NewsDatabaseReader reader;
    reader.readData(Tev::Fuzz::bytesOf(data, size), nullptr, QStringLiteral("fuzz"));
    return 0;
}
