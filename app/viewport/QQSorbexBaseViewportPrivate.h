// The state of QQSorbexBaseViewport; subclasses derive their own from it.
#pragma once

#include "renderablebase/CrucSurface.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>

namespace Tev::QtUtils {
class QObjectListModel;
}

namespace Tev::CrucGUI {

class QQSorbexBaseViewport;

class QQSorbexBaseViewportPrivate : public QObject {
    Q_OBJECT
public:
    explicit QQSorbexBaseViewportPrivate(QQSorbexBaseViewport* viewport);
    ~QQSorbexBaseViewportPrivate() override;

    // Ordered by QString comparison of the usage names.
    std::map<QString, Tev::RenderableBase::CrucSurfaceSPtr> outputs;
    QPointer<Tev::QtUtils::QObjectListModel> model;
    QQSorbexBaseViewport* viewport;
    QMetaObject::Connection modelResetConnection;
    QString environmentMapPath;
    float environmentRotation = 0.f;

    // True while slot_outputModelReset files the model's surfaces one by
    // one: what a subclass shows follows once they are all in.
    bool replacingOutputs = false;

    void setModel(const QVariant& value);
    // After a rebuild from the model, every surface filed.
    virtual void outputsReplaced() {}

public slots:
    // Files a surface under its base usage name; a null surface is ignored.
    virtual void setOutput(Tev::RenderableBase::CrucSurfaceSPtr surface);
    virtual void resetOutputs();
    // Rebuilds the outputs from the model.
    void slot_outputModelReset();
};

} // namespace Tev::CrucGUI
