// Common frame of the format updaters that rewrite a project file's XML
// before it is imported: parse, rewrite, write back only what changed. Each
// concrete updater gives its rewrite and its texts; runs on the reading thread.
#pragma once

#include "vgrdatacontrol/updaters/BaseUpdater.h"

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>

namespace Tev::VGRDataControl {

class FormatUpdaterBase : public BaseUpdater<Tev::Core::Extensions::IDataFormatUpdater> {
public:
    // Only the project XML importer hands over text that these updaters know.
    bool accepts(const Tev::Core::Extensions::IDataImporter* importer) const override;
    quint8 options() const override { return 0; }
    bool update(QIODevice* device, QSharedPointer<Tev::Core::Report>& item,
                Tev::Core::ProgressCB* progress) override;

protected:
    FormatUpdaterBase(const Version& version, int flags) : BaseUpdater(version, flags) {}
    FormatUpdaterBase(const Version& version, const Version& minimumVersion, int flags)
        : BaseUpdater(version, minimumVersion, flags)
    {
    }

    // Adds its own report items under `item` (when not null) before it returns.
    virtual bool rewrite(QDomDocument& document, const QSharedPointer<Tev::Core::Report>& item) = 0;
    // "Xml error (line=%1, column=%2):\n%3" in the context "Xml" unless overridden.
    virtual QString parseFailureText(int line, int column, const QString& message) const;
    // "Failed to set device content" in the context "Qmx::Core" unless overridden.
    virtual QString writeFailureText() const;
};

// Translation in the context "Qmx::Core::<className>".
QString updaterText(const char* className, const char* text);
// The plain object translation (context "QObject"); a null disambiguation is none.
QString objectText(const char* text, const char* disambiguation = nullptr);
// "Xml error (line=%1, column=%2)" in the context "Xml", then " :\n" and the
// parser's message: the form of the older updaters.
QString spacedParseFailureText(int line, int column, const QString& message);
QString inlineParseFailureText(const QString& translatedForm, int line, int column, const QString& message);

// Every element of that tag below `root` (not `root` itself), in document
// order, taken once: later edits of the document do not change the list.
QList<QDomElement> elementsByTag(const QDomNode& root, const QString& tag);
// Creates an element with that tag as the last child of `parent`.
QDomElement appendNewElement(QDomDocument& document, QDomNode& parent, const QString& tag);
// Creates a leaf element carrying `value` in "v", as the last child of `parent`.
QDomElement appendValueElement(QDomDocument& document, QDomNode& parent, const QString& tag, const QString& value);
// The "v" of the named first child element; empty when either is missing.
QString childValue(const QDomElement& element, const QString& tag);

} // namespace Tev::VGRDataControl
