#include "cooker/describe/ExternalFile.h"

namespace Tev::Cooker::Detail {

namespace {

class ExternalFileStd : public ExternalFile {
public:
    ExternalFileStd(std::string&& path, std::string&& data) : ExternalFile(std::move(path)), m_data(std::move(data))
    {
    }
    const char* data() const override { return m_data.data(); }
    uint64_t size() const override { return m_data.size(); }

private:
    std::string m_data;
};

class ExternalFileQByteArray : public ExternalFile {
public:
    ExternalFileQByteArray(std::string&& path, QByteArray&& data)
        : ExternalFile(std::move(path)), m_data(std::move(data))
    {
    }
    const char* data() const override { return m_data.constData(); }
    uint64_t size() const override { return static_cast<uint64_t>(m_data.size()); }

private:
    QByteArray m_data;
};

} // namespace

ExternalFile::~ExternalFile() = default;

std::unique_ptr<ExternalFile> makeExternalFile(std::string&& path, std::string&& data)
{
    auto file = std::make_unique<ExternalFileStd>(std::move(path), std::move(data));
    // A moved-from string is only "valid but unspecified"; callers rely on empty.
    path.clear();
    data.clear();
    return file;
}

std::unique_ptr<ExternalFile> makeExternalFile(std::string&& path, QByteArray&& data)
{
    auto file = std::make_unique<ExternalFileQByteArray>(std::move(path), std::move(data));
    path.clear();
    data.clear();
    return file;
}

} // namespace Tev::Cooker::Detail
