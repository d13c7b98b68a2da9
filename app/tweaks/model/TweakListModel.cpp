/*
 * Presents the parameters described by a renderable as a flat list whose values live in the
 * preset, not in the model. Live edits go straight to the preset's tweaks, while commits pass
 * through an undo command that also updates the preset's effective values, the record of what was
 * last committed. Both end in writeValue(), whose valueChanged signal returns through
 * onValueChanged() to the views and the attached proxies. Changing or losing the preset resets the
 * model and retires the cached parameter views.
 */
#include "tweaks/model/TweakListModel.h"

#include "tweaks/model/SetInputValueCommand.h"
#include "tweaks/views/ImageParameterView.h"
#include "tweaks/views/NumericalParameterView.h"

#include "assets/materialutils/VisibleIfFunctor.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "assets/AssetDatabaseService.h"

#include "data/modifications/UndoStackUtils.h"

#include <QMetaType>
#include <QPair>
#include <QUndoStack>
#include <QVector>

namespace Tev::Sorbex {

using Tev::RenderableBase::ParameterDesc;
using Tev::RenderableBase::RenderableAsset;
using Tev::RenderableBase::RenderablePreset;

TweakListModel::TweakListModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    registerMetaTypes();
}

TweakListModel::~TweakListModel()
{
    // Cut by hand because ~QObject would drop these connections only after the members that the
    // handlers use were destroyed.
    disconnect(m_presetConnection);
    disconnect(m_presetDestroyed);
}

void TweakListModel::registerMetaTypes()
{
    // The static initialiser runs once per process, so each model can call this from its
    // constructor at no further cost.
    static const bool registered = [] {
        qRegisterMetaType<Tev::Sorbex::ParameterView*>("Tev::Sorbex::ParameterView*");
        // Qt adds the pair and sequential-iterable converters as it registers these.
        qRegisterMetaType<QPair<QString, QVariant>>("QPair<QString,QVariant>");
        qRegisterMetaType<QVector<QPair<QString, QVariant>>>("QVector<QPair<QString,QVariant> >");
        return true;
    }();
    (void)registered;
}

int TweakListModel::rowCount(const QModelIndex& parent) const
{
    // Parameters have no children, so a valid parent has no rows. Without a description the list
    // is empty even if a preset is set.
    if (parent.isValid() || parent.column() > 0 || !m_ioDesc)
        return 0;
    return int(m_ioDesc->parameters.size());
}

int TweakListModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QModelIndex TweakListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent) || !m_ioDesc)
        return {};
    // hasIndex() has checked the row against rowCount(), which keeps at() in range. The index
    // carries the description pointer itself, which descriptionOf() reads back.
    return createIndex(row, column, m_ioDesc->parameters.at(std::size_t(row)));
}

QModelIndex TweakListModel::parent(const QModelIndex&) const
{
    return {};
}

Qt::ItemFlags TweakListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? QAbstractItemModel::flags(index) : Qt::NoItemFlags;
}

// Null for an invalid index, whose internal pointer is null, and for an empty entry in the
// description; callers test for it. The pointer is borrowed from the renderable's description, so
// an index must not be used after a reset.
const ParameterDesc* TweakListModel::descriptionOf(const QModelIndex& index) const
{
    return static_cast<const ParameterDesc*>(index.internalPointer());
}

QVariant TweakListModel::data(const QModelIndex& index, int role) const
{
    const ParameterDesc* parameter = descriptionOf(index);
    if (!parameter || !m_preset)
        return {};
    const unsigned int uid = parameter->uid.value();
    switch (role) {
    case Qt::DisplayRole:
    case Label:
        return parameter->label.value();
    case Identifier:
        return parameter->identifier.value();
    case Uid:
        return uid;
    case Group:
        return parameter->group.value();
    case InputType:
        return int(parameter->type.value());
    case WidgetType:
        return int(parameter->widget.value());
    case VisibleIfString:
        return parameter->visibleIf.value();
    case DefaultValue:
        return parameter->defaultValue.value();
    case DefaultMin:
        return parameter->minValue.value();
    case DefaultMax:
        return parameter->maxValue.value();
    case ValueLabels:
    {
        const auto& labels = parameter->valueLabels.values();
        return QStringList(labels.cbegin(), labels.cend());
    }
    // The live value, which can run ahead of CommittedValue during an edit. With default 1, a
    // commit of 2 and a live write of 3, Value gives 3, CommittedValue 2 and HasValue true.
    case Value:
        return m_preset->tweaks.contains(uid) ? m_preset->tweaks.value(uid) : parameter->defaultValue.value();
    case HasValue:
        return m_preset->tweaks.contains(uid);
    case CommittedValue: {
        const auto& committed = m_preset->effectiveValues();
        const auto found = committed.constFind(uid);
        return found != committed.cend() ? found.value() : parameter->defaultValue.value();
    }
    case EnumValues:
        return QVariant::fromValue(parameter->enumValues.value());
    case Visibility:
        return visibilityOf(*parameter);
    case View:
        // Not a plain read: the first request for a parameter creates its view.
        return QVariant::fromValue(viewOf(index));
    default:
        return {};
    }
}

