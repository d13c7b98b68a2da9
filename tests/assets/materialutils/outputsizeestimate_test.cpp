// Output size estimates of real workflow descriptions in a real library:
// channels chosen by usage name without regard to case, both kinds of pixel
// format, collections within collections, another asset's description, and
// the cases that count nothing.
#include "MaterialUtilsTestSupport.h"

#include "assets/materialutils/OutputSizeEstimate.h"

#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "data/objects/ScopedOptionInhibitor.h"
#include "image/core/SurfaceDescription.h"

#include <QThread>

using namespace Tev::MaterialUtils;
using Tev::RenderableBase::Usage;
using Tev::RenderableBase::Usages;

namespace {

// Checks estimateOutputSize and its per-pixel helper against expected sizes worked out in the
// tests. The fixture makes materials with real descriptions, workflowBytes reads an output's pixel
// format back from such a description, and named turns plain strings into the usage list the
// estimator takes. The size argument is an exponent, so 4 means a side of 16 pixels and 11 a side
// of 2048. Outputs added by a test go through inhibitors that lift the read-only option first, and
// they stay in that material's description for the later checks of the same test.
class Estimate : public MaterialUtilsTest::LibraryFixture {
protected:
    // The bytes per pixel of the workflow output named `name`.
    uint32_t workflowBytes(MaterialUtilsTest::WorkflowMaterial* asset, const QString& name)
    {
        // The format is read from the material itself, so the expected sizes follow the
        // description instead of repeating its formats here.
        for (const Tev::RenderableBase::OutputDesc* output : asset->getIODesc()->outputs)
            if (output->usages.at(0).resolvedName() == name)
                return outputBytesPerPixel(output->pixelFormat.value());
        // ADD_FAILURE records the failure but lets the test go on, so the 0 returned next reaches
        // the caller, which stops on it with ASSERT_GT.
        ADD_FAILURE() << name.toStdString();
        return 0;
    }
    // Each name fills both string arguments of its Usage, and the order of the list is kept. An
    // empty list gives empty usages, which the estimator counts as 0.
    static Usages named(const QStringList& names)
    {
        Usages usages;
        for (const QString& name : names)
            usages.append(Usage(name, name, Usage::Custom));
        return usages;
    }
};

} // namespace

TEST(OutputBytesPerPixel, ReadsPixelFormatIdsAndEngineFormatBits)
{
    struct Case {
        int format;
        uint32_t bytes;
    };
    // Several ids share a size, as 0x00 and 0x4C do with 4 bytes, so a size does not tell the
    // format. A failure prints the format in decimal: 0x8C appears as 140.
    for (const Case& c : {Case{0x00, 4}, Case{0x4C, 4}, Case{0x8C, 1}, Case{0x50, 8}, Case{0x40, 16}, Case{0x54, 6},
                          Case{0x48, 12}, Case{0x5C, 2}, Case{Tev::Surfaces::PF_RGBA8, 4}, Case{Tev::Surfaces::PF_LUM8, 1},
                          Case{Tev::Surfaces::PF_RGBA32F, 16}, Case{Tev::Surfaces::PF_LUM16, 2},
                          // A value that is a pixel-format id is read as one.
                          Case{Tev::Surfaces::PF_LUMALPHA16F, 4}})
        EXPECT_EQ(outputBytesPerPixel(c.format), c.bytes) << c.format;
}

TEST_F(Estimate, MatchingOutputsCountWidthTimesHeightTimesTheirPixel)
{
    MaterialUtilsTest::WorkflowMaterial* material = this->material("material");
    const uint32_t baseColor = workflowBytes(material, QStringLiteral("baseColor"));
    const uint32_t roughness = workflowBytes(material, QStringLiteral("roughness"));
    // A size of 0 would let the sum below pass with an output left out, so both sizes must be
    // above zero before they are used.
    ASSERT_GT(baseColor, 0u);
    ASSERT_GT(roughness, 0u);
    // The side is 2 to the power 11, the exponent passed below. It is 64 bits wide so that the
    // whole product is computed in 64 bits: an output of 4 bytes per pixel already makes 4 * 2048
    // * 2048 = 16,777,216 bytes.
    const uint64_t side = 2048;
    // The names differ in case from those read above and still match, while "nothing" matches no
    // output and adds 0 without spoiling the sum.
    EXPECT_EQ(estimateOutputSize(material->ownReference(), nullptr, 11, named({"BASECOLOR", "Roughness", "nothing"})),
              (baseColor + roughness) * side * side);
    // An empty usage list means no outputs, not all of them.
    EXPECT_EQ(estimateOutputSize(material->ownReference(), nullptr, 11, {}), 0u);

    // Outputs carrying engine format bits.
    {
        Tev::Data::ScopedOptionInhibitor writable(material->getIODesc(), Tev::Data::ScopedOptionInhibitor::ReadOnly);
        for (const auto& [name, format] : {std::pair<const char*, int>{"plain", 0x0}, {"single", 0x4C}}) {
            // The second argument must differ between outputs: 0x0 gives 2000 and 0x4C, which is
            // 76, gives 2076.
            auto* output = material->getIODesc()->addOutput(Usage(QString::fromLatin1(name), QString(), Usage::Custom),
                                                            uint32_t(2000 + format));
            // The new output needs an inhibitor of its own, since the one on the description does
            // not cover the fields of its outputs.
            Tev::Data::ScopedOptionInhibitor outputWritable(output, Tev::Data::ScopedOptionInhibitor::ReadOnly);
            output->pixelFormat = format;
        }
    }
    EXPECT_EQ(estimateOutputSize(material->ownReference(), nullptr, 11, named({"plain"})), 4u * side * side);
    EXPECT_EQ(estimateOutputSize(material->ownReference(), nullptr, 11, named({"single"})), 4u * side * side);
    // The exponent is taken modulo 64.
    EXPECT_EQ(estimateOutputSize(material->ownReference(), nullptr, 64 + 1, named({"plain"})), 4u * 2 * 2);
}

