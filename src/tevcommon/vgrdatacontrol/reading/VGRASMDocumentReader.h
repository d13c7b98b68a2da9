// Turns the description of a cooked assembly into package content: groups,
// node-less graphs with their inputs, outputs, root outputs and presets.
// Made for one read call on the importer's thread.
#pragma once

#include "core/logging/Report.h"
#include "vgrdatacontrol/reading/VGRASMDocument.h"

#include <QObject>
#include <QSharedPointer>
#include <QStringList>

#include <boost/any.hpp>

#include <memory>

namespace Tev::Data {
class BaseObject;
}

namespace Tev::VGRData::Content {
class Graph;
class Group;
class Package;
class Parameter;
} // namespace Tev::VGRData::Content

namespace Tev::VGRDataControl {

class VGRASMDocumentReader : public QObject {
public:
    VGRASMDocumentReader(std::shared_ptr<VGRASMDocument> document, QSharedPointer<Tev::Core::Report> report);
    ~VGRASMDocumentReader() override;

    // True when every graph was read; on false exactly one error was added
    // to the report and what was read so far stays in the package.
    bool read(Tev::VGRData::Content::Package& package);

    // ---- Building the package, which nothing shares yet: no history ----

    // The container (a package or folder) that holds the object named by
    // the last segment, walking or creating the folders of the segments
    // before it. A segment naming one object that cannot hold others ends
    // the walk there.
    static Tev::Data::BaseObject* ensureFolders(Tev::Data::BaseObject* container, QStringList::const_iterator first,
                                                QStringList::const_iterator end);
    static Tev::VGRData::Content::Group* createFolder(Tev::Data::BaseObject* container, const QString& identifier);
    // A fresh uid, and the object's identifier followed by "_1", "_2", ...
    // while a direct child of the container bears it; then appended.
    static Tev::VGRData::Content::Group* addWithUniqueIdentifier(Tev::VGRData::Content::Group& folder,
                                                                  std::unique_ptr<Tev::VGRData::Content::Group> object);
    static Tev::VGRData::Content::Graph* addWithUniqueIdentifier(Tev::VGRData::Content::Group& folder,
                                                                  std::unique_ptr<Tev::VGRData::Content::Graph> object);
    static Tev::VGRData::Content::Graph* addWithUniqueIdentifier(Tev::VGRData::Content::Package& package,
                                                                  std::unique_ptr<Tev::VGRData::Content::Graph> object);
    static Tev::VGRData::Content::Group* addWithUniqueIdentifier(Tev::VGRData::Content::Package& package,
                                                                  std::unique_ptr<Tev::VGRData::Content::Group> object);
    // `value` must hold a std::string (else boost::bad_any_cast, and the
    // parameter keeps its value).
    static bool setStringConstant(Tev::VGRData::Content::Parameter& parameter, const boost::any& value);

private:
    std::shared_ptr<VGRASMDocument> m_document;
    QSharedPointer<Tev::Core::Report> m_report;
};

// Description type number to value-type bit code; 0 when it has none.
unsigned int toValueType(unsigned int type);

} // namespace Tev::VGRDataControl
