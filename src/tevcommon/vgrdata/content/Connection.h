// One connected input of a compositing, function-graph or FX-map node: the
// input's identifier and the uids of the node and output that feed it.
#pragma once

#include "vgrdata/content/ContentSupport.h"

namespace Tev::VGRData::Content {

class Connection : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("connection", false)
    TEV_CONTENT_META(entryMeta_, "identifier", false);
    TEV_CONTENT_META(ConnRefMeta_, "connRef", true);
    TEV_CONTENT_META(ConnRefOutputMeta_, "connRefOutput", true);

    Connection() { bindMembers({&identifier, &connRef, &connRefOutput}); }

    static std::unique_ptr<Connection> create(const std::string& identifier, unsigned int connRef,
                                              unsigned int connRefOutput);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, entryMeta_> identifier;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, ConnRefMeta_> connRef;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, ConnRefOutputMeta_> connRefOutput;
};

TEV_CONTENT_META(ConnectionListMeta_, "connections", true);
class ConnectionList : public NamedList<Connection, ConnectionListMeta_> {
};

} // namespace Tev::VGRData::Content
