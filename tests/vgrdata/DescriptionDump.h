// Writes every description of the graph description library as one JSON
// document: the golden-file test compares it with the golden file, and the
// vgrdump tool prints it.
#pragma once

#include <nlohmann/json.hpp>

namespace Tev::VGRData::Desc {
class Filters;
class Functions;
} // namespace Tev::VGRData::Desc

namespace Tev::VGRData::Test {

nlohmann::json dumpDescriptions(const Desc::Filters& filters, const Desc::Functions& functions);

} // namespace Tev::VGRData::Test
