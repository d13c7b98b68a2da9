/*
 * Reads and writes one named constant in a node's list of function data. A read finds the entry by
 * the description's identifier and takes its constant as T, or falls back to the default. A write
 * runs one modification whose callback finds the entry again, then changes, replaces or creates
 * it. Changes made elsewhere arrive through the listener, which the modifier passes on as its own
 * `changed` signal.
 */
#include "vgrdatacontrol/controllers/function/FuncDataModifier.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"

#include <QCoreApplication>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Tev::Data::Vec;

namespace {

const char* const kHistoryClass = "datacontent";

// Accepts a null description, because value() falls back to defaultValue() also when there is
// none.
bool isEnum(const Tev::VGRData::Desc::Function* description)
{
    return description &&
           description->attributes.value(QStringLiteral("valueInterpretation")) == QLatin1String("enum");
}

// T() gives false, 0 or an empty string. The Vec types have their own versions below, which set
// every component explicitly.
template <class T>
struct Defaults {
    static T value(bool) { return T(); }
};

template <std::size_t N>
struct Defaults<Vec<int, N>> {
    // Enumerations count their items from 0.
    static Vec<int, N> value(bool enumerated)
    {
        Vec<int, N> result;
        // With three components an enumeration starts as 0, 1, 2 and anything else as 0, 0, 0.
        for (std::size_t i = 0; i < N; ++i)
            result[i] = enumerated ? int(i) : 0;
        return result;
    }
};

template <std::size_t N>
struct Defaults<Vec<float, N>> {
    static Vec<float, N> value(bool)
    {
        Vec<float, N> result;
        for (std::size_t i = 0; i < N; ++i)
            result[i] = 0.f;
        return result;
    }
};

// The constant of the function data as T; false for a constant of another
// class (a hand-edited file), which then reads as the default.
template <class T>
bool readConstant(const Tev::Data::BaseObject* held, T& value)
{
    if (const auto* constant = dynamic_cast<const typename Content::ConstantValueOf<T>::Type*>(held)) {
        value = constant->value();
        return true;
    }
    return false;
}

// An unsigned value may be held by either of two constant classes, so both are tried before the
// read fails; of the one-component vector, component 0 is taken.
template <>
bool readConstant<unsigned int>(const Tev::Data::BaseObject* held, unsigned int& value)
{
    if (const auto* constant = dynamic_cast<const Content::ConstantValueInt32*>(held)) {
        value = constant->value();
        return true;
    }
    if (const auto* constant = dynamic_cast<const Content::ConstantValueInt1*>(held)) {
        value = static_cast<unsigned int>(constant->value()[0]);
        return true;
    }
    return false;
}

// The first entry of that name wins if there are several. The returned pointer still belongs to
// the list.
Content::FuncData* findData(const Tev::Data::ContainerList<Content::FuncData>& funcDatas, const std::string& name)
{
    for (std::size_t index = 0; index < funcDatas.count(); ++index) {
        Content::FuncData* data = funcDatas.elementAt(index);
        if (data->name.value() == name)
            return data;
    }
    return nullptr;
}

} // namespace

FuncDataListener::FuncDataListener(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& watched)
{
    // Messages flagged as detached are dropped, whatever other kinds they carry; the destructor
    // raises the last `changed` itself.
    m_bridge.signal.connect([this](const Tev::Data::DataMessage& message) {
        if (message.kinds & Tev::Data::DataMessage::Detached)
            return;
        changed();
    });
    if (Tev::Data::BaseObject* object = watched.get())
        object->addListener(&m_bridge);
}

FuncDataListener::~FuncDataListener()
{
    changed();
}

// Cuts the connection to a listener that may outlive the modifier, and raises `changed` a last
// time if one was set.
BaseFuncDataModifier::~BaseFuncDataModifier()
{
    setListener(nullptr);
}

void BaseFuncDataModifier::setListener(FuncDataListener* listener)
{
    if (listener == m_listener)
        return;
    // Going from one listener to another raises `changed` twice, once on leaving and once after
    // connecting; setting the same listener again raises nothing. The old listener is reached only
    // through the connection, never through its pointer.
    if (m_listener) {
        changed();
        m_listenerConnection.disconnect();
    }
    m_listener = listener;
    if (m_listener) {
        m_listenerConnection = m_listener->changed.connect([this] { changed(); });
        changed();
    }
}

