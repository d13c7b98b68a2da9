/*
 * Checks the text a QQSizeEstimator gives for the size of an asset's outputs, and what happens
 * when estimates are started, replaced and aborted. The expected sizes are pixels times bytes a
 * pixel, summed over the asked channels and over the members of a collection. startComputation can
 * return while the estimate is still running, so the tests wait on isBusy() before they read the
 * text. Materials with a delay set on their description keep an estimate running long enough for a
 * second call or an abort to meet it.
 */
#include "SessionTestKit.h"

#include "session/estimate/QQSizeEstimator.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/Usage.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "support/Control.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

using Tev::MaterialUtils::QQSizeEstimator;
using Tev::RenderableBase::Usage;

QVariantList usages(const QStringList& names)
{
    QVariantList list;
    for (const QString& name : names)
        list << QVariant::fromValue(Usage(name, name, Usage::Custom));
    return list;
}

class QQSizeEstimatorTest : public SessionTest::LibraryFixture {
protected:
    void SetUp() override
    {
        // Base colour 8-bit RGBA (4 bytes a pixel), height 16-bit grey (2 bytes).
        scan = material(QStringLiteral("Scan"), {QStringLiteral("baseColor"), QStringLiteral("height")},
                        {0x00, 0x1C});
        ASSERT_NE(scan, nullptr);
    }

    // Starts an estimate and waits until it is no longer busy.
    QString estimate(Tev::Assets::AssetReference* reference, const QVariantList& asked, uint log2Res = 10,
                     Tev::Assets::AssetReference* filter = nullptr)
    {
        estimator.startComputation(reference, filter, log2Res, asked);
        // EXPECT does not leave the function, so after a timeout the helper still returns the text
        // as it stands, which may be that of an earlier estimate.
        EXPECT_TRUE(SessionTest::waitUntil([this] { return !estimator.isBusy(); }));
        return estimator.humanReadableSize();
    }

    // One estimator serves a whole test, so its text carries over from call to call. The checks
    // that a text is kept rest on this.
    QQSizeEstimator estimator;
    SessionTest::OutputsAsset* scan = nullptr;
};

