// The file information item: the property keeps the text as written and
// signals only real changes; the methods answer as QFileInfo does.
#include "assetutils/QQFileInfo.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Tev::CrucGUI::QQFileInfo;

TEST(QQFileInfo, PropertyKeepsTheTextAndSignalsChangesOnly)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = QDir(folder.path()).filePath(QStringLiteral("thumb.png"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write("12345"), 5);
    out.close();

    QQFileInfo item;
    QSignalSpy changed(&item, &QQFileInfo::filePathChanged);
    const QString written = folder.path() + QStringLiteral("//./thumb.png");
    item.setProperty("filePath", written);
    item.setProperty("filePath", written);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(item.property("filePath").toString(), written);
    EXPECT_EQ(item.filePath(), QFileInfo(written).filePath());
    EXPECT_TRUE(item.exists());
    EXPECT_TRUE(item.isFile());
    EXPECT_EQ(item.size(), 5);
    EXPECT_EQ(item.suffix(), QStringLiteral("png"));
    EXPECT_EQ(item.canonicalFilePath(), QFileInfo(file).canonicalFilePath());

    // The facts are cached until refreshed.
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_TRUE(item.exists());
    item.refresh();
    EXPECT_FALSE(item.exists());
    EXPECT_EQ(item.size(), 0);
}

TEST(QQFileInfo, MakeAbsoluteChangesOnlyTheFileInfo)
{
    QQFileInfo item(QStringLiteral("relative/name.tar.gz"));
    QSignalSpy changed(&item, &QQFileInfo::filePathChanged);
    EXPECT_FALSE(item.isAbsolute());
    EXPECT_TRUE(item.isRelative());
    EXPECT_EQ(item.completeSuffix(), QStringLiteral("tar.gz"));
    EXPECT_EQ(item.baseName(), QStringLiteral("name"));
    EXPECT_FALSE(item.exists());
    EXPECT_TRUE(item.makeAbsolute());
    EXPECT_TRUE(item.isAbsolute());
    EXPECT_EQ(item.filePath(), QDir::current().absoluteFilePath(QStringLiteral("relative/name.tar.gz")));
    EXPECT_EQ(item.property("filePath").toString(), QStringLiteral("relative/name.tar.gz"));
    EXPECT_EQ(changed.count(), 0);
}
