// Weights files made at run time for the network tests: a folder of their own
// removed at the end, zero files as sparse files of the network's size, and
// values written at chosen offsets.
#pragma once

#include "unshader-cudnn-lib/network.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace UnshaderTest {

constexpr std::uint64_t weightsFileBytes = networkParameterCount * sizeof(float);

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "unshader-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
        }
        m_path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A file of `bytes` zero bytes that takes no disk space.
inline void writeSparseFile(const std::string& path, std::uint64_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
    ::close(fd);
}

inline void writeValuesAt(const std::string& path, std::uint64_t offset, const std::vector<float>& values)
{
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const auto bytes = static_cast<ssize_t>(values.size() * sizeof(float));
    EXPECT_EQ(::pwrite(fd, values.data(), static_cast<std::size_t>(bytes), static_cast<off_t>(offset * sizeof(float))),
              bytes);
    ::close(fd);
}

} // namespace UnshaderTest
