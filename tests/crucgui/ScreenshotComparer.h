// Compares the picture of an item with a reference image: two pixels match
// when no channel differs by more than the tolerance; the pictures match when
// the share of differing pixels stays within the bound.
#pragma once

#include <QImage>
#include <QString>

namespace CrucGuiTest {

struct Comparison {
    bool match = false;
    QString message;
};

Comparison compareImages(const QImage& actual, const QImage& reference, int channelTolerance,
                         double maximumDifferingShare);

} // namespace CrucGuiTest
