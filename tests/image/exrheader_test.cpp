// The walk of an EXR header before decoding against OpenEXR's own reading
// of the same bytes: the two must take the same channels.
#include "image/codecs/header/ExrHeader.h"

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfStdIO.h>

#include <QBuffer>

#include <cstring>
#include <string>
#include <vector>

using Tev::Image::Plugins::ExrChannel;
using Tev::Image::Plugins::readExrHeader;

namespace {

struct Entry {
    const char* name;
    int32_t type; // 0 unsigned int, 1 half, 2 float
    int32_t sampling = 1;
};

QByteArray le32(int32_t value)
{
    QByteArray bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

QByteArray attribute(const char* name, const char* type, const QByteArray& value)
{
    return QByteArray(name) + '\0' + QByteArray(type) + '\0' + le32(int32_t(value.size())) + value;
}

QByteArray channelList(const std::vector<Entry>& entries)
{
    QByteArray value;
    for (const Entry& entry : entries)
        value += QByteArray(entry.name) + '\0' + le32(entry.type) + le32(0) + le32(entry.sampling)
            + le32(entry.sampling);
    return attribute("channels", "chlist", value + '\0');
}

// A scan-line file of 4 x 2 pixels, uncompressed, whose header holds the
// given channel lists in that order, then its offset table (no pixels).
QByteArray exrFile(const std::vector<std::vector<Entry>>& lists)
{
    QByteArray bytes = le32(20000630) + le32(2);
    for (const std::vector<Entry>& list : lists)
        bytes += channelList(list);
    const QByteArray box = le32(0) + le32(0) + le32(3) + le32(1);
    bytes += attribute("compression", "compression", QByteArray(1, '\0'));
    bytes += attribute("dataWindow", "box2i", box);
    bytes += attribute("displayWindow", "box2i", box);
    bytes += attribute("lineOrder", "lineOrder", QByteArray(1, '\0'));
    float one = 1.0f;
    QByteArray aspect(4, '\0');
    std::memcpy(aspect.data(), &one, 4);
    bytes += attribute("pixelAspectRatio", "float", aspect);
    bytes += attribute("screenWindowCenter", "v2f", QByteArray(8, '\0'));
    bytes += attribute("screenWindowWidth", "float", aspect);
    bytes += '\0';
    return bytes + QByteArray(16, '\0');
}

std::string described(const std::vector<ExrChannel>& channels)
{
    std::string text;
    for (const ExrChannel& channel : channels)
        text += channel.name.toStdString() + ":" + std::to_string(channel.pixelType) + "/"
            + std::to_string(channel.xSampling) + "x" + std::to_string(channel.ySampling) + " ";
    return text;
}

// OpenEXR's reading of the header's channels, in the same words.
std::string openExrChannels(const QByteArray& file)
{
    Imf::StdISStream stream;
    stream.str(file.toStdString());
    stream.seekg(8);
    int version = 2;
    Imf::Header header;
    header.readFrom(stream, version);
    std::vector<ExrChannel> channels;
    for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
        ExrChannel channel;
        channel.name = QByteArray(it.name());
        channel.pixelType = int32_t(it.channel().type);
        channel.xSampling = it.channel().xSampling;
        channel.ySampling = it.channel().ySampling;
        channels.push_back(channel);
    }
    return described(channels);
}

} // namespace

// A header with two channel lists, or one list naming a channel twice, is
// read as OpenEXR reads it: the lists merged, a later entry of a name
// replacing the earlier one, in the order of the names. The walk kept the
// last list alone and counted a channel named twice twice, so the sizes it
// judged were of other channels than the decoder's.
TEST(ExrHeaderReading, TakesTheChannelsOpenExrTakes)
{
    const std::vector<std::vector<Entry>> one = {{{"R", 1}, {"G", 1}, {"B", 1}}};
    const std::vector<std::vector<std::vector<Entry>>> cases = {
        one,
        {{{"B", 1}, {"G", 1}, {"R", 1}}, {{"A", 1}, {"B", 2}}},
        {{{"B", 1}, {"G", 1}, {"R", 1}, {"R", 2}}},
        {{{"Y", 1}}, {{"Y", 2, 2}}, {{"Z", 0}}},
        {{{"R", 1}}, {}},
    };
    for (const auto& lists : cases) {
        const QByteArray file = exrFile(lists);
        const std::string wanted = openExrChannels(file);
        SCOPED_TRACE(wanted);
        QBuffer device;
        device.setData(file);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        const auto header = readExrHeader(device);
        ASSERT_TRUE(header.fits);
        EXPECT_EQ(described(header.channels), wanted);
    }
}
