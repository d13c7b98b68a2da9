#include "support/TestSupport.h"
#include "vgrservice/Service.h"
#include "vgrservice/VgrServiceLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using Message = std::tuple<int, std::string, std::string>;

class LogCapture {
public:
    LogCapture()
    {
        Tev::Vgr::logger().setFunction([this](int severity, const std::string& tag, const std::string& text) {
            messages.emplace_back(severity, tag, text);
        });
    }
    ~LogCapture() { Tev::Vgr::logger().setFunction({}); }
    std::vector<Message> messages;
};

TEST(VgrService, CookerMessagesBecomeWarningsAndErrors)
{
    LogCapture capture;
    for (int level : {0, 1, 2, -1})
        Tev::Vgr::cookerLogCallback(nullptr, level, "text");
    const std::vector<Message> expected = {{1, "VGRAR cooker", "text"},
                                           {2, "VGRAR cooker", "text"},
                                           {2, "VGRAR cooker", "***CRITICAL*** text"},
                                           {2, "VGRAR cooker", "***CRITICAL*** text"}};
    EXPECT_EQ(capture.messages, expected);
}

TEST(VgrService, VersionText)
{
    EXPECT_EQ(Tev::VGRDataControl::PackageVersion({1, 2, 3, 4}).toString(), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(Tev::VGRDataControl::PackageVersion({10, 0, 0, 7}).toString(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(Tev::VGRDataControl::PackageVersion().toString(), QStringLiteral("0.0.0.0"));
}

TEST(VgrService, CookToFileWritesTheArchiveOrNothing)
{
    Tev::Vgr::Service& service = Tev::Vgr::Service::instance();
    EXPECT_EQ(&service, &Tev::Vgr::Service::instance());
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString output = dir.filePath(QStringLiteral("out.vgrar"));

    LogCapture capture;
    EXPECT_FALSE(service.cookToFile(dir.filePath(QStringLiteral("missing.vgr")), QStringLiteral("Wall"), output));
    EXPECT_FALSE(QFileInfo::exists(output));
    ASSERT_FALSE(capture.messages.empty());
    EXPECT_EQ(capture.messages.back(),
              Message(2, "VGR service", "Failed to add the package to the cooker with error: 6"));

    const QString package = Tev::Test::dataPath(QStringLiteral("cookkit/tinted_levels.vgr"));
    EXPECT_TRUE(service.cookToFile(package, QStringLiteral("Wall"), output));
    EXPECT_GT(QFileInfo(output).size(), 0);

    // An output that cannot be written (here a folder holds its name) is
    // false and logged with its path; the folder stays as it was.
    const QString blocked = dir.filePath(QStringLiteral("blocked.vgrar"));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("blocked.vgrar")));
    capture.messages.clear();
    EXPECT_FALSE(service.cookToFile(package, QStringLiteral("Other"), blocked));
    ASSERT_FALSE(capture.messages.empty());
    EXPECT_NE(std::get<2>(capture.messages.back()).find(blocked.toStdString()), std::string::npos);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

} // namespace
