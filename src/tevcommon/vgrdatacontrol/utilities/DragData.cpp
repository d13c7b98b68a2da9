/*
 * Turns a drag record into MIME data and back by way of object URLs. Writing puts the dragged
 * object in the URL list and joins the context objects into one custom format; reading splits that
 * format again and resolves each URL to a live object. Both directions have to agree on the format
 * names and the separator below, or the context is lost.
 */
#include "vgrdatacontrol/utilities/DragData.h"

#include "core/components/ComponentsTable.h"
#include "vgrdatacontrol/utilities/ObjectUrls.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <QMimeData>

namespace Tev::VGRDataControl {

namespace {

// Joins the context URLs on writing and splits them on reading; a URL that contained this
// character would come back as two parts.
const QChar kSeparator(0x13);
const QString kDataContext = QStringLiteral("DataContext");
const QString kEditionContext = QStringLiteral("EditionContext");

QString urlText(const DragData::ObjectBox& object)
{
    return object ? urlOfObject(object) : QString();
}

} // namespace

QMimeData* DragData::toMimeData() const
{
    auto* mime = new QMimeData; // handed to the caller
    mime->setUrls({QUrl(urlText(object), QUrl::TolerantMode)});
    QStringList context;
    for (const ObjectBox& item : dataContext)
        context << urlText(item);
    // UTF-8 rather than Latin-1, so that no character of a URL is lost.
    mime->setData(kDataContext, context.join(kSeparator).toUtf8());
    mime->setData(kEditionContext, urlText(editionContext).toUtf8());
    return mime;
}

DragData DragData::fromMimeData(const QMimeData* mime)
{
    DragData result;
    if (!mime || !mime->hasUrls())
        return result;
    QList<ObjectBox> found;
    for (const QUrl& url : mime->urls()) {
        ObjectBox object = dataObjectFromQUrl(url);
        if (object)
            found << object;
    }
    // Counts resolved objects, not URLs: three URLs of which one resolves are accepted, while two
    // that resolve give an empty record, even if both name the same object.
    if (found.size() != 1)
        return result;
    result.object = found.first();
    const QString context = QString::fromUtf8(mime->data(kDataContext));
    for (const QString& part : context.split(kSeparator)) {
        const QUrl url(part, QUrl::TolerantMode);
        // Splitting an empty text yields one empty part, so this check also covers a drop without
        // the context format, as well as boxes that were empty when written.
        if (url.isEmpty())
            continue;
        if (ObjectBox object = dataObjectFromQUrl(url))
            result.dataContext.push_back(object);
    }
    const QString edition = QString::fromUtf8(mime->data(kEditionContext));
    if (!edition.isEmpty())
        result.editionContext = dataObjectFromQUrl(QUrl(edition, QUrl::TolerantMode));
    return result;
}

QMimeData* mimeDataForObjects(const QList<DragData::ObjectBox>& objects)
{
    auto* mime = new QMimeData; // handed to the caller
    QList<QUrl> urls;
    // An empty box keeps its place as an empty URL, so the list has one URL per object.
    for (const DragData::ObjectBox& object : objects)
        urls << QUrl(urlText(object), QUrl::TolerantMode);
    mime->setUrls(urls);
    return mime;
}

DragData::ObjectBox dataObjectFromQUrl(const QUrl& url)
{
    const QString text = url.toString();
    if (text.isEmpty())
        return {};
    // The direct lookup goes first; the packages list is asked only when it finds nothing.
    if (Tev::Data::BaseObject* object = objectOfUrl(text))
        return object;
    QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>();
    Tev::VGRData::Content::PackagesList* list = manager ? manager->packagesList() : nullptr;
    if (!list)
        return {};
    const PkgUrl::ObjectRefs found = PkgUrl::resolve(list, text);
    // The resolver can return several objects; anything but a single hit is ambiguous and gives an
    // empty box.
    return found.size() == 1 ? found.front() : DragData::ObjectBox();
}

QStringList localFilesFromMime(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasFormat(QStringLiteral("text/uri-list")))
        return files;
    for (const QUrl& url : mime->urls()) {
        if (url.scheme() == QLatin1String("file"))
            files << url.toLocalFile();
    }
    return files;
}

} // namespace Tev::VGRDataControl
