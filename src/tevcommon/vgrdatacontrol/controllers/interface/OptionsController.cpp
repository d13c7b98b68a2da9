/*
 * Finds options by scanning the list from the front and sends each write through one of two static
 * routines that need a modification context. setOption and setOptions start a modification around
 * those routines, while applyOptions uses the one its caller runs. The write methods emit nothing
 * themselves: optionChanged comes from listener messages, through one bridge on the list and one
 * bridge shared by its options. replay keeps m_names in step with the list, so that a removal can
 * still be announced by name. The constructor runs the same replay over the options already
 * present.
 */
#include "vgrdatacontrol/controllers/interface/OptionsController.h"

#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"

#include <QCoreApplication>

#include <boost/bind/bind.hpp>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

constexpr const char* kContext = "Tev::VGRDataControl::OptionsController";

// The first match wins, which matters because nothing here keeps two options from having one name.
// The comparison is exact, case included, and no match gives null.
Content::Option* firstNamed(const Content::Options& options, const std::string& name)
{
    for (std::size_t index = 0; index < options.count(); ++index) {
        Content::Option* option = options.elementAt(index);
        if (option->name.value() == name)
            return option;
    }
    return nullptr;
}

// An empty prefixSlash matches every name, since zero characters are compared. A name shorter than
// the prefix never matches: "size" against "size/" sets four characters against five.
bool underPrefix(const std::string& name, const std::string& prefixSlash)
{
    return name.compare(0, prefixSlash.size(), prefixSlash) == 0;
}

bool applyOptionsCallback(Content::Options& options, Tev::Data::ModificationContext& context,
                          const SetOptionsData& data)
{
    return OptionsController::setOptionsInContext(options, context, data);
}

bool setOptionCallback(Content::Options& options, Tev::Data::ModificationContext& context,
                       const OptionNameValue& option)
{
    return OptionsController::setOptionInContext(options, context, option);
}

} // namespace

OptionsController::OptionsController(Content::Options* options) : m_options(options)
{
    using namespace boost::placeholders;
    // Both slots are connected before a bridge is attached to the data, so no message can reach a
    // bridge that has nothing behind it.
    m_listBridge.signal.connect(boost::bind(&OptionsController::onListMessage, this, _1));
    m_optionBridge.signal.connect(boost::bind(&OptionsController::onOptionMessage, this, _1));
    if (!options)
        return;
    options->addListener(&m_listBridge);
    // Passing the present contents through replay gives each option its listener and fills m_names
    // just as a later insertion would. The optionChanged signals raised here reach nobody, because
    // no one can have connected during construction.
    replay(initialChangeList(int(options->count())));
}

OptionsController::~OptionsController()
{
    // The slots hold a plain this pointer. They are cut before the members go, since m_names,
    // which replay uses, is destroyed ahead of the bridges.
    m_listBridge.signal.disconnect_all_slots();
    m_optionBridge.signal.disconnect_all_slots();
}

QVariant OptionsController::getOption(const QString& name, const QVariant& defaultValue) const
{
    const Content::Options* options = m_options.get();
    if (!options)
        return defaultValue;
    // An option stored with empty text counts as found and gives an empty string, not the default.
    if (const Content::Option* option = firstNamed(*options, name.toStdString()))
        return QVariant(QString::fromStdString(option->value.value()));
    return defaultValue;
}

Tev::Data::SecuredPtr<Content::Option> OptionsController::findOption(const QString& name) const
{
    const Content::Options* options = m_options.get();
    return Tev::Data::SecuredPtr<Content::Option>(options ? firstNamed(*options, name.toStdString()) : nullptr);
}

QVariantMap OptionsController::getOptions(const QString& prefix) const
{
    QVariantMap result;
    const Content::Options* options = m_options.get();
    if (!options)
        return result;
    // The slash keeps whole path parts together: prefix "size" takes "size/width" under the key
    // "width" but passes over "sizes/width". With an empty prefix nothing is cut off and the full
    // name is the key.
    const std::string prefixSlash = prefix.isEmpty() ? std::string() : prefix.toStdString() + "/";
    for (std::size_t index = 0; index < options->count(); ++index) {
        const Content::Option* option = options->elementAt(index);
        const std::string& name = option->name.value();
        if (!underPrefix(name, prefixSlash))
            continue;
        result.insert(QString::fromStdString(name.substr(prefixSlash.size())),
                      QVariant(QString::fromStdString(option->value.value())));
    }
    return result;
}

bool OptionsController::setOption(const QString& name, const QVariant& value)
{
    const std::string name8 = name.toStdString();
    // An invalid variant becomes empty text here, which setOptionInContext treats as a removal.
    const std::string value8 = value.toString().toStdString();
    if (Content::Options* options = m_options.get()) {
        const Content::Option* existing = firstNamed(*options, name8);
        // Values are compared as text, so the number 5 equals a stored "5". Returning here keeps
        // an edit that changes nothing out of the undo steps.
        if (existing && existing->value.value() == value8)
            return true;
    }
    const auto command = executeControllerModification<Content::Options>(
        &setOptionCallback, m_options, OptionNameValue(name8, value8),
        QCoreApplication::translate(kContext, "Set Option"), QString());
    return commandSucceeded(command);
}