bool TweakListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const ParameterDesc* parameter = descriptionOf(index);
    if (!parameter || !m_preset)
        return false;
    switch (role) {
    // A live write without an undo step. It returns false when the preset already holds the value.
    case Qt::EditRole:
    case Value:
        return writeValue(*m_preset, parameter->uid.value(), value);
    // Accepts only false, which removes the tweak so that Value falls back to the default. True is
    // refused because it brings no value to store. The committed value is not touched here.
    case HasValue:
        if (value.toBool())
            return false;
        m_preset->tweaks.remove(parameter->uid.value());
        return true;
    case CommittedValue:
        if (!commit(*parameter, value))
            return false;
        // Told after the commit, when the preset holds the new value, so that a dependent row
        // asked for its visibility is judged by it.
        tellDependants(index);
        return true;
    default:
        return false;
    }
}

QHash<int, QByteArray> TweakListModel::roleNames() const
{
    // Starts from Qt's own names, so "display" stays available beside "labelRole", with the same
    // content. QML refers to roles by these strings, so renaming one breaks the delegates that use
    // it.
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(Identifier, "identifierRole");
    names.insert(Uid, "uidRole");
    names.insert(Label, "labelRole");
    names.insert(Group, "groupRole");
    names.insert(InputType, "inputTypeRole");
    names.insert(WidgetType, "widgetTypeRole");
    names.insert(VisibleIfString, "visibleIfStringRole");
    names.insert(DefaultValue, "defaultValueRole");
    names.insert(DefaultMin, "defaultMinRole");
    names.insert(DefaultMax, "defaultMaxRole");
    names.insert(ValueLabels, "valueLabelsRole");
    names.insert(Value, "valueRole");
    names.insert(HasValue, "hasValueRole");
    names.insert(CommittedValue, "committedValueRole");
    names.insert(EnumValues, "enumValuesRole");
    names.insert(Visibility, "visible");
    names.insert(View, "viewRole");
    return names;
}

void TweakListModel::setRenderablePreset(RenderablePreset* preset)
{
    // Setting the same preset again does no reset: the views and the committed values stay as they
    // are.
    if (preset == m_preset)
        return;
    beginResetModel();
    disconnect(m_presetConnection);
    disconnect(m_presetDestroyed);
    // The cached views are bound to rows of the old description, so they are detached before the
    // preset and description change.
    retireViews();
    m_preset = preset;
    m_ioDesc = nullptr;
    if (m_preset) {
        auto* service = Tev::Assets::AssetDatabaseService::instance();
        // A missing service, an unknown asset or one of another type leaves the description null,
        // and the model then has no rows although it holds a preset.
        auto* asset = qobject_cast<RenderableAsset*>(service ? service->getAsset(m_preset->assetRef.value()) : nullptr);
        m_ioDesc = asset ? asset->getIODesc() : nullptr;
        m_presetConnection = connect(m_preset, &RenderablePreset::valueChanged, this, &TweakListModel::onValueChanged);
        // destroyed() is emitted from ~QObject, when the RenderablePreset part is already gone, so
        // the handler only forgets the pointers and reads nothing from the preset.
        m_presetDestroyed = connect(m_preset, &QObject::destroyed, this, [this] {
            beginResetModel();
            disconnect(m_presetConnection);
            retireViews();
            m_preset = nullptr;
            m_ioDesc = nullptr;
            endResetModel();
        });
        // A reference into the preset itself, shared with SetInputValueCommand. Attaching a preset
        // starts a new baseline: defaults first, then the tweaks over them. Defaults {1: 0.5, 2:
        // 1} with tweaks {2: 3} give {1: 0.5, 2: 3}. Values that were only live before count as
        // committed from here on.
        auto& committed = m_preset->effectiveValues();
        committed.clear();
        if (m_ioDesc) {
            for (const ParameterDesc* parameter : m_ioDesc->parameters)
                if (parameter)
                    committed.insert(parameter->uid.value(), parameter->defaultValue.value());
        }
        const auto& tweaks = m_preset->tweaks.values();
        for (auto it = tweaks.cbegin(); it != tweaks.cend(); ++it)
            committed.insert(it.key(), it.value());
    }
    // Ends the reset only once preset, description and committed values agree, because listeners
    // of modelReset read the rows at once.
    endResetModel();
}

// Static, so that an undo command can write with only the preset at hand. The first write for a
// uid counts as a change even if it equals the default, since the parameter then has a tweak of
// its own. Writing an equal value again returns false and emits nothing, which saves listeners a
// needless update.
bool TweakListModel::writeValue(RenderablePreset& preset, unsigned int uid, const QVariant& value)
{
    if (!preset.tweaks.contains(uid)) {
        preset.tweaks.insert(uid, value);
    } else {
        if (preset.tweaks.value(uid) == value)
            return false;
        preset.tweaks.set(uid, value);
    }
    emit preset.valueChanged(uid);
    return true;
}

