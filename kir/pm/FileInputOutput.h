// The nearest-neighbour field stream over a C file, which it owns and
// closes. The filters open the file themselves and hand it over.
#pragma once

#include "vlmrpm/ClientInterfaces.h"

#include <cstdio>

namespace Velmora::PM {

class FileInputOutput : public InputOutputStreamBase {
public:
    explicit FileInputOutput(std::FILE* file);
    FileInputOutput(const FileInputOutput&) = delete;
    FileInputOutput& operator=(const FileInputOutput&) = delete;
    ~FileInputOutput() override;

    std::size_t read(void* buffer, std::size_t size, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t size, std::size_t count) override;
    void rewind() override;
    std::int32_t tell() override;
    // From the start of the file; Exception "FileInputOutput: seek failed".
    void seek(std::int32_t offset) override;

private:
    std::FILE* m_file;
};

} // namespace Velmora::PM
