// Graph attribute setters and the graph icon on a real package: each edit is
// one labelled step whose saved document holds the new value, and undo and
// redo give back identical documents.
#include "ResourcePackage.h"

#include "vgrdatacontrol/resources/AttributesController.h"
#include "vgrdatacontrol/resources/IconController.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using namespace Tev::Test;
using Tev::Data::Vec;

// Drives one AttributesController on the attributes of the graph "shown" and watches the effects
// from outside, in the saved document and in the history.
class AttributesControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph = fixture.item<Content::Graph>("shown");
        ASSERT_TRUE(graph);
        controller = std::make_unique<AttributesController>(Tev::Data::SecuredPtr<Content::Attributes>(&graph->attributes));
    }

    // Runs one edit and compares whole saved documents before it, after it, after undo and after
    // redo, so a change to any other field shows up too. It ends with the redo, which leaves the
    // edit in place for the steps and getters that follow.
    void expectStep(const QString& label, const std::string& expectedText, const std::function<void()>& edit)
    {
        SCOPED_TRACE(label.toStdString());
        // Both the text and the step count have to be taken before edit() runs, since they are the
        // reference for the undo and for "exactly one more step".
        const std::string before = fixture.written();
        const std::size_t steps = fixture.history->steps.size();
        edit();
        ASSERT_EQ(fixture.history->steps.size(), steps + 1);
        EXPECT_EQ(fixture.history->steps.back().name, label);
        const std::string after = fixture.written();
        EXPECT_NE(after.find(expectedText), std::string::npos) << after;
        ASSERT_TRUE(fixture.history->undo());
        EXPECT_EQ(fixture.written(), before);
        ASSERT_TRUE(fixture.history->redo());
        EXPECT_EQ(fixture.written(), after);
    }

    ResourcePackage fixture;
    Content::Graph* graph = nullptr;
    // Declared after the fixture and so destroyed before it: the controller is gone by the time
    // the package that holds its attributes goes.
    std::unique_ptr<AttributesController> controller;
};

TEST_F(AttributesControllerTest, EachSetterIsOneLabelledStepThatSavesAndUndoes)
{
    int sizeChanges = 0;
    controller->physicalSizeChanged.connect([&] { ++sizeChanges; });
    // The saved file holds the escaped form "&amp;", while the getter further down gives back the
    // plain "&".
    expectStep(QStringLiteral("Set Author"), "<author v=\"Bo &amp; Co\"/>", [&] { controller->setAuthor("Bo & Co"); });
    // Text that is no URL is stored as it is; the setter does not check it.
    expectStep(QStringLiteral("Set Author URL"), "<authorURL v=\"not a url\"/>",
               [&] { controller->setAuthorURL("not a url"); });
    expectStep(QStringLiteral("Set Category"), "<category v=\"Stone/Rock\"/>", [&] { controller->setCategory("Stone/Rock"); });
    expectStep(QStringLiteral("Set description"), "<description v=\"Wet granite\"/>",
               [&] { controller->setDescription("Wet granite"); });
    expectStep(QStringLiteral("Set Tags"), "<tags v=\"rock;wet\"/>", [&] { controller->setTags("rock;wet"); });
    expectStep(QStringLiteral("Set User Tags"), "<usertags v=\"mine\"/>", [&] { controller->setUserTags("mine"); });
    expectStep(QStringLiteral("Set Hide In Library"), "<hideInLibrary v=\"1\"/>", [&] { controller->setHideInLibrary(true); });
    // None of the setters so far, nor their undo and redo, may announce a size change.
    EXPECT_EQ(sizeChanges, 0);
    expectStep(QStringLiteral("Set Physical Size"), "<physicalSize v=\"1 2.5 3\"/>",
               [&] { controller->setPhysicalSize(Vec<float, 3>{{1.0f, 2.5f, 3.0f}}); });
    // The edit, its undo and its redo.
    EXPECT_EQ(sizeChanges, 3);
    // The label is the graph's label, not its identifier.
    expectStep(QStringLiteral("Set Identifier"), "<label v=\"Granite\"/>", [&] { controller->setLabel("Granite"); });
    EXPECT_EQ(graph->m_identifier.value(), "shown");

    EXPECT_EQ(controller->author(), "Bo & Co");
    EXPECT_EQ(controller->authorURL(), "not a url");
    EXPECT_EQ(controller->category(), "Stone/Rock");
    EXPECT_EQ(controller->description(), "Wet granite");
    EXPECT_EQ(controller->label(), "Granite");
    EXPECT_EQ(controller->tags(), "rock;wet");
    EXPECT_EQ(controller->userTags(), "mine");
    EXPECT_TRUE(controller->hideInLibrary());
    // Starts at zero so that the 2.5 checked below can only come from the call.
    Vec<float, 3> size{{0.0f, 0.0f, 0.0f}};
    EXPECT_TRUE(controller->physicalSize(size));
    EXPECT_FLOAT_EQ(size[1], 2.5f);
}

