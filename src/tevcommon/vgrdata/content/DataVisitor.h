// The shared base of the updaters that look for kinds of content in a
// package: walks a content tree depth first in document order and calls one
// overridable hook per kind of object met. The base changes nothing.
#pragma once

#include "core/logging/Report.h"
#include "data/tree/BaseObject.h"

#include <QSharedPointer>

namespace Tev::VGRData::Content {
class CompFilter;
class CompInstance;
class CompNode;
class FxMapData;
class FxMapGraph;
class Graph;
class Group;
} // namespace Tev::VGRData::Content

namespace Tev::VGRData {

class DataVisitor {
public:
    DataVisitor(Tev::Data::BaseObject* root, QSharedPointer<Tev::Core::Report> report);
    virtual ~DataVisitor();
    DataVisitor(const DataVisitor&) = delete;
    DataVisitor& operator=(const DataVisitor&) = delete;

    void run();
    void visit(Tev::Data::BaseObject* object);

    virtual void beginVisit() {}
    virtual void endVisit() {}
    virtual void visitGraph(Content::Graph*) {}
    virtual void visitGroup(Content::Group*) {}
    virtual void visitCompNode(Content::CompNode*) {}
    virtual void visitCompInstance(Content::CompInstance*) {}
    virtual void visitCompFilter(Content::CompFilter*) {}
    virtual void visitFxMapsFilter(Content::CompFilter*) {}
    virtual void visitBlendFilter(Content::CompFilter*) {}
    virtual void visitCurveFilter(Content::CompFilter*) {}
    virtual void visitFxMapGraph(Content::FxMapGraph*) {}
    virtual void visitFxMapData(Content::FxMapData*) {}

protected:
    Tev::Data::BaseObject* root() const { return m_root; }
    const QSharedPointer<Tev::Core::Report>& report() const { return m_report; }

private:
    Tev::Data::BaseObject* m_root = nullptr; // not owned
    QSharedPointer<Tev::Core::Report> m_report;
};

} // namespace Tev::VGRData
