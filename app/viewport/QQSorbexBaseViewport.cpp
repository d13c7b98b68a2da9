/*
 * Keeps the surfaces a viewport shows, keyed by usage name, in step with a list model set from
 * outside. The public item passes its properties on to a private object, which reads the model and
 * rebuilds the whole map at each model reset. Environment paths are converted before they are
 * stored.
 */
#include "viewport/QQSorbexBaseViewport.h"

#include "viewport/QQSorbexBaseViewportPrivate.h"

#include "data/qml/QObjectListModel.h"
#include "renderablebase/qml/CrucSurfaceView.h"

#include <QUrl>

namespace Tev::CrucGUI {

using Tev::QtUtils::QObjectListModel;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::CrucSurfaceView;

QQSorbexBaseViewportPrivate::QQSorbexBaseViewportPrivate(QQSorbexBaseViewport* owner)
    : viewport(owner)
{
}

QQSorbexBaseViewportPrivate::~QQSorbexBaseViewportPrivate() = default;

void QQSorbexBaseViewportPrivate::setOutput(CrucSurfaceSPtr surface)
{
    if (!surface)
        return;
    // A later surface with the same usage name replaces the earlier one.
    outputs[surface->getUsage().resolvedName()] = surface;
}

void QQSorbexBaseViewportPrivate::resetOutputs()
{
    outputs.clear();
}

void QQSorbexBaseViewportPrivate::setModel(const QVariant& value)
{
    // Without this, resets of the previous model would still rebuild the map.
    disconnect(modelResetConnection);
    modelResetConnection = {};
    QObject* object = nullptr;
    static const int modelType = qRegisterMetaType<QObjectListModel*>();
    if (value.userType() == modelType)
        object = value.value<QObjectListModel*>();
    else if (value.canConvert<QObject*>())
        object = value.value<QObject*>();
    // A value that holds no QObjectListModel leaves the model null, and the rebuild below then
    // just empties the map.
    model = qobject_cast<QObjectListModel*>(object);
    // A model filled beforehand sends no reset now, so its content is read at once.
    slot_outputModelReset();
    if (model) {
        modelResetConnection = connect(model.data(), &QAbstractItemModel::modelReset, this,
                                       &QQSorbexBaseViewportPrivate::slot_outputModelReset);
    }
}

// replacingOutputs is true while the map is emptied and refilled; outputsReplaced() runs once
// afterwards, with the flag down and the map complete, also when there is no model.
void QQSorbexBaseViewportPrivate::slot_outputModelReset()
{
    replacingOutputs = true;
    resetOutputs();
    if (model) {
        for (QObject* object : model->objects()) {
            auto* view = qobject_cast<CrucSurfaceView*>(object);
            if (!view || !view->surface())
                continue;
            CrucSurfaceSPtr surface = view->surface();
            Tev::RenderableBase::CrucSurface::requestRepeatWrap(surface);
            setOutput(surface);
        }
    }
    replacingOutputs = false;
    outputsReplaced();
}

QQSorbexBaseViewport::QQSorbexBaseViewport(QQuickItem* parent)
    : QQSorbexBaseViewport(nullptr, parent)
{
}

// Takes ownership of `d`, which lets a subclass bring a private object of its own; null makes the
// plain one.
QQSorbexBaseViewport::QQSorbexBaseViewport(QQSorbexBaseViewportPrivate* d, QQuickItem* parent)
    : QQuickItem(parent)
    , d_base(d ? d : new QQSorbexBaseViewportPrivate(this))
{
}

QQSorbexBaseViewport::~QQSorbexBaseViewport()
{
    delete d_base;
}

QVariant QQSorbexBaseViewport::outputs() const
{
    return QVariant::fromValue<QObject*>(d_base->model.data());
}

void QQSorbexBaseViewport::setOutputs(const QVariant& outputs)
{
    d_base->setModel(outputs);
}

QString QQSorbexBaseViewport::environmentMapPath() const
{
    return d_base->environmentMapPath;
}

void QQSorbexBaseViewport::setEnvironmentMapPath(const QString& path)
{
    // The getter returns the converted path, which can differ from the text set.
    d_base->environmentMapPath = convertEnvironmentPath(path);
    emit environmentMapPathChanged();
}

float QQSorbexBaseViewport::environmentRotation() const
{
    return d_base->environmentRotation;
}

void QQSorbexBaseViewport::setEnvironmentRotation(float rotation)
{
    d_base->environmentRotation = rotation;
    emit environmentRotationChanged();
}

QString QQSorbexBaseViewport::convertEnvironmentPath(const QString& text)
{
    const QUrl url = QUrl::fromUserInput(text);
    if (url.isLocalFile())
        return url.toLocalFile();
    if (text.startsWith(QLatin1String("qrc:/")))
        return text.mid(3);
    return text;
}

} // namespace Tev::CrucGUI
