#include "sorbex/evaluation/RefusalWords.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace Tev::Sorbex::RefusalWords {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Tev::Sorbex::RefusalWords", text);
}

QString quotedList(const QStringList& names)
{
    return QLatin1Char('"') + names.join(QStringLiteral("\", \"")) + QLatin1Char('"');
}

} // namespace

QString archiveReason(const QString& linkerReason)
{
    if (linkerReason.isEmpty())
        return tr("it might be corrupted");
    // The linker checks each compressed image block of a material when it
    // reads the archive: one whose stream does not end within its length.
    static const QRegularExpression imageBlock(QStringLiteral("^node \\d+: bitmap (alpha )?JPEG stream$"));
    const QRegularExpressionMatch block = imageBlock.match(linkerReason);
    if (block.hasMatch())
        return block.capturedLength(1)
                   ? tr("the transparency of one of its images is damaged: its JPEG data is cut short or corrupted")
                   : tr("one of its images is damaged: its JPEG data is cut short or corrupted");
    return tr("it might be corrupted (%1)").arg(linkerReason);
}

QString descriptionReason(const QString& screeningReason)
{
    return tr("its description is refused: %1").arg(screeningReason);
}

QString archiveMessage(const QString& fileName, const QStringList& materials, const QString& reason)
{
    if (materials.isEmpty())
        return tr("The materials of \"%1\" cannot be opened: %2").arg(fileName, reason);
    if (materials.size() == 1)
        return tr("The material %1 of \"%2\" cannot be opened: %3").arg(quotedList(materials), fileName, reason);
    return tr("The materials %1 of \"%2\" cannot be opened: %3").arg(quotedList(materials), fileName, reason);
}

QString presetsLeftOutMessage(const QString& fileName, qulonglong described, qulonglong kept)
{
    return tr("\"%1\" describes %2 presets: the library keeps its first %3, as many as one archive may add to it.")
        .arg(fileName)
        .arg(described)
        .arg(kept);
}

QString graphsLeftOutMessage(const QString& fileName, qulonglong described, qulonglong kept)
{
    return tr("\"%1\" describes %2 materials: the library keeps its first %3, as much as one archive may add to it.")
        .arg(fileName)
        .arg(described)
        .arg(kept);
}

QString imageMessage(const QString& material, const QString& engineReason)
{
    // An embedded image the engine cannot decode leaves its part of the
    // material transparent black, and the rest renders.
    static const QRegularExpression embedded(
        QStringLiteral("^an embedded JPEG image (.+); the node shows transparent black$"));
    const QRegularExpressionMatch image = embedded.match(engineReason);
    if (image.hasMatch()) {
        const QString why = image.captured(1);
        return material.isEmpty()
                   ? tr("A material shows one of its images as transparent black: that image's JPEG data %1.").arg(why)
                   : tr("The material \"%1\" shows one of its images as transparent black: that image's JPEG data "
                        "%2.")
                         .arg(material, why);
    }
    return material.isEmpty() ? tr("A material could not be rendered: %1").arg(engineReason)
                              : tr("The material \"%1\" could not be rendered: %2").arg(material, engineReason);
}

QString linkMessage(const QString& material, const QString& linkerReason)
{
    // The linker refuses a node of a graph only when the link needs it. The
    // one a cooked package of ours meets: a pixel processor whose per-pixel
    // function reads a value another node computes (a value processor's,
    // through the node's input value), which the pixel code cannot address.
    static const QRegularExpression valueSlots(
        QStringLiteral("^node \\d+: pixel processor: a program addresses node value slots$"));
    const QString why = valueSlots.match(linkerReason).hasMatch()
                            ? tr("one of its pixel processors reads a value that another node computes, which this "
                                 "version cannot render")
                            : tr("its graph cannot be linked (%1)").arg(linkerReason);
    return material.isEmpty() ? tr("A material cannot be rendered: %1.").arg(why)
                              : tr("The material \"%1\" cannot be rendered: %2.").arg(material, why);
}

} // namespace Tev::Sorbex::RefusalWords
