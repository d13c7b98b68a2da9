// Reads an exported graph project back through the package reader and
// gathers what the export tests compare: per graph output its identifier,
// label, channels, usage and group, and per node kind the rows it lies on.
#pragma once

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace MaterialUtilsTest {

struct ReadBackOutput {
    std::string identifier;
    std::string label;
    unsigned channels = 0;
    std::string usage;
    std::string components;
    std::string colorSpace;
    std::string group;
};

struct ReadBackPackage {
    bool loaded = false;
    std::string graphIdentifier;
    std::vector<ReadBackOutput> outputs;
    // Node kind ("bitmap", "transformation", "output") to the y of each node.
    std::map<std::string, std::vector<float>> rows;
    // Bitmap nodes that carry a "format" parameter (16 bits per channel).
    int highPrecisionBitmaps = 0;
    int resources = 0;
};

ReadBackPackage readBackPackage(const QString& path);

} // namespace MaterialUtilsTest
