/*
 * Runs one import in a fixed order: read the document, resolve it, then write it through a sink to
 * the record writer, with one job carrying the settings in and the messages out.
 */
#include "cooker/svg/SvgImport.h"

#include "cooker/svg/SvgDocument.h"
#include "cooker/svg/SvgImportJob.h"
#include "cooker/svg/SvgRTOut.h"
#include "cooker/svg/SvgRecordWriter.h"

#include <QBuffer>

namespace Tev::Cooker::Detail::Svg {

bool importSvgResource(std::ostream& output, QBuffer& source, const SvgImportSettings& settings,
                       std::vector<SvgMessage>* messages)
{
    SvgRecordWriter writer(output, settings.coloursOff ? 0 : 1);
    SvgImportJob job;
    job.source = &source;
    job.step = settings.step;
    job.invert = 0;
    job.grayscale = settings.grayscale;
    job.writer = &writer;
    {
        SvgDocument document(job);
        document.read();
        document.resolve();
        SvgRTOut sink(document, writer);
        document.write(sink);
    }
    // Appended behind what the caller's list already holds; warnings alone still give true.
    if (messages) {
        messages->insert(messages->end(), job.messages.begin(), job.messages.end());
    }
    return job.failed == 0;
}

} // namespace Tev::Cooker::Detail::Svg
