// Detached snapshots of a compositing graph's presets in the form a cooked
// package description gives them: the graph's package URL, label, user tags
// and one record per input with its engine input type and value text. A
// snapshot never watches the content. Main thread.
#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

namespace Tev::VGRDataControl {

class CompGraphController;
class PresetController;
class PresetInputController;

struct PresetInputSummary {
    PresetInputSummary(const QString& identifier, int type, const QString& value, unsigned int uid);
    explicit PresetInputSummary(const PresetInputController& input);

    QString identifier;
    unsigned int uid = 0;
    // Engine input type code; -1 for a value type without one.
    int type = -1;
    QString value;
};

using PresetInputSummarySPtr = QSharedPointer<PresetInputSummary>;

struct PresetSummary {
    PresetSummary(const QString& url, const QString& label, const QString& userTags);
    explicit PresetSummary(const PresetController& preset);

    // The first input of that identifier, or null.
    PresetInputSummarySPtr findInput(const QString& identifier) const;
    // Replace-or-append by identifier: a replaced input moves to the end.
    void replaceInput(const PresetInputSummarySPtr& input);
    void addInput(const PresetInputController& input);

    QString url;
    QString label;
    QString userTags;
    QList<PresetInputSummarySPtr> inputs;
};

using PresetSummarySPtr = QSharedPointer<PresetSummary>;
using PresetSummaries = QList<PresetSummarySPtr>;

PresetSummaries presetSummaries(const CompGraphController& graph);
// Replace-or-append by URL and label.
void replacePresetSummary(PresetSummaries& list, const PresetSummarySPtr& preset);
void addPresetSummary(PresetSummaries& list, const PresetController& preset);
PresetSummarySPtr findPresetSummary(const PresetSummaries& list, const QString& url, const QString& label);
PresetSummarySPtr findPresetSummaryByUrl(const PresetSummaries& list, const QString& url);

// The engine input type code of a value type code, -1 when it has none.
int engineTypeOfValueType(int valueType);
// The value type code of an engine input type code, 0 when it has none.
int valueTypeOfEngineType(unsigned int engineType);

} // namespace Tev::VGRDataControl
