// The SVG reader of package resources: a document read, resolved (its
// gradients, fills and strokes, its filled shapes tessellated) and written
// as the cooker's vector shape record, in colour and as a mask. Whatever the
// bytes, the import ends and its record ends with its end command, so that
// it is never empty.
#include "FuzzSupport.h"

#include "cooker/svg/SvgImport.h"

#include <QBuffer>
#include <QByteArray>

#include <sstream>

namespace {

void import(const QByteArray& bytes, bool mask)
{
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly | QIODevice::Text);
    Tev::Cooker::Detail::Svg::SvgImportSettings settings;
    settings.coloursOff = mask ? 1 : 0;
    std::ostringstream record;
    Tev::Cooker::Detail::Svg::importSvgResource(record, source, settings);
    Tev::Fuzz::require(!record.str().empty(), "the shape record is written, its end command at least");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = Tev::Fuzz::bytesOf(data, size);
    import(bytes, false);
    import(bytes, true);
    return 0;
}
