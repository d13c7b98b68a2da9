// One content connection as the controllers see it: the node it feeds and
// that node's input, and the node and output it comes from.
#pragma once

#include <cstdint>
#include <string>

namespace Tev::VGRDataControl {

struct ConnectionDataInfo {
    // The node that holds the connection in its list: the one it feeds.
    std::uint32_t nodeUid = 0;
    std::string identifier;
    std::uint32_t connRef = 0;
    // 0 when the connection names no output.
    std::uint32_t connRefOutput = 0;

    bool operator==(const ConnectionDataInfo& other) const
    {
        return nodeUid == other.nodeUid && identifier == other.identifier && connRef == other.connRef &&
               connRefOutput == other.connRefOutput;
    }
};

} // namespace Tev::VGRDataControl
