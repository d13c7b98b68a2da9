#include "cooker/assembly/VectorResource.h"

#include "cooker/svg/SvgImport.h"

#include <QBuffer>

#include <sstream>

namespace Tev::Cooker::Detail {

bool readVectorResource(AsmStream& stream, QBuffer& device, const VectorResourceOptions& options,
                        std::vector<VectorMessage>* messages)
{
    Svg::SvgImportSettings settings;
    settings.step = options.tolerance;
    settings.coloursOff = options.mask ? 1 : 0;
    settings.grayscale = options.grayscale ? 1 : 0;
    // The record counts its alignment from its own first byte; it is built
    // apart and then lands in the block as it is.
    std::ostringstream record;
    std::vector<VectorMessage> collected;
    const bool succeeded = Svg::importSvgResource(record, device, settings, &collected);
    const std::string bytes = record.str();
    stream.writeBytes(bytes.data(), bytes.size());
    if (messages != nullptr)
        *messages = std::move(collected);
    return succeeded;
}

} // namespace Tev::Cooker::Detail
