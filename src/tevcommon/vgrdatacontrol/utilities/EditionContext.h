// The place from which a graph is being edited (a graph, a compositing node
// or none), with a serial and whether in-context edition was switched on
// when the record was made; and the two user preferences of graph editing.
// Main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <QtGlobal>

#include <list>
#include <vector>

namespace Tev::VGRDataControl {

using ContentBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

// A render or cache target: an object and the resolution path it was
// reached by.
struct ContextTarget {
    ContentBox object;
    std::vector<ContentBox> path;
};

struct EditionContext {
    qint64 serial = 0;
    ContentBox object;
    bool inContextEdition = false;

    // Whether an object seen along a resolution path is touched by edits
    // made in this context.
    bool accepts(const ContentBox& seen, std::list<ContentBox> path) const;
    bool matches(const ContextTarget& target) const;
};

// The process-wide serial counter, also used by instance node controllers;
// the first serial is 1.
qint64 nextEditionSerial();

EditionContext newEditionContext();
EditionContext editionContextOf(const ContentBox& object);
// Keeps the serial; reads the preference again.
EditionContext rebindEditionContext(const EditionContext& context, const ContentBox& object);

bool isInContextEditionEnabled();
void setInContextEditionEnabled(bool enabled);
bool isConversionNodeInsertionEnabled();
void setConversionNodeInsertionEnabled(bool enabled);

} // namespace Tev::VGRDataControl
