// Naming content objects by their package URL text and finding them again,
// asked of every registered data component in table order so that further
// components can take part. Main thread only.
#pragma once

#include "vgrdatacontrol/component/DataComponent.h"

#include <QList>
#include <QString>

namespace Tev::VGRDataControl {

// The URL text that the first component able to name the object gives, with
// *ok set to true; when none can, the last component's text and *ok as the
// caller left it.
QString urlOfObject(const DataComponent::ObjectBox& object, bool* ok = nullptr);
// The candidate that some component picks for the URL; a lone candidate
// nobody picks is taken as it is.
Tev::Data::BaseObject* pickObjectForUrl(const QList<DataComponent::ObjectBox>& candidates, const QString& url);
// The object a URL names among the listed packages, or null.
Tev::Data::BaseObject* objectOfUrl(const QString& url);

} // namespace Tev::VGRDataControl
