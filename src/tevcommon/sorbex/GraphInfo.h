// What one graph of a package looks like to the application: its texts, the
// IO description of its parameters, inputs and outputs, and its presets with
// their values converted to QVariants. Built once per URL spelling by the
// package and shared read-only.
#pragma once

#include "renderablebase/descriptions/RenderableIODesc.h"

#include "data/QObjectDeleteLater.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Tev::Sorbex {

struct GraphPreset {
    QString label;
    QString description;
    std::unordered_map<uint32_t, QVariant> values;
};

struct GraphInfo {
    QString label;
    QString description;
    QString category;
    QString keywords;
    QString author;
    QString authorUrl;
    QString userTag;
    // Deleted in its own thread.
    std::unique_ptr<RenderableBase::RenderableIODesc, Tev::QObjectDeleteLater> ioDesc;
    std::vector<GraphPreset> presets;
};

using GraphInfoSPtr = std::shared_ptr<GraphInfo>;

} // namespace Tev::Sorbex
