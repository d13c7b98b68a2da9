// The machine's GPU adapters with their driver check against a minimum
// driver version per vendor, and the adapter that drives the OpenGL context,
// whose video memory the GPU record reports. On this platform the adapters
// come from /sys/class/drm. Main thread only: the list is a process-wide
// value without a lock, made on first use.
#pragma once

#include "systeminfo/RuntimeInfo.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace Tev::RuntimeInfo {

struct GpuAdapter {
    QString description;
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    QString driverVersion;
    // High 32 bits: product and version; low 32 bits: sub-version and build.
    // 0 when the platform does not tell it.
    std::uint64_t driverVersionNumber = 0;
    bool supported = false;
    QString minimumDriverVersion;
    QString minimumDriverName;
    QString driverDownloadPage;
    bool outdated = false;
    // Where the platform describes the adapter (its sysfs device folder).
    QString devicePath;
};

// The record of one adapter with the driver table applied.
GpuAdapter makeGpuAdapter(const QString& description, std::uint32_t vendorId, std::uint32_t deviceId,
                          std::uint64_t driverVersionNumber);

// The process-wide list, filled from the platform whenever a request finds
// it empty.
QList<GpuAdapter>& gpuAdapters();
// The same list as it stands, without detecting anything: empty until the
// first request of gpuAdapters().
const QList<GpuAdapter>& detectedGpuAdapters();
void listGpuAdapters(QList<GpuAdapter>& adapters);
// The adapters of a drm class folder laid out as /sys/class/drm.
void listGpuAdapters(QList<GpuAdapter>& adapters, const QString& drmFolder);

QString driverVersionText(std::uint32_t high, std::uint32_t low);
int findGlAdapter(const GpuInfo& info, const QList<GpuAdapter>& adapters);
// Video memory of the adapter driving the current context, 0 when unknown.
void readVideoMemory(GpuInfo& info);
void logGpuAdapters(const QList<GpuAdapter>& adapters);

} // namespace Tev::RuntimeInfo
