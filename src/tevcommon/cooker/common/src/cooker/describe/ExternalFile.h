// A file that travels in a cooked archive beside the assembly (a graph icon, a
// metadata file, a resource file): its archive path and bytes held in memory
// until the archive is written.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tev::Cooker::Detail {

class ExternalFile {
public:
    explicit ExternalFile(std::string path) : m_path(std::move(path)) {}
    virtual ~ExternalFile();
    ExternalFile(const ExternalFile&) = delete;
    ExternalFile& operator=(const ExternalFile&) = delete;

    // Relative to the folder that holds the assembly in the archive.
    const std::string& path() const { return m_path; }
    // Valid as long as this object lives.
    virtual const char* data() const = 0;
    virtual uint64_t size() const = 0;

private:
    std::string m_path;
};

using ExternalFiles = std::vector<std::unique_ptr<ExternalFile>>;

// Both take their arguments over; the caller's strings are left empty.
std::unique_ptr<ExternalFile> makeExternalFile(std::string&& path, std::string&& data);
std::unique_ptr<ExternalFile> makeExternalFile(std::string&& path, QByteArray&& data);

} // namespace Tev::Cooker::Detail
