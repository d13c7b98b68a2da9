/*
 * Collects import messages in call order as UTF-8; an error also marks the job failed, a warning
 * does not.
 */
#include "cooker/svg/SvgImportJob.h"

namespace Tev::Cooker::Detail::Svg {

void SvgImportJob::warning(const QString& text)
{
    messages.push_back({SvgMessage::Warning, text.toStdString()});
}

void SvgImportJob::error(const QString& text)
{
    messages.push_back({SvgMessage::Error, text.toStdString()});
    failed = 1;
}

} // namespace Tev::Cooker::Detail::Svg
