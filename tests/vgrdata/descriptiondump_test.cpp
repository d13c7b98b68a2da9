#include "DescriptionDump.h"

#include "support/TestSupport.h"

#include "vgrdata/library/Filters.h"
#include "vgrdata/library/Functions.h"

#include <gtest/gtest.h>

#include <fstream>

using nlohmann::json;

namespace {

json readGolden()
{
    std::ifstream stream(Tev::Test::dataPath(QStringLiteral("vgrdata/descriptions.json")).toStdString());
    EXPECT_TRUE(stream.good());
    return json::parse(stream);
}

} // namespace

// The golden file holds every filter and function description written out by
// hand; any difference is printed as a JSON patch from the library's dump to it.
TEST(DescriptionDump, EveryDescriptionEqualsTheGoldenFile)
{
    // Numbers in the dump must not follow the process locale.
    const Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    const Tev::VGRData::Desc::Filters filters;
    const Tev::VGRData::Desc::Functions functions;
    const json dump = Tev::VGRData::Test::dumpDescriptions(filters, functions);
    const json golden = readGolden();
    EXPECT_TRUE(dump == golden) << json::diff(dump, golden).dump(1);
}
