// The debug utilities read the asset load-locker cache and the debug flag of
// the process.
#include "debug/QQDebugUtils.h"

#include "assets/AssetDatabaseService.h"
#include "assets/LoadLockerCache.h"
#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/batch/BatchRendererDebug.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using Tev::CrucGUI::QQDebugUtils;

TEST(QQDebugUtils, TheDebugFlagIsProcessWide)
{
    QQDebugUtils first;
    QQDebugUtils second;
    EXPECT_FALSE(first.isDebugBuild());
    EXPECT_FALSE(second.isDebugBuild());
    QQDebugUtils::setDebugBuild(true);
    EXPECT_TRUE(first.isDebugBuild());
    EXPECT_TRUE(second.isDebugBuild());
    // The flag outlives both objects, so it is put back for other tests that expect it to start as
    // false.
    QQDebugUtils::setDebugBuild(false);
    EXPECT_TRUE(first.getInstanceCounts().isEmpty());
}

TEST(QQDebugUtils, ForwardsTheLoadLockerCache)
{
    // The cache belongs to a service shared by the whole process, which is why one change must
    // reach both objects.
    Tev::Assets::LoadLockerCache* cache = Tev::Assets::AssetDatabaseService::instance()->loadLockerCache();
    QQDebugUtils first;
    QQDebugUtils second;
    EXPECT_EQ(first.assetLoadLockerCacheContent(), QString());
    QSignalSpy firstSize(&first, &QQDebugUtils::assetLoadLockerCacheSizeChanged);
    QSignalSpy secondSize(&second, &QQDebugUtils::assetLoadLockerCacheSizeChanged);
    // Picks a size that differs from the current one: 4 if it is 3, otherwise 3. The set value is
    // then a real change, also when the test runs again in the same process.
    const int size = cache->maxSize() == 3 ? 4 : 3;
    cache->setMaxSize(size);
    EXPECT_EQ(firstSize.count(), 1);
    EXPECT_EQ(secondSize.count(), 1);
    EXPECT_EQ(first.assetLoadLockerCacheSize(), size);
    EXPECT_EQ(first.property("assetLoadLockerCacheSize").toInt(), size);
    EXPECT_EQ(first.property("assetLoadLockerCacheContent").toString(), QString());
}

TEST(QQDebugUtils, PublishesTheBatchRendererRecordToQml)
{
    Tev::RenderableBase::BatchRendererDebug::registerQmlType();
    QQDebugUtils utils;
    const QVariant value = utils.property("batchRendererDebugInfo");
    ASSERT_TRUE(value.isValid());
    EXPECT_STREQ(value.typeName(), "const Tev::RenderableBase::BatchRendererDebug*");
    // The variant stores a pointer, and constData gives the address of that pointer. Hence the
    // cast to a pointer to a pointer and one dereference, which is right only for the type name
    // checked above.
    const auto* record = *static_cast<const Tev::RenderableBase::BatchRendererDebug* const*>(value.constData());
    ASSERT_NE(record, nullptr);
    // The same address means that QML sees the renderer's live record and not a copy.
    EXPECT_EQ(record, Tev::RenderableBase::BatchRenderer::debugInfo());
    // QML reads the record's own properties through it.
    EXPECT_TRUE(record->property("rendering").isValid());
}
