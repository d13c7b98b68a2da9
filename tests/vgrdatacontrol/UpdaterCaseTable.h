// One row of the table tests of the format updaters: a small document, what
// the updater makes of it, and what it reports and logs.
#pragma once

#include "FormatUpdaterHarness.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

namespace Tev::Test {

struct UpdaterCase {
    const char* name;
    unsigned int updater;
    QByteArray input;
    // Empty: the device must hold the input byte for byte.
    QByteArray expected;
    QStringList report;
    QStringList log;
};

inline std::ostream& operator<<(std::ostream& stream, const UpdaterCase& row)
{
    return stream << row.name;
}

inline std::string caseName(const ::testing::TestParamInfo<UpdaterCase>& info)
{
    return info.param.name;
}

// The package around some content, as every case needs it.
inline QByteArray inContent(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"p\"/><content>" + body +
           "</content></package>";
}

inline void checkCase(const UpdaterCase& row)
{
    const FormatUpdaterRun run = runFormatUpdater(row.updater, row.input);
    EXPECT_TRUE(run.result);
    if (row.expected.isEmpty())
        EXPECT_EQ(run.bytes, row.input);
    else
        EXPECT_EQ(canonicalXml(run.bytes), canonicalXml(row.expected));
    EXPECT_EQ(run.report, row.report);
    EXPECT_EQ(run.log, row.log);
}

} // namespace Tev::Test
