/*
 * Checks that makeExternalFile moves its path and bytes, held in a std::string or a QByteArray,
 * into the object it returns and leaves the sources empty.
 */
#include "cooker/describe/ExternalFile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Tev::Cooker::Detail {
namespace {

TEST(ExternalFile, TakesOverPathAndBytes)
{
    std::string path = "icon42.png";
    // The explicit length matters: the bytes hold a zero, so a length found by strlen would be 4,
    // not 6.
    std::string data("\x89PNG\0\1", 6);
    auto file = makeExternalFile(std::move(path), std::move(data));
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(file->path(), "icon42.png");
    ASSERT_EQ(file->size(), 6u);
    EXPECT_EQ(std::memcmp(file->data(), "\x89PNG\0\1", 6), 0);

    std::string emptyPath = "metadata.xml";
    std::string noBytes;
    EXPECT_EQ(makeExternalFile(std::move(emptyPath), std::move(noBytes))->size(), 0u);
}

TEST(ExternalFile, HoldsAQtByteArray)
{
    std::string path = "resources/brick.jpg";
    QByteArray bytes("abc\0def", 7);
    ExternalFiles files;
    files.push_back(makeExternalFile(std::move(path), std::move(bytes)));
    EXPECT_TRUE(path.empty());
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(files[0]->size(), 7u);
    EXPECT_EQ(std::memcmp(files[0]->data(), "abc\0def", 7), 0);
}

} // namespace
} // namespace Tev::Cooker::Detail
