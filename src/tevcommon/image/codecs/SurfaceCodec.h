// The two codec interfaces every image file format plugs into: a factory that
// claims devices and formats and keeps per-format option tables, and a codec
// bound to one device that reads or writes one surface.
#pragma once

#include "image/codecs/SurfaceCodecOptions.h"
#include "image/core/Surface.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include <cstdint>

class QIODevice;

namespace Tev::Image::Codec {

// Read/write kind; indexes the option tables.
enum RWType : int32_t { ReadOptions = 0, WriteOptions = 1 };

enum Capability : uint32_t { CanRead = 1, CanWrite = 2 };
using Capabilities = uint32_t;

// (extension without the dot, human-readable label)
using FormatEntry = QPair<QString, QString>;
using FormatEntryList = QList<FormatEntry>;

class SurfaceCodec {
public:
    virtual ~SurfaceCodec();
    // True only when `surface` holds the decoded image; `options`, when given,
    // receives metadata found in the file.
    virtual bool read(Tev::Surfaces::SurfaceSPtr& surface, SurfaceCodecOptions* options) = 0;
    virtual bool write(const Tev::Surfaces::SurfaceSPtr& surface, const SurfaceCodecOptions* options) = 0;
    // Whether `read` gets past what its reader can tell of the device's image
    // without decoding a pixel (its format, the sizes and layout its header
    // declares); when not, why is noted as for a failed read. The device's
    // position is left where it was. The default checks nothing.
    virtual bool passesChecksBeforeDecoding();

    // Why the last read on this thread failed, as a codec noted it for the
    // user (the log has the details too); taking it clears it.
    static void noteReadFailure(const QString& reason);
    static QString takeReadFailure();

    // While one lives on a thread, the reads there leave the report of a
    // failure to its caller: a codec notes the reason and logs nothing, so
    // that the log has one line for each cause.
    class CallerReportsReadFailures {
    public:
        CallerReportsReadFailures();
        ~CallerReportsReadFailures();
        CallerReportsReadFailures(const CallerReportsReadFailures&) = delete;
        CallerReportsReadFailures& operator=(const CallerReportsReadFailures&) = delete;

    private:
        bool m_before;
    };
    static bool callerReportsReadFailures();
};

using SurfaceCodecSPtr = QSharedPointer<SurfaceCodec>;

class SurfaceCodecFactory {
public:
    SurfaceCodecFactory();
    virtual ~SurfaceCodecFactory();
    SurfaceCodecFactory(const SurfaceCodecFactory&) = delete;
    SurfaceCodecFactory& operator=(const SurfaceCodecFactory&) = delete;

    // A factory that probes the content leaves the device's position as it found it.
    virtual Capabilities capabilities(QIODevice* device, const QByteArray& format) const = 0;
    virtual SurfaceCodecSPtr create(QIODevice* device, const QByteArray& format) const = 0;
    virtual FormatEntryList readableFormats() const = 0;
    virtual FormatEntryList writableFormats() const = 0;
    virtual QByteArray formatForExtension(const QByteArray& extension) const;
    virtual FormatEntryList extensionsForFormat(const QByteArray& formatKey) const;

    // Keeps current values set earlier and adds defaults for new keys only.
    bool registerOptions(int rwType, const QByteArray& formatKey, const SurfaceCodecOptions& options);
    // Both leave `options` untouched and return false when the format has no entry.
    bool currentOptions(int rwType, const QByteArray& formatKey, SurfaceCodecOptions& options) const;
    bool declaredOptions(int rwType, const QByteArray& formatKey, SurfaceCodecOptions& options) const;
    bool setOptions(int rwType, const QByteArray& formatKey, const SurfaceCodecOptions::Values& values);

private:
    struct FormatOptions {
        SurfaceCodecOptions declared;
        SurfaceCodecOptions current;
    };
    using OptionTable = QHash<QByteArray, FormatOptions>;

    const OptionTable* table(int rwType) const;
    OptionTable* table(int rwType);

    OptionTable m_tables[2];
};

using SurfaceCodecFactorySPtr = QSharedPointer<SurfaceCodecFactory>;

} // namespace Tev::Image::Codec
