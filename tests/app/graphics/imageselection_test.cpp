// Selection modes combining paths into the selected region, and the edit
// properties' brushes with their change signals.
#include "graphics/ImageEditProperties.h"
#include "graphics/ImageSelection.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace Tev::Graphics::Test {
namespace {

QPainterPath square(qreal x, qreal y, qreal w, qreal h)
{
    QPainterPath path;
    path.addRect(x, y, w, h);
    return path;
}

bool covers(const QPainterPath& path, qreal x, qreal y) { return path.contains(QPointF(x, y)); }

TEST(ImageSelectionTest, ModesCombinePathsAndEverySelectSignals)
{
    ImageSelection selection;
    // qobject_cast finds an interface only if the class declares it to the meta-object system.
    // Comparing with static_cast checks that both ways lead to the same ISelection part of the
    // object.
    ISelection* asInterface = qobject_cast<ISelection*>(&selection);
    ASSERT_EQ(asInterface, static_cast<ISelection*>(&selection));
    QSignalSpy changed(&selection, &ImageSelection::selectionChanged);

    selection.select(square(5, 0, 10, 10), ISelection::SelectionAdd);
    // The first square covers x from 5 to 15 and this one 0 to 10. Toggling drops the shared 5 to
    // 10 and keeps both outer strips.
    selection.select(square(0, 0, 10, 10), ISelection::SelectionToggle);
    const QPainterPath toggled = selection.currentSelection();
    EXPECT_TRUE(covers(toggled, 2, 5));   // (0, 0, 5, 10)
    EXPECT_TRUE(covers(toggled, 12, 5));  // (10, 0, 5, 10)
    EXPECT_FALSE(covers(toggled, 7, 5));  // the overlap is gone
    EXPECT_FALSE(covers(toggled, 16, 5));
    // The bounding box spans the gap as well, which is why the points are tested one by one above.
    EXPECT_EQ(toggled.boundingRect(), QRectF(0, 0, 15, 10));

    // Clear alone empties; clear and add replaces.
    selection.select(square(0, 0, 4, 4), ISelection::SelectionClear);
    EXPECT_TRUE(selection.currentSelection().isEmpty());
    // The modes are flags. Clear takes effect before add, so the new square replaces the old
    // region instead of joining it.
    selection.select(square(20, 20, 4, 4), ISelection::SelectionClear | ISelection::SelectionAdd);
    EXPECT_EQ(selection.currentSelection().boundingRect(), QRectF(20, 20, 4, 4));
    // Add and subtract together only unite.
    selection.select(square(22, 20, 4, 4), ISelection::SelectionAdd | ISelection::SelectionSubtract);
    EXPECT_EQ(selection.currentSelection().boundingRect(), QRectF(20, 20, 6, 4));
    // The region reaches from x = 20 to 26. Taking away 20 to 23 leaves 23 to 26, and the
    // intersection with 24 to 34 that follows leaves a width of 2.
    selection.select(square(20, 20, 3, 4), ISelection::SelectionSubtract);
    EXPECT_FALSE(covers(selection.currentSelection(), 21, 22));
    selection.select(square(24, 20, 10, 10), ISelection::SelectionIntersect);
    EXPECT_EQ(selection.currentSelection().boundingRect(), QRectF(24, 20, 2, 4));

    // An empty path changes nothing and still signals, with equal paths.
    const int before = changed.count();
    const QPainterPath kept = selection.currentSelection();
    selection.select(QPainterPath(), ISelection::SelectionAdd);
    ASSERT_EQ(changed.count(), before + 1);
    // takeLast also removes the entry from the spy. Eight calls of select therefore leave a count
    // of 7 at the end.
    const QList<QVariant> last = changed.takeLast();
    EXPECT_EQ(last.at(0).value<QPainterPath>(), kept);
    EXPECT_EQ(last.at(1).value<QPainterPath>(), kept);
    EXPECT_EQ(changed.count(), 7);
}

TEST(ImageSelectionTest, ClearingAnEmptySelectionSignalsTwoEmptyPaths)
{
    ImageSelection selection;
    QSignalSpy changed(&selection, &ImageSelection::selectionChanged);
    selection.clear();
    // Both calls signal although there was nothing to clear, so a listener can't take the signal
    // as proof of a change. It has to compare the two paths.
    selection.selectNone();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_TRUE(changed.at(0).at(0).value<QPainterPath>().isEmpty());
    EXPECT_TRUE(changed.at(0).at(1).value<QPainterPath>().isEmpty());
}

TEST(ImageEditPropertiesTest, BrushesSignalOnlyRealChanges)
{
    ImageEditProperties properties;
    EXPECT_EQ(properties.foreground(), QBrush(Qt::black, Qt::SolidPattern));
    EXPECT_EQ(properties.background(), QBrush(Qt::white, Qt::SolidPattern));
    QSignalSpy foreground(&properties, &ImageEditProperties::foregroundColorChanged);
    QSignalSpy background(&properties, &ImageEditProperties::backgroundColorChanged);
    // A brush equal to the current one is ignored, so a listener that writes the same value back
    // doesn't start a loop.
    properties.setForegroundColor(QBrush(Qt::black, Qt::SolidPattern));
    EXPECT_EQ(foreground.count(), 0);
    properties.setForegroundColor(QBrush(Qt::red));
    ASSERT_EQ(foreground.count(), 1);
    EXPECT_EQ(foreground.at(0).at(0).value<QBrush>(), QBrush(Qt::red));
    // Through the meta-object system.
    EXPECT_TRUE(properties.setProperty("background", QBrush(Qt::green)));
    ASSERT_EQ(background.count(), 1);
    EXPECT_EQ(properties.property("background").value<QBrush>(), QBrush(Qt::green));
    // The write succeeds, yet the equal brush gives no second signal: the check for a real change
    // also covers this route.
    EXPECT_TRUE(properties.setProperty("background", QBrush(Qt::green)));
    EXPECT_EQ(background.count(), 1);
}

} // namespace
} // namespace Tev::Graphics::Test
