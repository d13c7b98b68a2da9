// Dragging graph data objects between the editors' views: the drag record,
// its MIME layout (the object's package URL in the URL list, the URLs of the
// objects travelling with it in "DataContext", the edited object's URL in
// "EditionContext", all as UTF-8), and the lookup that turns dropped URLs
// back into live objects. URLs that name nothing give nothing. Main thread
// only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <vector>

class QMimeData;

namespace Tev::VGRDataControl {

struct DragData {
    using ObjectBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

    ObjectBox object;
    std::vector<ObjectBox> dataContext;
    ObjectBox editionContext;

    // A new MIME object, owned by the caller.
    QMimeData* toMimeData() const;
    // Empty unless the drop names exactly one live object.
    static DragData fromMimeData(const QMimeData* mime);
};

QMimeData* mimeDataForObjects(const QList<DragData::ObjectBox>& objects);
DragData::ObjectBox dataObjectFromQUrl(const QUrl& url);
QStringList localFilesFromMime(const QMimeData* mime);

} // namespace Tev::VGRDataControl
