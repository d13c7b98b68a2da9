#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"

#include "core/progress/ProgressTask.h"
#include "vgrdatacontrol/reading/ScreenedDom.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"
#include "vgrdatacontrol/reading/VGRImporter.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTextCodec>

namespace Tev::VGRDataControl {

using Tev::Core::Report;

namespace {

void reportProgress(Tev::Core::ProgressCB* progress, float fraction)
{
    if (progress)
        progress->setProgress(fraction);
}

void collectByTag(const QDomNode& node, const QString& tag, QList<QDomElement>& result)
{
    for (QDomElement child = node.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == tag)
            result.append(child);
        collectByTag(child, tag, result);
    }
}

// The document is written back in the encoding its declaration names, and
// for an encoding the system's converters serve (windows-1252, MS874...) the
// writer opens a converter for every character it writes: a package of 28 KB
// took minutes. The text is decoded already, so the updated document is
// written in UTF-8 and its declaration says so.
void declareUtf8(QDomDocument& document)
{
    QDomProcessingInstruction declaration = document.firstChild().toProcessingInstruction();
    if (declaration.isNull() || declaration.target() != QLatin1String("xml"))
        return;
    static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*(\"([^\"]*)\"|'([^']*)')"));
    const QString data = declaration.data();
    const QRegularExpressionMatch match = encoding.match(data);
    if (!match.hasMatch())
        return; // UTF-8 already
    const QString name = match.captured(2).isEmpty() ? match.captured(3) : match.captured(2);
    const QTextCodec* codec = QTextCodec::codecForName(name.toLatin1());
    if (codec && codec->mibEnum() == 106)
        return;
    declaration.setData(QString(data).replace(match.capturedStart(), match.capturedLength(),
                                              QStringLiteral("encoding=\"UTF-8\"")));
}

} // namespace

QString updaterText(const char* className, const char* text)
{
    const QByteArray context = QByteArray("Qmx::Core::") + className;
    return QCoreApplication::translate(context.constData(), text);
}

QString objectText(const char* text, const char* disambiguation)
{
    return QCoreApplication::translate("QObject", text, disambiguation);
}

QString spacedParseFailureText(int line, int column, const QString& message)
{
    return QCoreApplication::translate("Xml", "Xml error (line=%1, column=%2)").arg(line).arg(column) +
           QStringLiteral(" :\n") + message;
}

QString inlineParseFailureText(const QString& translatedForm, int line, int column, const QString& message)
{
    return translatedForm.arg(line).arg(column).arg(message);
}

QList<QDomElement> elementsByTag(const QDomNode& root, const QString& tag)
{
    QList<QDomElement> result;
    collectByTag(root, tag, result);
    return result;
}

QDomElement appendNewElement(QDomDocument& document, QDomNode& parent, const QString& tag)
{
    QDomElement element = document.createElement(tag);
    parent.appendChild(element);
    return element;
}

QDomElement appendValueElement(QDomDocument& document, QDomNode& parent, const QString& tag, const QString& value)
{
    QDomElement element = appendNewElement(document, parent, tag);
    PackageXmlUtils::setValue(element, value);
    return element;
}

QString childValue(const QDomElement& element, const QString& tag)
{
    return PackageXmlUtils::value(element.firstChildElement(tag));
}

bool FormatUpdaterBase::accepts(const Tev::Core::Extensions::IDataImporter* importer) const
{
    return dynamic_cast<const VGRImporter*>(importer) != nullptr;
}

QString FormatUpdaterBase::parseFailureText(int line, int column, const QString& message) const
{
    return inlineParseFailureText(QCoreApplication::translate("Xml", "Xml error (line=%1, column=%2):\n%3"), line,
                                  column, message);
}

QString FormatUpdaterBase::writeFailureText() const
{
    return QCoreApplication::translate("Qmx::Core", "Failed to set device content");
}

bool FormatUpdaterBase::update(QIODevice* device, QSharedPointer<Report>& item, Tev::Core::ProgressCB* progress)
{
    reportProgress(progress, 0.0f);
    if (!device) {
        if (item)
            item->addChild(parseFailureText(0, 0, QString()), 4);
        return false;
    }
    // Old packages meet the same limits as current ones, before a DOM parser
    // can expand their entities or recurse through their nesting.
    const QByteArray bytes = device->readAll();
    // The tree is built from the reading that screens the text: a DOM parser
    // reading it again could decode or end a construct differently and meet
    // nesting or entities the screening never saw. The control characters of
    // old packages come through as they are.
    Tev::Data::XmlCheckFailure failure;
    QDomDocument document;
    if (!readScreenedLegacyDom(bytes, document, &failure)) {
        if (item)
            item->addChild(parseFailureText(int(failure.line), int(failure.column), failure.message), 4);
        return false;
    }
    reportProgress(progress, 0.2f);

    bool result = true;
    if (rewrite(document, item)) {
        declareUtf8(document);
        result = replaceDeviceContent(device, document.toByteArray(1));
        if (!result && item)
            item->addChild(writeFailureText(), 4);
    }
    reportProgress(progress, 1.0f);
    return result;
}

} // namespace Tev::VGRDataControl
