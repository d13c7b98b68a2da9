// Compression of memory buffers: property bytes, buffer lists read as one
// stream, and a round trip through the container's decoder.
#include "archive/Lzma.h"
#include "vgrdatacontrol/reading/LzmaBuffers.h"

#include <QByteArray>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// Read cursor over a string it does not own; the string must outlive the decoding.
struct Source {
    const std::string* data;
    size_t position = 0;
};

// Hands out at most capacity bytes and moves the cursor on. At the end of the string it returns 0,
// which tells the decoder that no input is left.
int64_t pull(void* context, uint8_t* buffer, size_t capacity)
{
    auto* source = static_cast<Source*>(context);
    const size_t n = std::min(capacity, source->data->size() - source->position);
    std::memcpy(buffer, source->data->data() + source->position, n);
    source->position += n;
    return static_cast<int64_t>(n);
}

// The decoder needs the plain size and the five property bytes beside the stream, so callers pass
// the values that belong to the same compression.
QByteArray decode(const uint8_t properties[5], const std::string& stream, uint64_t size)
{
    Source source{&stream};
    QByteArray out;
    EXPECT_TRUE(Tev::Archive::lzmaDecode(Tev::Archive::LzmaMethod::Lzma1, properties, 5, size, pull, &source, out));
    return out;
}

} // namespace

TEST(LzmaBuffers, PropertiesOfTheContainerSettings)
{
    std::string out = "kept";
    Tev::Lzma::StringSink sink(out);
    uint8_t properties[5] = {};
    // Empty input is a valid request: the properties are still written, and the appended stream
    // decodes to nothing.
    ASSERT_TRUE(Tev::Lzma::compress(sink, properties, "", 0, Tev::Lzma::EncoderSettings{}));
    const uint8_t expected[5] = {93, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(std::memcmp(properties, expected, 5), 0);
    EXPECT_EQ(out.substr(0, 4), "kept"); // appended, never replaced
    EXPECT_EQ(decode(properties, out.substr(4), 0), QByteArray());
}

TEST(LzmaBuffers, BufferListIsOneStream)
{
    // The fill repeats after 251 bytes, so the 70000 bytes hold long matches for the encoder as
    // well as many different values.
    std::string first(70000, 'a');
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>((i * 7919) % 251);
    const std::string third = "the third buffer";
    const std::string joined = first + third;

    // The empty buffer in the middle has a null pointer; it must add nothing and must not end the
    // list early.
    const Tev::Lzma::BufferRef buffers[] = {{first.data(), first.size()}, {nullptr, 0}, {third.data(), third.size()}};
    std::string listed;
    Tev::Lzma::StringSink listSink(listed);
    uint8_t listProperties[5] = {};
    ASSERT_TRUE(Tev::Lzma::compressBuffers(listSink, listProperties, buffers, 3, Tev::Lzma::EncoderSettings{}));

    std::string single;
    Tev::Lzma::StringSink singleSink(single);
    uint8_t singleProperties[5] = {};
    ASSERT_TRUE(Tev::Lzma::compress(singleSink, singleProperties, joined.data(), joined.size(),
                                    Tev::Lzma::EncoderSettings{}));

    // Equal compressed bytes ask for more than an equal round trip: the borders between the
    // buffers must leave no trace in the stream.
    EXPECT_EQ(listed, single);
    EXPECT_EQ(std::memcmp(listProperties, singleProperties, 5), 0);
    EXPECT_EQ(decode(listProperties, listed, joined.size()), QByteArray::fromStdString(joined));
}

TEST(LzmaBuffers, BadSettingsFail)
{
    std::string out;
    Tev::Lzma::StringSink sink(out);
    uint8_t properties[5] = {};
    Tev::Lzma::EncoderSettings settings;
    // LZMA allows 0 to 8 literal context bits, so 9 is just out of range. The input is valid,
    // which leaves the settings as the reason for the failure.
    settings.literalContextBits = 9;
    EXPECT_FALSE(Tev::Lzma::compress(sink, properties, "abc", 3, settings));
}