TEST_F(Estimate, CollectionsSumTheirRenderableMembers)
{
    MaterialUtilsTest::WorkflowMaterial* first = material("first");
    MaterialUtilsTest::WorkflowMaterial* second = material("second");
    Tev::Assets::CollectionAsset* outer = service()->getCollectionAsset("collection://outer");
    Tev::Assets::CollectionAsset* inner = service()->getCollectionAsset("collection://inner");
    // The tree built here is outer holding first and inner, and inner holding second, so the
    // second material is reached only through a nested collection.
    Tev::Assets::CollectionControl::addAsset(outer, first->ownReference());
    Tev::Assets::CollectionControl::addAsset(outer, inner->ownReference());
    Tev::Assets::CollectionControl::addAsset(inner, second->ownReference());
    // Members that are not renderable count nothing; a collection that holds
    // its parent is counted once.
    Tev::Assets::CollectionControl::addAsset(inner, service()->getCollectionAsset("collection://empty")->ownReference());
    Tev::Assets::CollectionControl::addAsset(inner, outer->ownReference());

    const Usages usages = named({"baseColor"});
    const uint64_t one = estimateOutputSize(first->ownReference(), nullptr, 4, usages);
    // With a size of 0 the check of twice the size would hold even if nothing were summed.
    ASSERT_GT(one, 0u);
    // Both materials come from the same fixture call and weigh the same, so twice one member means
    // each was counted once and the empty collection added nothing.
    EXPECT_EQ(estimateOutputSize(outer->ownReference(), nullptr, 4, usages), 2 * one);

    // Another asset's description is used in place of each member's own.
    {
        Tev::Data::ScopedOptionInhibitor writable(second->getIODesc(), Tev::Data::ScopedOptionInhibitor::ReadOnly);
        auto* output = second->getIODesc()->addOutput(Usage(QStringLiteral("extra"), QString(), Usage::Custom), 3000);
        Tev::Data::ScopedOptionInhibitor outputWritable(output, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        output->pixelFormat = 0x0;
    }
    // The description of second, which alone has "extra", stands in for both members: 2 * 4 * 16 *
    // 16 = 2048 bytes.
    EXPECT_EQ(estimateOutputSize(outer->ownReference(), second->ownReference(), 4, named({"extra"})), 2u * 4 * 16 * 16);
    // With no description passed, each member uses its own, so only second contributes: 4 * 16 *
    // 16 = 1024 bytes.
    EXPECT_EQ(estimateOutputSize(outer->ownReference(), nullptr, 4, named({"extra"})), 4u * 16 * 16);
    EXPECT_EQ(estimateOutputSize(first->ownReference(), outer->ownReference(), 4, usages), 0u)
        << "a description asset that is not renderable gives nothing";
}

TEST_F(Estimate, NothingIsCountedForMissingAssetsOrAStoppedWorker)
{
    MaterialUtilsTest::WorkflowMaterial* asset = material("asset");
    // The reference is well formed, but no asset was inserted under its id.
    Tev::Assets::AssetReference unknown("unknown", QString(), Tev::Assets::AssetReference::Scope::Persistent);
    EXPECT_EQ(estimateOutputSize(&unknown, nullptr, 4, named({"baseColor"})), 0u);
    EXPECT_EQ(estimateOutputSize(nullptr, nullptr, 4, named({"baseColor"})), 0u);

    // Starts at 1 so that the 0 checked at the end can only have been written by the worker.
    uint64_t stopped = 1;
    QThread* worker = QThread::create([&stopped, asset] {
        // The worker waits until the request has arrived, so the estimate begins with the
        // interruption flag already set. Without the loop it could finish before the request and
        // return a real size.
        while (!QThread::currentThread()->isInterruptionRequested())
            QThread::msleep(1);
        stopped = estimateOutputSize(asset->ownReference(), nullptr, 4, named({"baseColor"}));
    });
    worker->start();
    // The request must follow start(), because Qt ignores an interruption request on a thread that
    // is not running.
    worker->requestInterruption();
    // wait() has to come before both the delete and the read of stopped: a running QThread must
    // not be destroyed, and the lambda writes stopped by reference.
    worker->wait();
    delete worker;
    EXPECT_EQ(stopped, 0u);
}
