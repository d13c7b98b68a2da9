/*
 * Scans the document for uids once and draws new ones against that set; elements added after the
 * scan count only if their uid is passed to insert.
 */
#include "vgrdatacontrol/updaters/DocumentUidSet.h"

#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

namespace Tev::VGRDataControl {

DocumentUidSet::DocumentUidSet(const QDomDocument& document) : m_document(document), m_uids(8)
{
    m_uids.max_load_factor(1.0f);
}

void DocumentUidSet::load()
{
    if (m_loaded)
        return;
    for (const QDomElement& element : elementsByTag(m_document, QStringLiteral("uid"))) {
        bool ok = false;
        const unsigned int uid = PackageXmlUtils::value(element).toUInt(&ok);
        // Text that is no number counts as 0, which newUid does not give out anyway.
        m_uids.insert(ok ? uid : 0u);
    }
    m_loaded = true;
}

unsigned int DocumentUidSet::newUid()
{
    load();
    return drawUid([this](unsigned int uid) { return contains(uid); });
}

} // namespace Tev::VGRDataControl
