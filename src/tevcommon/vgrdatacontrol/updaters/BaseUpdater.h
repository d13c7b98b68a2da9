// Common base of every updater of the chain: it keeps the updater's version,
// its minimum version and whether it establishes a new format version.
#pragma once

#include "vgrdatacontrol/reading/Extensions.h"

#include <QObject>

namespace Tev::VGRDataControl {

template <class I>
class BaseUpdater : public QObject, public I {
public:
    enum Flag : quint8 { SetsFormatVersion = 1 };

    BaseUpdater(const Version& version, int flags) : m_version(version), m_flags(static_cast<quint8>(flags)) {}
    BaseUpdater(const Version& version, const Version& minimumVersion, int flags)
        : m_version(version), m_minimumVersion(minimumVersion), m_flags(static_cast<quint8>(flags))
    {
    }

    Version formatVersion() const override { return (m_flags & SetsFormatVersion) ? m_version : Version(); }
    Version updaterVersion() const override { return m_version; }
    Version minimumVersion() const override { return m_minimumVersion; }

protected:
    Version m_version;
    Version m_minimumVersion;
    quint8 m_flags = 0;
};

} // namespace Tev::VGRDataControl
