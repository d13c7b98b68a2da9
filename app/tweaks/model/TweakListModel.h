// The tweakable parameters of one renderable as a flat item model for QML:
// one row per parameter description of the renderable's IO description, the
// values read from and written to a renderable preset. A write of the value
// role is a preview (no undo); a write of the committed value role pushes one
// undoable command. Hands out one view object per parameter. Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QMetaObject>
#include <QSharedPointer>
#include <QVariant>

class QUndoStack;

namespace Tev::RenderableBase {
class ParameterDesc;
class RenderableIODesc;
class RenderablePreset;
} // namespace Tev::RenderableBase

namespace Tev::Sorbex {

class ParameterView;

class TweakListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        Identifier = Qt::UserRole + 1,
        Uid,
        Label,
        Group,
        InputType,
        WidgetType,
        VisibleIfString,
        DefaultValue,
        DefaultMin,
        DefaultMax,
        ValueLabels,
        Value,
        HasValue,
        CommittedValue,
        EnumValues,
        Visibility,
        View
    };
    Q_ENUM(Role)

    explicit TweakListModel(QObject* parent = nullptr);
    ~TweakListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;

    // Chooses the preset being edited (null for none): one model reset, the
    // committed values start as the defaults overlaid by the preset's values.
    // A preset destroyed while shown leaves the model empty.
    void setRenderablePreset(Tev::RenderableBase::RenderablePreset* preset);
    Tev::RenderableBase::RenderablePreset* renderablePreset() const { return m_preset; }
    Tev::RenderableBase::RenderableIODesc* ioDesc() const { return m_ioDesc; }

    void setUndoStack(const QSharedPointer<QUndoStack>& stack) { m_undoStack = stack; }
    const QSharedPointer<QUndoStack>& undoStack() const { return m_undoStack; }

    // The preview write: true when the preset's value changed.
    static bool writeValue(Tev::RenderableBase::RenderablePreset& preset, unsigned int uid, const QVariant& value);

    // Meta types of the view pointer and of the enumeration values, with the
    // converters QML needs to iterate them. Runs once.
    static void registerMetaTypes();

private:
    const Tev::RenderableBase::ParameterDesc* descriptionOf(const QModelIndex& index) const;
    ParameterView* viewOf(const QModelIndex& index) const;
    void retireViews();
    bool visibilityOf(const Tev::RenderableBase::ParameterDesc& parameter) const;
    bool commit(const Tev::RenderableBase::ParameterDesc& parameter, const QVariant& value);
    void tellDependants(const QModelIndex& committed);
    void onValueChanged(unsigned int uid);

    Tev::RenderableBase::RenderablePreset* m_preset = nullptr;
    Tev::RenderableBase::RenderableIODesc* m_ioDesc = nullptr;
    mutable QHash<unsigned int, ParameterView*> m_views;
    QSharedPointer<QUndoStack> m_undoStack;
    QMetaObject::Connection m_presetConnection;
    QMetaObject::Connection m_presetDestroyed;
};

} // namespace Tev::Sorbex
