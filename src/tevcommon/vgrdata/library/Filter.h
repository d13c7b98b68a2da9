// The static description of one atomic filter kind: keys, output types, texts
// and its parameter sets; read-only once its builder has returned.
#pragma once

#include "vgrdata/library/ParametersSet.h"

#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tev::VGRData::Desc {

// One output of an instance node's description: the texts and type of the
// graph output that the node's output stands for.
struct OutputEntry {
    std::string category;
    std::string label;
    std::string author;
    std::string authorURL;
    std::string tags;
    std::string description;
    std::string usertags;
    uint32_t type = 0;
    uint32_t uid = 0;
    std::string identifier;
};

class Filter {
public:
    // Filter flag: the filter is not offered in the atomic-node catalogue.
    static constexpr uint32_t kHiddenFromCatalogue = 0x80000;

    Filter(QString identifier, int32_t typeNumber, uint32_t outputTypes, uint32_t filterFlags, QString label,
           QString shortName, QString help);
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    void addParametersSet(ParametersSetSPtr set);
    // The first set with that identifier (exact), skipping empty entries.
    ParametersSetSPtr findParametersSet(const QString& identifier) const;
    ParametersSetSPtr mainParametersSet() const;
    bool hasPrimaryInput() const;

    const QString& identifier() const { return m_identifier; }
    int32_t typeNumber() const { return m_typeNumber; }
    uint32_t outputTypes() const { return m_outputTypes; }
    // Descriptions of graph outputs; only the descriptions built for graph
    // instance nodes have any.
    const std::vector<OutputEntry>& outputs() const { return m_outputs; }
    std::vector<OutputEntry>& outputs() { return m_outputs; }
    uint32_t filterFlags() const { return m_filterFlags; }
    const QString& label() const { return m_label; }
    const QString& shortName() const { return m_shortName; }
    const QString& help() const { return m_help; }
    const QMap<QString, QString>& attributes() const { return m_attributes; }
    QMap<QString, QString>& attributes() { return m_attributes; }
    const std::vector<ParametersSetSPtr>& parametersSets() const { return m_parametersSets; }

private:
    QString m_identifier;
    int32_t m_typeNumber = 0;
    uint32_t m_outputTypes = 0;
    std::vector<OutputEntry> m_outputs;
    uint32_t m_filterFlags = 0;
    QString m_label;
    QString m_shortName;
    QString m_help;
    QMap<QString, QString> m_attributes;
    std::vector<ParametersSetSPtr> m_parametersSets;
};

using FilterSPtr = std::shared_ptr<Filter>;

} // namespace Tev::VGRData::Desc