// The setters don't compare with the present value: setting a flag to what it already is counts as
// a step like any other edit.
TEST_F(AttributesControllerTest, UnchangedValuesStillRecordAStepAndAZeroSizeIsNoSize)
{
    const std::size_t steps = fixture.history->steps.size();
    controller->setHideInLibrary(false);
    controller->setAuthor("Ann");
    EXPECT_EQ(fixture.history->steps.size(), steps + 2);

    // The sevens are markers: when there is no size, physicalSize() returns false and must leave
    // its argument alone.
    Vec<float, 3> size{{7.0f, 7.0f, 7.0f}};
    controller->setPhysicalSize(Vec<float, 3>{{0.0f, 0.0f, 0.0f}});
    EXPECT_FALSE(controller->physicalSize(size));
    EXPECT_FLOAT_EQ(size[0], 7.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One component that differs from zero is enough for a size, and NaN compares unequal to zero,
    // so this counts as one.
    controller->setPhysicalSize(Vec<float, 3>{{0.0f, nan, 0.0f}});
    EXPECT_TRUE(controller->physicalSize(size));
}

TEST_F(AttributesControllerTest, ChangeGraphIconStoresAPngAndUndoesInOneStep)
{
    QSharedPointer<IconController> icon = controller->iconController();
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->icon().isNull());
    int iconChanges = 0;
    QObject::connect(icon.data(), &IconController::iconChangedSignal, [&] { ++iconChanges; });
    // Width and height differ so that a swap of the two would be noticed.
    QImage image(5, 4, QImage::Format_ARGB32);
    image.fill(qRgba(10, 120, 230, 255));
    expectStep(QStringLiteral("Change graph icon"), "<format v=\"png\"/>", [&] { icon->setIcon(image); });
    // The edit, its undo and its redo each have to notify at least once; more signals are allowed.
    EXPECT_GE(iconChanges, 3);
    const QImage stored = icon->icon();
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.size(), image.size());
    EXPECT_EQ(stored.pixel(2, 2), image.pixel(2, 2));
    // The stored length counts the PNG bytes as iconData() returns them, not the longer or shorter
    // text they are saved as.
    EXPECT_EQ(graph->attributes.icon.datalength.value(), static_cast<unsigned int>(icon->iconData().size()));
    EXPECT_TRUE(icon->iconData().startsWith("\x89PNG"));

    // A null image clears the icon, its length and its format alike.
    icon->setIcon(QImage());
    EXPECT_TRUE(icon->icon().isNull());
    EXPECT_EQ(graph->attributes.icon.datalength.value(), 0u);
    EXPECT_EQ(graph->attributes.icon.format.value(), "");

    // Bytes of another format from another writer decode all the same.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "jpg"));
    // This context has a history of its own, so the direct writes below add no step to the
    // fixture's.
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    // The stored form is compressed first and then turned into base64; reading goes the other way.
    // The format field stays empty here, so the decoder has to recognise JPEG from the bytes.
    graph->attributes.icon.strdata.setValue(context, qCompress(jpeg).toBase64().toStdString());
    EXPECT_EQ(icon->icon().size(), image.size());

    // Damaged text gives no image.
    for (const char* text : {"%%%%", "AAAA", "/////////w=="}) {
        // Whichever stage of reading fails, base64, decompression or image decoding, the result
        // has to be a null image.
        graph->attributes.icon.strdata.setValue(context, text);
        EXPECT_TRUE(icon->icon().isNull()) << text;
    }
}

} // namespace