// Compares with the last committed value, not the live one, which an edit has usually changed
// already. With 2 committed and a drag to 5, the tweak is 5 before the commit; comparing with 2
// still yields a step from 2 to 5, and undo returns to 2. Without an undo stack nothing is
// committed.
bool TweakListModel::commit(const ParameterDesc& parameter, const QVariant& value)
{
    if (!m_undoStack)
        return false;
    const unsigned int uid = parameter.uid.value();
    QVariant oldValue;
    const auto& committed = m_preset->effectiveValues();
    if (committed.contains(uid))
        oldValue = committed.value(uid);
    else if (m_preset->tweaks.contains(uid))
        oldValue = m_preset->tweaks.value(uid);
    else
        oldValue = parameter.defaultValue.value();
    if (value == oldValue)
        return false;
    // Constructed before the push and alive until the function returns, so the command falls
    // within its scope.
    Tev::QtUtils::ScopedUndoMacro macro(m_undoStack, QStringLiteral("setValueCommand"));
    Tev::QtUtils::pushOrRedo(new SetInputValueCommand(m_preset, uid, oldValue, value), m_undoStack);
    return true;
}

void TweakListModel::tellDependants(const QModelIndex& committed)
{
    // An empty identifier would be found in every expression and mark all rows as dependent, hence
    // the early return.
    const QString identifier = data(committed, Identifier).toString();
    if (identifier.isEmpty())
        return;
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex dependant = index(row, 0);
        const ParameterDesc* parameter = descriptionOf(dependant);
        // A plain text search, not a parse of the expression: "blend" is also found in one that
        // names "blendMode". Such a match costs only a needless update, as visibility is worked
        // out afresh when read.
        if (!parameter || parameter->visibleIf.value().indexOf(identifier, 0, Qt::CaseInsensitive) == -1)
            continue;
        emit dataChanged(dependant, dependant, {Visibility});
        if (ParameterView* view = viewOf(dependant))
            emit view->parameterVisibleChanged();
    }
}

// Both callers run this inside a model reset, while the old rows are being given up.
void TweakListModel::retireViews()
{
    // The views stay children of the model; only the lookup forgets them, so
    // that a uid of the next preset never gets a view bound to an old row.
    for (ParameterView* view : qAsConst(m_views))
        view->detach();
    m_views.clear();
}

// Creates views on demand and keeps one per uid until retireViews(). If two rows shared a uid,
// both would get the view bound to the row asked for first.
ParameterView* TweakListModel::viewOf(const QModelIndex& index) const
{
    const ParameterDesc* parameter = descriptionOf(index);
    if (!parameter)
        return nullptr;
    const unsigned int uid = parameter->uid.value();
    if (ParameterView* found = m_views.value(uid, nullptr))
        return found;
    // data() is const, but a view needs a model it can write to. Filling the cache does not change
    // what the model presents.
    auto* self = const_cast<TweakListModel*>(this);
    ParameterView* view = nullptr;
    const auto type = static_cast<int8_t>(parameter->type.value());
    // Relies on the numerical types lying together between Float and Integer4 in the enumeration;
    // a type outside that range gets the image view or the plain one.
    if (type >= ParameterDesc::Float && type <= ParameterDesc::Integer4)
        view = new NumericalParameterView(self, index.row());
    else if (type == ParameterDesc::Image)
        view = new ImageParameterView(self, index.row());
    else
        view = new ParameterView(self, index.row());
    m_views.insert(uid, view);
    return view;
}

// Judges by the live tweaks, so an uncommitted edit counts. Parameters without a tweak are absent
// from the map passed on. A parameter with a condition needs a preset here; data() has checked for
// one before calling.
bool TweakListModel::visibilityOf(const ParameterDesc& parameter) const
{
    if (parameter.visibleIf.value().isEmpty() || !m_ioDesc)
        return true;
    Tev::RenderableBase::ParameterValues values;
    const auto& tweaks = m_preset->tweaks.values();
    for (auto it = tweaks.cbegin(); it != tweaks.cend(); ++it)
        values.insert(it.key(), it.value());
    return Tev::MaterialUtils::isParameterVisible(parameter, *m_ioDesc, values);
}

void TweakListModel::onValueChanged(unsigned int uid)
{
    ParameterView* view = m_views.value(uid, nullptr);
    // The row number comes from the view, so the signals below go out only for parameters whose
    // view has been created.
    if (!view || !m_ioDesc)
        return;
    emit view->parameterVisibleChanged();
    const ParameterDesc* parameter = m_ioDesc->parameterByUid(uid);
    // The index is built directly from the view's row and has to carry the description pointer,
    // because data() finds the parameter through it.
    emit dataChanged(createIndex(view->row(), 0, const_cast<ParameterDesc*>(parameter)),
                     createIndex(view->row(), 0, const_cast<ParameterDesc*>(parameter)), {Value});
    emit view->valueChanged();
}

} // namespace Tev::Sorbex