TEST_F(QQSizeEstimatorTest, sizesOfTheAskedChannels)
{
    auto* second = material(QStringLiteral("Scan 2"), {QStringLiteral("baseColor"), QStringLiteral("height")},
                            {0x00, 0x1C});
    Tev::Assets::CollectionAsset* pair = collection(QStringLiteral("pair"));
    Tev::Assets::CollectionControl::addAsset(pair, scan->ownReference());
    Tev::Assets::CollectionControl::addAsset(pair, second->ownReference());

    auto* preset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(
        service().createAsset(QByteArray(), Tev::SimpleAssets::RenderablePresetAsset::typeName()));
    Tev::SimpleAssets::createRenderablePresetAsset(*preset, *scan, {}, QStringLiteral("p"),
                                                   Tev::SimpleAssets::RenderablePresetAsset::Crucivel);

    struct Case {
        Tev::Assets::AssetReference* reference;
        QStringList asked;
        uint log2Res;
        QString expected;
    };
    // A log2Res of 10 means 1024 x 1024 = 1,048,576 pixels. At 4 + 2 bytes for the two channels
    // that is 6,291,456 bytes, or 6.000 MB. At 5 the height has 32 x 32 = 1024 pixels of 2 bytes,
    // which is 2048 bytes or 2.000 KB. BaseColor still finds baseColor, a channel the material
    // lacks gives a bare 0 without unit, the pair adds up to 12, and a preset counts as its
    // material.
    const std::vector<Case> cases = {
        {scan->ownReference(), {"baseColor", "height"}, 10, "6.000 MB"},
        {scan->ownReference(), {"baseColor"}, 10, "4.000 MB"},
        {scan->ownReference(), {"BaseColor"}, 10, "4.000 MB"},
        {scan->ownReference(), {"roughness"}, 10, "0"},
        {scan->ownReference(), {"height"}, 5, "2.000 KB"},
        {pair->ownReference(), {"baseColor", "height"}, 10, "12.000 MB"},
        {preset->ownReference(), {"baseColor", "height"}, 10, "6.000 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(estimate(c.reference, usages(c.asked), c.log2Res), c.expected)
            << c.asked.join(',').toStdString() << " at " << c.log2Res;

    // A filter's outputs stand for the asset's.
    auto* filter = material(QStringLiteral("Filter"), {QStringLiteral("baseColor")}, {0x40});
    // The filter has a baseColor output only, so the asked height adds nothing. 16 MB over
    // 1,048,576 pixels is 16 bytes a pixel, where the material's own base colour takes 4.
    EXPECT_EQ(estimate(scan->ownReference(), usages({"baseColor", "height"}), 10, filter->ownReference()),
              "16.000 MB");
    // Something that is no usage counts as an empty one, which matches nothing.
    EXPECT_EQ(estimate(scan->ownReference(), {QVariant(42)}), "0");
    service().deleteAsset(preset);
    // Deferred deletions wait for the event loop. Sending them by hand carries them out before the
    // fixture is taken down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(QQSizeEstimatorTest, onlyTheLastOfQuickCallsSetsTheText)
{
    auto* slow = material(QStringLiteral("Slow"), {QStringLiteral("baseColor")}, {0x00});
    slow->descriptionMilliseconds = 300;
    QSignalSpy texts(&estimator, &QQSizeEstimator::humanReadableSizeChanged);
    QSignalSpy busy(&estimator, &QQSizeEstimator::isBusyChanged);

    estimator.startComputation(slow->ownReference(), nullptr, 10, usages({"baseColor"}));
    EXPECT_TRUE(estimator.isBusy());
    estimator.startComputation(scan->ownReference(), nullptr, 10, usages({"baseColor", "height"}));
    ASSERT_TRUE(SessionTest::waitUntil([this] { return !estimator.isBusy(); }));
    // The condition never holds, so this is a plain wait of 400 ms. That is longer than the 300 ms
    // of the slow description, so a late result of the replaced estimate would have arrived by
    // now.
    SessionTest::waitUntil([] { return false; }, 400);

    EXPECT_EQ(texts.count(), 1);
    EXPECT_EQ(estimator.humanReadableSize(), "6.000 MB");
    EXPECT_FALSE(estimator.isBusy());
    // How often the state flips between the two calls is left open. It starts and ends as not
    // busy, so the number of changes has to be even.
    EXPECT_EQ(busy.count() % 2, 0);
}

TEST_F(QQSizeEstimatorTest, nullReferenceCancelsAndKeepsTheText)
{
    ASSERT_EQ(estimate(scan->ownReference(), usages({"baseColor"})), "4.000 MB");
    QSignalSpy busy(&estimator, &QQSizeEstimator::isBusyChanged);
    estimator.startComputation(nullptr, nullptr, 10, usages({"baseColor"}));
    // With nothing running, a null reference does not make the estimator busy even for a moment.
    EXPECT_EQ(busy.count(), 0);

    auto* slow = material(QStringLiteral("Slow"), {QStringLiteral("baseColor")}, {0x00});
    slow->descriptionMilliseconds = 300;
    estimator.startComputation(slow->ownReference(), nullptr, 10, usages({"baseColor"}));
    EXPECT_TRUE(estimator.isBusy());
    estimator.startComputation(nullptr, nullptr, 10, {});
    // While an estimate runs, the same call ends it: the state is already idle when the call
    // returns, without waiting, and the text of the last finished estimate stays.
    EXPECT_FALSE(estimator.isBusy());
    EXPECT_EQ(estimator.humanReadableSize(), "4.000 MB");

    // An abort that does not wait ends the busy state once the estimate stops.
    estimator.startComputation(slow->ownReference(), nullptr, 8, usages({"baseColor"}));
    estimator.requestAbortComputation();
    EXPECT_TRUE(SessionTest::waitUntil([this] { return !estimator.isBusy(); }));
    SessionTest::waitUntil([] { return false; }, 400);
    EXPECT_EQ(estimator.humanReadableSize(), "4.000 MB");
}

TEST_F(QQSizeEstimatorTest, largeCollectionStopsSoonAfterANewCall)
{
    Tev::Assets::CollectionAsset* library = collection(QStringLiteral("library"));
    for (int i = 0; i < 500; ++i) {
        auto* member = material(QStringLiteral("M%1").arg(i), {QStringLiteral("baseColor")}, {0x00});
        member->descriptionMilliseconds = 10;
        Tev::Assets::CollectionControl::addAsset(library, member->ownReference());
    }
    estimator.startComputation(library->ownReference(), nullptr, 10, usages({"baseColor"}));
    // Gives the estimate 100 ms, a small part of its 5 s, so that the abort meets it in the middle
    // of the collection.
    SessionTest::waitUntil([] { return false; }, 100);
    ASSERT_TRUE(estimator.isBusy());

    // The 500 descriptions take 5 s: an abort or a new call that waited for
    // them would take that long, one that stops soon takes a fraction of it
    // on any machine, however loaded.
    // Measured less the time the machine kept the process from running.
    auto control = std::make_unique<Tev::Test::Control>();
    estimator.abortComputation();
    control->stop();
    // The bound is half of the 5000 ms a full run takes: wide enough for a slow machine, yet out
    // of reach for a call that waited for the remaining members.
    EXPECT_LT(control->answered().count(), 2500) << control->describe();
    EXPECT_FALSE(estimator.isBusy());
    // No estimate has finished on this estimator so far, so the text is still the empty one it
    // began with.
    EXPECT_EQ(estimator.humanReadableSize(), "");

    control = std::make_unique<Tev::Test::Control>();
    estimator.startComputation(library->ownReference(), nullptr, 10, usages({"baseColor"}));
    estimator.startComputation(scan->ownReference(), nullptr, 10, usages({"baseColor"}));
    control->stop();
    EXPECT_LT(control->answered().count(), 2500) << control->describe();
    EXPECT_TRUE(SessionTest::waitUntil([this] { return !estimator.isBusy(); }));
    EXPECT_EQ(estimator.humanReadableSize(), "4.000 MB");
}

} // namespace
