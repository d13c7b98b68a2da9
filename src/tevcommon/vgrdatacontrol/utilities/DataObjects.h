// Operations on any content objects of graph packages: removing a set of
// them in one undoable step, copying one object's whole content into a fresh
// object of the same class through the package XML, and ancestry. Main
// thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <QList>
#include <QString>

namespace Tev::VGRDataControl {

using DataObjectBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

// One undo step "Remove Data" on the packages list. Packages of the list,
// package and folder content and compositing nodes are removed; any other
// object stays in place.
void removeDataObjects(const QList<DataObjectBox>& objects);
// False, with the reader's message in `error`, when the destination is not
// of the source's class or the copy did not read.
bool copyObjectContent(const DataObjectBox& source, Tev::Data::BaseObject& destination, QString* error = nullptr);
// False for the object itself.
bool isAncestorOf(const DataObjectBox& ancestor, const DataObjectBox& object);

} // namespace Tev::VGRDataControl
