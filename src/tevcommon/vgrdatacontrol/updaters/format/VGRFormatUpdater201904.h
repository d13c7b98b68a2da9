// Format updater 1.1.0.201904, the last of the chain: MDL array constants
// whose elements are fed by connections become calls of the array
// constructor, each unconnected element fed by a constant node of its own.
#pragma once

#include "vgrdatacontrol/updaters/DocumentUidSet.h"
#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

#include <utility>

namespace Tev::VGRDataControl {

class VGRFormatUpdater201904 : public FormatUpdaterBase {
public:
    // The state of one update run.
    struct ArrayConstantMigration {
        explicit ArrayConstantMigration(QDomDocument& document) : document(document), uids(document) {}

        QDomDocument& document;
        DocumentUidSet uids;
        QString typePrefix = QStringLiteral("mdl::");
    };

    VGRFormatUpdater201904(const Version& version, int flags);
    QString title() const override;
    QString description() const override;

    static bool migrateArrayConstants(QDomDocument& document);
    static void migrateArrayConstant(QDomDocument& document, QDomElement nodes, QDomElement connections,
                                     QDomElement constant, const QDomElement& array,
                                     ArrayConstantMigration& context);
    static std::pair<unsigned int, QDomElement> createConstantNode(ArrayConstantMigration& context,
                                                                   const QString& type, const QString& value,
                                                                   const QString& position);
    static void appendAnnotation(QDomDocument& document, QDomElement annotations, const QString& signature,
                                 const QList<std::pair<QString, QString>>& arguments);

protected:
    bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) override;
    QString parseFailureText(int line, int column, const QString& message) const override;
    QString writeFailureText() const override;
};

// The log tag of the array constant migration.
const QString& arrayConstantLogTag();

} // namespace Tev::VGRDataControl
