#include "core/progress/XmlReadProgress.h"

#include "core/progress/ProgressTask.h"

#include <QIODevice>
#include <QXmlStreamReader>

#include <algorithm>

namespace Tev::Core {

XmlReadProgress::XmlReadProgress(ProgressCB* receiver, QXmlStreamReader& reader)
    : m_reader(reader), m_receiver(receiver)
{
    if (m_receiver && m_reader.device()) {
        m_total = m_reader.device()->size();
        m_step = m_total <= smallFileSize ? m_total : m_total / 20;
    }
}

void XmlReadProgress::update()
{
    if (m_step <= 0)
        return;
    const qint64 offset = m_reader.characterOffset();
    if (offset < m_nextThreshold)
        return;
    while (m_nextThreshold <= offset)
        m_nextThreshold += m_step;
    if (m_receiver)
        m_receiver->setProgress(std::min(1.0f, float(offset) / float(m_total)));
}

} // namespace Tev::Core