template <class T>
FuncDataModifier<T>::FuncDataModifier(const ListBox& funcDatas, DescriptionPtr description)
    : m_funcDatas(funcDatas), m_description(std::move(description))
{
}

template <class T>
T FuncDataModifier<T>::defaultValue() const
{
    return Defaults<T>::value(isEnum(m_description.get()));
}

template <class T>
T FuncDataModifier<T>::value() const
{
    const FuncDataList* funcDatas = m_funcDatas.get();
    if (!funcDatas || !funcDatas->isAttachedToRoot() || !m_description)
        return defaultValue();
    const Content::FuncData* data = findData(*funcDatas, m_description->identifier.toStdString());
    // For some T this starts without a defined value, so it may be read only after readConstant
    // has returned true; the condition below returns the default in the other cases.
    T result;
    if (!data || !readConstant<T>(data->constantValue.held(), result))
        return defaultValue();
    return result;
}

// The comparison is with value(), which gives the default for a node without the entry. Setting
// the default on such a node is therefore no change: no step is made and no entry is created.
template <class T>
bool FuncDataModifier<T>::set(const T& value)
{
    // Vec compares component by component, so a NaN always counts as a change.
    if (value == this->value() || !m_description)
        return false;
    const QString label =
        QCoreApplication::translate("Qmx::Editor::DataController::FuncDataModifier",
                                    "CHANGE_THE_FUNCDATA_VALUE_%1_HISTORY_DESC")
            .arg(QCoreApplication::translate("Tev::VGRData::Desc::Functions",
                                             m_description->label.toUtf8().constData()));
    DataCommand command{m_description->identifier.toStdString(), value};
    // The unary plus turns the lambda into a plain function pointer, which works only while it
    // captures nothing. Name and value therefore travel in the command.
    executeControllerModification<FuncDataList>(
        +[](FuncDataList& funcDatas, Tev::Data::ModificationContext& context, const DataCommand& command) {
            if (!funcDatas.isAttachedToRoot())
                return false;
            return applyDataCommand(funcDatas, context, command);
        },
        m_funcDatas, command, label, QString::fromLatin1(kHistoryClass));
    // Raised here too, so that a modifier without a listener reports its own edits. With a
    // listener, slots can run more than once for one edit.
    changed();
    return true;
}

template <class T>
bool FuncDataModifier<T>::reset()
{
    // A reset is an ordinary edit: it writes the default as a value and leaves the entry in the
    // list. It returns false when the value already is the default.
    return set(defaultValue());
}

template <class T>
bool FuncDataModifier<T>::applyDataCommand(FuncDataList& funcDatas, Tev::Data::ModificationContext& context,
                                           const DataCommand& command)
{
    using Constant = typename Content::ConstantValueOf<T>::Type;
    if (Content::FuncData* data = findData(funcDatas, command.name)) {
        if (auto* constant = dynamic_cast<Constant*>(data->constantValue.held()))
            constant->setValue(context, command.value);
        else
            // A constant of another class is replaced rather than misread.
            data->constantValue.setAlternative(context, Content::newConstantValue(command.value));
        return true;
    }
    // The new entry is filled while it belongs to no tree, without the context; only the append is
    // written through it, so the entry arrives complete.
    auto data = std::make_unique<Content::FuncData>();
    Content::assignDetached(data->name, command.name);
    data->constantValue.assignAlternative(Content::newConstantValue(command.value));
    funcDatas.append(context, std::move(data));
    return true;
}

// The member definitions live in this file, so only the types listed here can be linked. A new
// value type needs a line here and a matching extern line in the header.
template class FuncDataModifier<bool>;
template class FuncDataModifier<unsigned int>;
template class FuncDataModifier<Vec<int, 2>>;
template class FuncDataModifier<Vec<int, 3>>;
template class FuncDataModifier<Vec<int, 4>>;
template class FuncDataModifier<Vec<float, 1>>;
template class FuncDataModifier<Vec<float, 2>>;
template class FuncDataModifier<Vec<float, 3>>;
template class FuncDataModifier<Vec<float, 4>>;
template class FuncDataModifier<std::string>;

} // namespace Tev::VGRDataControl
