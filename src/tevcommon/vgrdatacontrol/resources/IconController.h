// The controller of one graph icon: decodes the stored image, replaces it as
// one undoable step and tells Qt users when the stored icon changed. Main
// thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Attributes.h"

#include <QByteArray>
#include <QImage>
#include <QObject>

namespace Tev::VGRDataControl {

class IconController : public QObject {
    Q_OBJECT
public:
    explicit IconController(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Icon>& icon);
    ~IconController() override;

    // Decoded from the stored bytes whatever their "format" says; null when
    // there is no icon, the icon is gone or the bytes do not decode.
    QImage icon() const;
    // The stored image file; empty when there is none.
    QByteArray iconData() const;
    // The image file an icon block stores; empty for none or a damaged block.
    // Reads without a controller, for readers off the main thread.
    static QByteArray storedBytes(const Tev::VGRData::Content::Icon& icon);
    // A null image clears the icon; others are stored as PNG.
    void setIcon(const QImage& image);

signals:
    void iconChangedSignal();

private:
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Icon> m_icon;
    Tev::Data::ListenerBridge<7, 1> m_bridge;
};

} // namespace Tev::VGRDataControl
