// The item behind the debug window of the stack's evaluation graph: it holds
// the temporary tree asset being edited; the graph view handed to it stays
// empty for now. Main thread only.
#pragma once

#include "data/qml/QQTevQuickItem.h"

#include <QVariant>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MetaCompositing {

class QQEvaluationGraphDebugPrivate;

class QQEvaluationGraphDebug : public Tev::QtUtils::QQTevQuickItem {
    Q_OBJECT
    Q_PROPERTY(Tev::Assets::AssetReference* treeRef READ treeRef WRITE setTreeRef NOTIFY treeRefChanged)
public:
    explicit QQEvaluationGraphDebug(QQuickItem* parent = nullptr);
    ~QQEvaluationGraphDebug() override;

    Tev::Assets::AssetReference* treeRef() const;
    void setTreeRef(Tev::Assets::AssetReference* reference);

    Q_INVOKABLE void setGraphModel(const QVariant& qanGraph);

signals:
    void treeRefChanged();

private:
    QQEvaluationGraphDebugPrivate* d() const;
};

} // namespace Tev::MetaCompositing
