/*
 * Starts and stops the live link and turns its load messages into imports. setListen(true) brings
 * the link up and connects the export module's signal to onRecvLoadVgrar, which hands the archive
 * to importUrls; that logs the batch and adds it to the launcher collection. The state sits in a
 * private QObject child of the item, whose active flag, set only after a successful init, tells
 * setListen whether there is a link to start or shut down.
 */
#include "assetutils/QQLauncherLink.h"

#include "assetutils/AssetUtils.h"
#include "assetutils/QQLauncherLinkPrivate.h"
#include "materialutils/collections/MaterialCollectionControl.h"

#include "assets/AssetDatabaseService.h"
#include "assets/collections/CollectionAsset.h"
#include "livelink/LinkExport.h"
#include "livelink/LinkModule.h"
#include "livelink/LinkSystem.h"

#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QtQml>

namespace Tev::CrucGUI {

const QString LauncherDisplayName = QStringLiteral("Sorbex launcher");

namespace {

// At once when the object lives in this thread, else by its own thread.
void deleteObject(QObject* object)
{
    if (!object)
        return;
    // Deleting an object from a foreign thread could race with events being delivered to it there.
    if (object->thread() == QThread::currentThread())
        delete object;
    else
        object->deleteLater();
}

} // namespace

// Parented to the item, so Qt deletes this object with it; the three link objects are created
// without a parent and deleted in the destructor.
QQLauncherLinkPrivate::QQLauncherLinkPrivate(QQLauncherLink* owner)
    : QObject(owner)
    , module(new Tev::Link::Qt::LinkModule())
    , exportLink(new Tev::Link::Qt::LinkExport())
    , systemLink(new Tev::Link::Qt::LinkSystem())
    , item(owner)
{
}

// Messages are cut off first, then the link is shut down and its modules released; only then are
// the objects deleted, the registered modules before the front that knows them.
QQLauncherLinkPrivate::~QQLauncherLinkPrivate()
{
    QObject::disconnect(exportConnection);
    if (module)
        module->shutdown();
    if (exportLink)
        exportLink->releaseModule();
    if (systemLink)
        systemLink->releaseModule();
    deleteObject(systemLink);
    deleteObject(exportLink);
    deleteObject(module);
}

void QQLauncherLinkPrivate::onRecvLoadVgrar(uint, const QString& message)
{
    item->importUrls(QStringList{QUrl::fromLocalFile(message).toString()});
}

QQLauncherLink::QQLauncherLink(QQuickItem* parent) : QQuickItem(parent), d(new QQLauncherLinkPrivate(this))
{
}

QQLauncherLink::~QQLauncherLink() = default;

void QQLauncherLink::registerQmlTypes()
{
    qmlRegisterType<QQLauncherLink>("QQCrucivel", 1, 0, "QQLauncherLink");
}

bool QQLauncherLink::listen() const
{
    return d->listen;
}

QStringList QQLauncherLink::debugLog() const
{
    return d->debugLog;
}

// A failed init leaves listen true but active false, so a further setListen(true) tries again.
// listenChanged is emitted on each call, even for an equal value.
void QQLauncherLink::setListen(bool value)
{
    d->listen = value;
    if (value) {
        // Already listening: the running link is kept as it is.
        if (!d->active) {
            d->exportLink->createModule();
            d->systemLink->createModule();
            d->module->registerApplication(d->exportLink);
            d->module->registerApplication(d->systemLink);
            // Drops a connection left by an attempt whose init failed; otherwise each message
            // would be imported twice.
            QObject::disconnect(d->exportConnection);
            d->exportConnection = connect(d->exportLink, &Tev::Link::Qt::LinkExport::recvLoadVgrar, d,
                                          &QQLauncherLinkPrivate::onRecvLoadVgrar);
            if (d->module->init(QStringLiteral("Sorbex Crucivel"))) {
                d->module->openDefaultTcp(&d->context);
                d->module->broadcastTcp();
                d->active = true;
            }
        }
    } else {
        QObject::disconnect(d->exportConnection);
        if (d->active) {
            d->module->shutdown();
            d->exportLink->releaseModule();
            d->active = false;
        }
    }
    emit listenChanged();
}

void QQLauncherLink::importUrls(const QStringList& urls)
{
    // Replaces the former log, header line first, so two URLs give three entries. It is published
    // before the lookups below, so a batch that cannot be imported still shows.
    d->debugLog = QStringList{QStringLiteral("Got URLs from ") + LauncherDisplayName + QStringLiteral(":")} + urls;
    emit debugLogChanged();

    auto* service = Tev::Assets::AssetDatabaseService::instance();
    Tev::Assets::AssetReference* reference = AssetUtils::getVendamatLauncherCollectionRef();
    auto* collection =
        service && reference ? qobject_cast<Tev::Assets::CollectionAsset*>(service->getAsset(reference)) : nullptr;
    // Null when there is no service, no reference, or an asset that is not a collection.
    if (!collection)
        return;
    QList<QUrl> list;
    for (const QString& url : urls)
        list << QUrl(url, QUrl::TolerantMode);
    Tev::MaterialUtils::MaterialCollectionControl::addFiles(collection, list,
                                                            QRegularExpression(QStringLiteral("material")), false);
}

} // namespace Tev::CrucGUI
