// Reports the share of an XML file that a reader has consumed to a progress
// callback, at most about twenty times per file. Used on the reader's thread.
#pragma once

#include <QtGlobal>

class QXmlStreamReader;

namespace Tev::Core {

class ProgressCB;

class XmlReadProgress {
public:
    XmlReadProgress(ProgressCB* receiver, QXmlStreamReader& reader);

    void update();

    static constexpr qint64 smallFileSize = 1048576;

private:
    QXmlStreamReader& m_reader;
    ProgressCB* m_receiver;
    qint64 m_total = 0;
    qint64 m_step = 0;
    qint64 m_nextThreshold = 0;
};

} // namespace Tev::Core
