/*
 * Converts between a QImage and the text an icon block stores, which is a PNG file packed by
 * qCompress and then written as Base64. Reading undoes these steps in reverse order and gives an
 * empty result on failure, while setIcon hands its work to the data modifier. A listener bridge on
 * the icon block turns each change message into iconChangedSignal.
 */
#include "vgrdatacontrol/resources/IconController.h"

#include "data/modifications/DataModifierAsync.h"
#include "vgrdata/content/Resource.h"

#include <QBuffer>
#include <QCoreApplication>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

// The stored text is outside data: a damaged block gives no bytes rather
// than a wrong or huge one.
QByteArray IconController::storedBytes(const Content::Icon& icon)
{
    const std::string& text = icon.strdata.value();
    if (text.empty())
        return {};
    const QByteArray compressed = QByteArray::fromBase64(QByteArray::fromStdString(text));
    // qCompress puts the unpacked length in the first four bytes, so shorter data has no header to
    // read.
    if (compressed.size() < 4)
        return {};
    // The length is big-endian: 00 01 00 00 means 65536. The casts through quint8 stop bytes above
    // 0x7F from being sign-extended where char is signed.
    const quint32 declared = (quint32(quint8(compressed[0])) << 24) | (quint32(quint8(compressed[1])) << 16)
                             | (quint32(quint8(compressed[2])) << 8) | quint32(quint8(compressed[3]));
    // Must come before qUncompress, which sizes its output by this declared length.
    if (declared > Content::BinEmbedded::maxDataLength)
        return {};
    return qUncompress(compressed);
}

IconController::IconController(const Tev::Data::SecuredPtr<Content::Icon>& icon) : m_icon(icon)
{
    m_bridge.signal.connect([this](const Tev::Data::DataMessage&) { emit iconChangedSignal(); });
    if (Content::Icon* target = m_icon.get())
        target->addListener(&m_bridge);
}

IconController::~IconController()
{
    m_bridge.signal.disconnect_all_slots();
}

QByteArray IconController::iconData() const
{
    const Content::Icon* icon = m_icon.get();
    return icon ? storedBytes(*icon) : QByteArray();
}

QImage IconController::icon() const
{
    const QByteArray bytes = iconData();
    QImage image;
    if (!bytes.isEmpty())
        image.loadFromData(bytes);
    return image;
}

void IconController::setIcon(const QImage& image)
{
    QSharedPointer<Tev::Data::DataModifierAsync> modifier = Tev::Data::DataModifierAsync::instance();
    if (!modifier || !m_icon)
        return;
    // The modification captures copies of the pointer and the image instead of this, so it does
    // not depend on the controller still existing when it runs.
    Tev::Data::SecuredPtr<Content::Icon> target = m_icon;
    modifier->executeDataModification(
        [target, image](Tev::Data::ModificationContext& context) {
            Content::Icon* icon = target.get();
            // Checked again here because the icon may have been deleted or detached since the
            // request was made.
            if (!icon || !icon->isAttachedToRoot())
                return true;
            if (image.isNull()) {
                icon->strdata.setValue(context, std::string());
                icon->datalength.setValue(context, 0u);
                icon->format.setValue(context, std::string());
                return true;
            }
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "png", -1);
            // qCompress returns a four-byte header even for empty input, so an empty PNG is kept
            // as empty text explicitly.
            const QByteArray stored = png.isEmpty() ? QByteArray() : qCompress(png).toBase64();
            icon->strdata.setValue(context, stored.toStdString());
            // Holds the size of the PNG itself, not of the compressed or Base64 text.
            icon->datalength.setValue(context, static_cast<unsigned int>(png.size()));
            icon->format.setValue(context, std::string("png"));
            return true;
        },
        QCoreApplication::translate("Tev::VGRDataControl::IconController", "Change graph icon"), QString());
}

} // namespace Tev::VGRDataControl