bool OptionsController::setOptions(const QVariantMap& values, const QString& prefix, bool keepEmpty,
                                   const QString& label, const QString& historyClass)
{
    const QString description = label.isEmpty() ? QCoreApplication::translate(kContext, "Set Options") : label;
    const auto command = executeControllerModification<Content::Options>(
        &applyOptionsCallback, m_options, SetOptionsData{prefix, values, keepEmpty}, description, historyClass);
    return commandSucceeded(command);
}

void OptionsController::applyOptions(Tev::Data::ModificationContext& context, const QVariantMap& values,
                                     const QString& prefix, bool keepEmpty)
{
    Content::Options* options = m_options.get();
    // A list that is gone or detached from its root is left alone, and the caller is not told,
    // since there is no result.
    if (!options || !options->isAttachedToRoot())
        return;
    setOptionsInContext(*options, context, SetOptionsData{prefix, values, keepEmpty});
}

// Changes the first option of the name, or appends a new one when there is none. Empty text for an
// absent name leaves the list as it is and still counts as success.
bool OptionsController::setOptionInContext(Content::Options& options, Tev::Data::ModificationContext& context,
                                           const OptionNameValue& option)
{
    for (std::size_t index = 0; index < options.count(); ++index) {
        Content::Option* existing = options.elementAt(index);
        if (existing->name.value() != option.first)
            continue;
        if (option.second.empty())
            options.erase(context, index, 1);
        else
            existing->value.setValue(context, option.second);
        // Stopping at the first match leaves later options of the same name untouched, and after
        // an erase it avoids going on with positions that have shifted.
        return true;
    }
    if (!option.second.empty())
        options.append(context, Content::Option::create(option.first, option.second));
    return true;
}

bool OptionsController::setOptionsInContext(Content::Options& options, Tev::Data::ModificationContext& context,
                                            const SetOptionsData& data)
{
    if (data.prefix.isEmpty()) {
        options.erase(context, 0, options.count());
    } else {
        const std::string prefixSlash = data.prefix.toStdString() + "/";
        // The index moves on only when nothing was erased, because the next option slides into the
        // freed place. For prefix "a" and the list a/x, a/y, b, index 0 is erased twice and then b
        // is kept.
        for (std::size_t index = 0; index < options.count();) {
            if (underPrefix(options.elementAt(index)->name.value(), prefixSlash))
                options.erase(context, index, 1);
            else
                ++index;
        }
    }
    // New options go to the end of the list, so a replaced set ends up behind the options outside
    // the prefix, sorted by key as QVariantMap iterates.
    for (auto it = data.values.constBegin(); it != data.values.constEnd(); ++it) {
        const QString text = it.value().toString();
        if (text.isEmpty() && !data.keepEmpty)
            continue;
        const QString name = data.prefix.isEmpty() ? it.key() : data.prefix + QLatin1Char('/') + it.key();
        options.append(context, Content::Option::create(name.toStdString(), text.toStdString()));
    }
    return true;
}

void OptionsController::onListMessage(const Tev::Data::DataMessage& message)
{
    replay(message.changeSet.runs());
}

void OptionsController::onOptionMessage(const Tev::Data::DataMessage& message)
{
    // The cast gives null for a message about another kind of object, and then nothing is
    // announced.
    auto* option = dynamic_cast<Content::Option*>(message.object.get());
    if (!option)
        return;
    optionChanged(QString::fromStdString(option->name.value()),
                  QVariant(QString::fromStdString(option->value.value())));
}

void OptionsController::replay(const std::vector<Tev::Data::ChangeSet::Run>& changes)
{
    Content::Options* options = m_options.get();
    if (!options)
        return;
    ReplayHooks<QString, Content::Option*> hooks;
    // The returned name becomes the entry in m_names that stands for this option.
    hooks.create = [this](Content::Option* option, int) {
        // An option back from an undone removal still carries the bridge.
        if (!option->hasListener(&m_optionBridge))
            option->addListener(&m_optionBridge);
        const QString name = QString::fromStdString(option->name.value());
        optionChanged(name, QVariant(QString::fromStdString(option->value.value())));
        return name;
    };
    // The stored name is used because the option is no longer in the list to be asked. The invalid
    // variant tells listeners that it went, as opposed to an option with empty text.
    hooks.remove = [this](QString& name, int) { optionChanged(name, QVariant()); };
    replayChangeList<QString, Content::Option*>(
        changes, [options](int index) { return options->elementAt(std::size_t(index)); }, 0, m_names, hooks);
}

} // namespace Tev::VGRDataControl
