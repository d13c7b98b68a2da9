// The launcher-link item: its log of the last batch, and a second process
// sending load messages over the live link for real archives, one under a
// folder with a non-ASCII name, whose materials join the launcher collection.
#include "../materialutils/MaterialUtilsTestKit.h"

#include "assetutils/AssetUtils.h"
#include "assetutils/QQLauncherLink.h"

#include "assets/collections/CollectionAsset.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Tev::Assets::CollectionAsset;
using Tev::CrucGUI::AssetUtils;
using Tev::CrucGUI::QQLauncherLink;

namespace {

const QString Header = QStringLiteral("Got URLs from Sorbex launcher:");

CollectionAsset* launcherCollection(MaterialUtilsTest::Library& library)
{
    return qobject_cast<CollectionAsset*>(library.service().getAsset(AssetUtils::getVendamatLauncherCollectionRef()));
}

TEST(QQLauncherLink, TheLogHoldsTheLastBatchOnly)
{
    MaterialUtilsTest::Library library;
    QQLauncherLink item;
    QSignalSpy logChanged(&item, &QQLauncherLink::debugLogChanged);
    QSignalSpy listenChanged(&item, &QQLauncherLink::listenChanged);
    item.setListen(false);
    EXPECT_EQ(listenChanged.count(), 1);
    EXPECT_FALSE(item.listen());

    item.importUrls({QStringLiteral("file:///nowhere/a.vgrar"), QStringLiteral("file:///nowhere/b.vgrar")});
    item.importUrls({QStringLiteral("file:///nowhere/c.vgrar")});
    EXPECT_EQ(item.debugLog(), (QStringList{Header, QStringLiteral("file:///nowhere/c.vgrar")}));
    item.importUrls({});
    EXPECT_EQ(item.property("debugLog").toStringList(), QStringList{Header});
    EXPECT_EQ(logChanged.count(), 3);
    CollectionAsset* collection = launcherCollection(library);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(collection->assetCount(), 0);
}

TEST(QQLauncherLink, ArchivesSentByTheLauncherJoinItsCollection)
{
    MaterialUtilsTest::Library library;
    QTemporaryDir folder;
    const QString wood = QDir(folder.path()).filePath(QStringLiteral("wood.vgrar"));
    const QString metal = QDir(folder.path()).filePath(QStringLiteral("Métal ünd Holz/metal.vgrar"));
    ASSERT_TRUE(MaterialUtilsTest::copyArchive(MaterialUtilsTest::cookedArchive(QStringLiteral("Wood"), 2), wood));
    ASSERT_TRUE(MaterialUtilsTest::copyArchive(MaterialUtilsTest::cookedArchive(QStringLiteral("Metal"), 3), metal));

    QQLauncherLink item;
    QSignalSpy listenChanged(&item, &QQLauncherLink::listenChanged);
    item.setProperty("listen", true);
    item.setProperty("listen", true);
    EXPECT_EQ(listenChanged.count(), 2);
    EXPECT_TRUE(item.listen());

    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(QStringLiteral(LAUNCHER_SENDER_PATH), {QStringLiteral("Sorbex launcher"), wood, metal});
    ASSERT_TRUE(launcher.waitForStarted());
    CollectionAsset* collection = launcherCollection(library);
    ASSERT_NE(collection, nullptr);
    EXPECT_TRUE(MaterialUtilsTest::waitUntil([&] { return collection->assetCount() == 5; }))
        << launcher.readAllStandardOutput().toStdString();
    EXPECT_EQ(MaterialUtilsTest::memberNames(*collection).size(), 5);
    QStringList names = MaterialUtilsTest::memberNames(*collection);
    names.sort();
    EXPECT_EQ(names, (QStringList{"Metal 1", "Metal 2", "Metal 3", "Wood 1", "Wood 2"}));
    EXPECT_EQ(item.debugLog(), (QStringList{Header, QUrl::fromLocalFile(metal).toString()}));
    EXPECT_TRUE(item.debugLog().at(1).startsWith(QStringLiteral("file:///")));

    launcher.closeWriteChannel();
    EXPECT_TRUE(launcher.waitForFinished(10000));
    EXPECT_EQ(launcher.exitCode(), 0);
    item.setListen(false);
    EXPECT_FALSE(item.listen());
    EXPECT_EQ(listenChanged.count(), 3);
}

} // namespace
