// What the layer panel tells of a filter that cannot run: "Unshader" without
// its weights file names where the file goes; with the file in either place,
// or for any other filter, nothing is said.
#include "stack/models/FilterRequirements.h"

#include "core/files/FileUtils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Tev::MetaCompositing::filterUnavailableReason;
using Tev::MetaCompositing::unshaderWeightsPaths;

// A data home of the test's own, restored afterwards.
class DataHome {
public:
    DataHome()
        : m_previous(qgetenv("XDG_DATA_HOME"))
        , m_hadPrevious(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_folder.path()));
    }
    ~DataHome()
    {
        if (m_hadPrevious)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QByteArray m_previous;
    bool m_hadPrevious;
};

void writeFile(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("weights");
}

TEST(FilterRequirements, TheWeightsAreLookedForInTheProgramsAssetsThenInTheUsersData)
{
    const DataHome home;
    const QStringList paths = unshaderWeightsPaths();
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths[0], QDir(Tev::CrucBase::applicationDirPath())
                            .filePath(QStringLiteral("Resources/assets/MachineLearning/Unshader/data/parameters/data")));
    EXPECT_EQ(paths[1], home.path() + QStringLiteral("/unshader/parameters/data"));

    // A relative data home is no data home: the one under the home folder is.
    qputenv("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(unshaderWeightsPaths()[1], QFile::decodeName(qgetenv("HOME")) + "/.local/share/unshader/parameters/data");
}

// The program started with "--assets" publishes that folder, and the plug-in
// reads the weights there: the reason names it, and weights there are found.
TEST(FilterRequirements, TheWeightsOfTheAssetsFolderTheProgramRunsWithCount)
{
    const DataHome home;
    QTemporaryDir assets;
    Tev::CrucBase::publishApplicationAssetsPath(assets.path());
    const QString inAssets = assets.path() + QStringLiteral("/MachineLearning/Unshader/data/parameters/data");
    EXPECT_EQ(unshaderWeightsPaths()[0], inAssets);
    const QString reason = filterUnavailableReason("filterDesc://unshader");
    EXPECT_TRUE(reason.contains(inAssets)) << reason.toStdString();
    EXPECT_FALSE(reason.contains(Tev::CrucBase::applicationDirPath() + QStringLiteral("/Resources")))
        << reason.toStdString();
    writeFile(inAssets);
    EXPECT_EQ(filterUnavailableReason("filterDesc://unshader"), QString());
    Tev::CrucBase::publishApplicationAssetsPath(QString());
}

TEST(FilterRequirements, AFillFilterWaitsForItsMaskUntilTheAreaToFillIsPainted)
{
    for (const char* id : {"filterDesc://material lumarest", "filterDesc://image lumarest"}) {
        EXPECT_EQ(Tev::MetaCompositing::maskWaitReason(id, QStringLiteral("Material Lumarest"), false),
                  QStringLiteral("Material Lumarest waits for a mask: its input passes through unchanged until you "
                                 "paint the area to fill with the clone-patch tool."))
            << id;
        EXPECT_EQ(Tev::MetaCompositing::maskWaitReason(id, QStringLiteral("Material Lumarest"), true), QString()) << id;
    }
    EXPECT_EQ(Tev::MetaCompositing::maskWaitReason("filterDesc://unshader", QStringLiteral("Unshader"), false),
              QString());
}

TEST(FilterRequirements, UnshaderWithoutItsWeightsSaysWhereTheFileGoes)
{
    const DataHome home;
    ASSERT_FALSE(QFileInfo::exists(unshaderWeightsPaths()[0])) << "the build holds weights";
    const QString reason = filterUnavailableReason("filterDesc://unshader");
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Unshader cannot run: its weights file is not shipped"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(home.path() + QStringLiteral("/unshader/parameters/data"))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(unshaderWeightsPaths()[0])) << reason.toStdString();

    // A folder in the file's place is no weights file.
    ASSERT_TRUE(QDir().mkpath(unshaderWeightsPaths()[1]));
    EXPECT_FALSE(filterUnavailableReason("filterDesc://unshader").isEmpty());
    ASSERT_TRUE(QDir(unshaderWeightsPaths()[1]).removeRecursively());

    writeFile(unshaderWeightsPaths()[1]);
    EXPECT_EQ(filterUnavailableReason("filterDesc://unshader"), QString());
}

TEST(FilterRequirements, OtherFiltersHaveNothingAgainstThem)
{
    const DataHome home;
    for (const QByteArray& id : {QByteArray("filterDesc://normal to height"), QByteArray("filterDesc://image lumarest"),
                                QByteArray("filterDesc://image to material"), QByteArray("filterDesc://Unshader"),
                                QByteArray()})
        EXPECT_EQ(filterUnavailableReason(id), QString()) << id.constData();
}

} // namespace
