// The controller of one options list (graph, node or widget options): reads
// options by name or under a prefix, changes one option or replaces a set of
// them as one undoable step each, and announces every option that appears,
// changes or goes as optionChanged (an invalid value for one that went).
// Owned by the graph or node controller of the list; main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Options.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <boost/signals2/signal.hpp>

#include <list>
#include <string>
#include <utility>

namespace Tev::VGRDataControl {

// Options under a prefix ("prefix/key"); the whole list for an empty one.
struct SetOptionsData {
    QString prefix;
    QVariantMap values;
    bool keepEmpty = false;
};

using OptionNameValue = std::pair<std::string, std::string>;

class OptionsController {
public:
    explicit OptionsController(Tev::VGRData::Content::Options* options);
    ~OptionsController();
    OptionsController(const OptionsController&) = delete;
    OptionsController& operator=(const OptionsController&) = delete;

    // The value of the first option of that name, else the default.
    QVariant getOption(const QString& name, const QVariant& defaultValue = QVariant()) const;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Option> findOption(const QString& name) const;
    // Keys are the names after "prefix/"; a later option of one key wins.
    QVariantMap getOptions(const QString& prefix = QString()) const;

    // An empty text removes the first option of that name. True when the
    // option already held the text (no step is made) or the step succeeded.
    bool setOption(const QString& name, const QVariant& value);
    // Replaces the options under the prefix by the values, in key order;
    // entries without text are skipped unless keepEmpty. Whether the step
    // succeeded.
    bool setOptions(const QVariantMap& values, const QString& prefix, bool keepEmpty, const QString& label,
                    const QString& historyClass);
    // The same replacement inside a modification the caller runs.
    void applyOptions(Tev::Data::ModificationContext& context, const QVariantMap& values, const QString& prefix,
                      bool keepEmpty);

    static bool setOptionInContext(Tev::VGRData::Content::Options& options, Tev::Data::ModificationContext& context,
                                   const OptionNameValue& option);
    static bool setOptionsInContext(Tev::VGRData::Content::Options& options, Tev::Data::ModificationContext& context,
                                    const SetOptionsData& data);

    boost::signals2::signal<void(const QString&, const QVariant&)> optionChanged;

private:
    void onListMessage(const Tev::Data::DataMessage& message);
    void onOptionMessage(const Tev::Data::DataMessage& message);
    void replay(const std::vector<Tev::Data::ChangeSet::Run>& changes);

    Tev::Data::SecuredPtr<Tev::VGRData::Content::Options> m_options;
    Tev::Data::ListenerBridge<7, 24> m_listBridge;
    Tev::Data::ListenerBridge<7, 1> m_optionBridge;
    std::list<QString> m_names;
};

} // namespace Tev::VGRDataControl
