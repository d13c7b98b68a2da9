// The uids of one project document while an MDL format updater adds nodes to
// it: loaded from every "uid" element on first use, so that new nodes get
// uids that no element of the document bears. One per update run.
#pragma once

#include <QDomDocument>

#include <unordered_set>

namespace Tev::VGRDataControl {

class DocumentUidSet {
public:
    explicit DocumentUidSet(const QDomDocument& document);

    void load();
    // A uid neither 0 nor in the set; the caller inserts it before it asks again.
    unsigned int newUid();
    void insert(unsigned int uid) { m_uids.insert(uid); }
    bool contains(unsigned int uid) const { return m_uids.count(uid) != 0; }

private:
    QDomDocument m_document;
    bool m_loaded = false;
    std::unordered_set<unsigned int> m_uids;
};

} // namespace Tev::VGRDataControl
