// What one cook runs in: its error list, flags, the parameter names exposed as
// inputs, the description tables, the include folders and where each package
// file lies (which bounds the files a cook may read). One cook, one thread.
#pragma once

#include "qmx/cooker/errors.h"
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/Functions.h"
#include "vgrdata/library/ParametersSet.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace Tev::VGRData::Content {
class Package;
}

namespace Tev::Cooker {

class Context {
public:
    enum Flag : uint32_t {
        // The back end turns nodes into image inputs.
        NodesToImageInputs = 0x2,
        // Each graph's icon travels as an extra file.
        EmbedIcons = 0x40,
    };
    using PackageFilePath = std::function<QString(const Tev::VGRData::Content::Package*)>;

    Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Errors& errors() { return m_errors; }
    const Tev::VGRData::Desc::Filters& filters() const { return m_filters; }
    const Tev::VGRData::Desc::Functions& functions() const { return m_functions; }
    const Tev::VGRData::Desc::ParametersSet* commonParameters() const { return m_commonParameters.get(); }
    const Tev::VGRData::Desc::ParametersSet* inputParameters() const { return m_inputParameters.get(); }

    uint32_t flags = 0;
    // "outputsize", "randomseed", "pixelsize" when the cook exposes them.
    std::set<std::string> exposedNames;
    QStringList includeFolders;
    // The file a listed package was read from; empty for none.
    PackageFilePath packageFilePath;
    // log2 of the width and height a top-level graph gives its nodes.
    std::array<int32_t, 2> defaultOutputSize{8, 8};
    // The UV tile being cooked; both components 0x7FFFFFFF when none is.
    std::array<int32_t, 2> uvTile{0x7FFFFFFF, 0x7FFFFFFF};

private:
    Errors m_errors;
    Tev::VGRData::Desc::Filters m_filters;
    Tev::VGRData::Desc::Functions m_functions;
    Tev::VGRData::Desc::ParametersSetSPtr m_commonParameters;
    Tev::VGRData::Desc::ParametersSetSPtr m_inputParameters;
};

} // namespace Tev::Cooker
