/*
 * Forwards each stream call to the C library on the one file it holds. A null file reads and
 * writes nothing, tells -1 and makes seek throw.
 */
#include "kir/pm/FileInputOutput.h"

#include "vlmrpm/PMException.h"

namespace Velmora::PM {

FileInputOutput::FileInputOutput(std::FILE* file) : m_file(file) {}

FileInputOutput::~FileInputOutput()
{
    if (m_file)
        std::fclose(m_file);
}

std::size_t FileInputOutput::read(void* buffer, std::size_t size, std::size_t count)
{
    // The result counts whole items, not bytes: 10 bytes left with size 4 gives 2.
    return m_file ? std::fread(buffer, size, count, m_file) : 0;
}

std::size_t FileInputOutput::write(const void* buffer, std::size_t size, std::size_t count)
{
    return m_file ? std::fwrite(buffer, size, count, m_file) : 0;
}

void FileInputOutput::rewind()
{
    if (m_file)
        std::rewind(m_file);
}

std::int32_t FileInputOutput::tell()
{
    return m_file ? std::int32_t(std::ftell(m_file)) : -1;
}

void FileInputOutput::seek(std::int32_t offset)
{
    if (!m_file || std::fseek(m_file, offset, SEEK_SET) != 0)
        throw Exception("FileInputOutput: seek failed");
}

} // namespace Velmora::PM
