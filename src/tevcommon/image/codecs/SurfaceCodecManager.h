// The process-wide registry of image codec factories: merged format lists, the
// first-match choice of a codec, and loading and saving surfaces by file path.
// load and save may run on several threads at once; saves to one path are
// serialised by a per-path lock. Registration is meant for start-up.
#pragma once

#include "image/codecs/SurfaceCodec.h"

#include <QObject>

#include <memory>
#include <mutex>

namespace Tev::Image::Codec {

class SurfaceCodecManager : public QObject {
    Q_OBJECT
public:
    static SurfaceCodecManager& instance();

    SurfaceCodecManager();
    ~SurfaceCodecManager() override;

    // No duplicate check: a factory registered twice is asked twice.
    void registerFactory(const SurfaceCodecFactorySPtr& factory);
    void updateFormats();

    const FormatEntryList& readableFormats() const { return m_readableFormats; }
    const FormatEntryList& writableFormats() const { return m_writableFormats; }

    // The codec of the first factory that claims the device and format, even
    // when that factory fails to create one.
    SurfaceCodecSPtr findCodec(QIODevice* device, const QByteArray& format, Capabilities mode) const;
    SurfaceCodecSPtr codecForReading(QIODevice* device, const QByteArray& format) const;
    SurfaceCodecSPtr codecForWriting(QIODevice* device, const QByteArray& format) const;

    QByteArray formatForExtension(const QByteArray& extension) const;
    FormatEntryList extensionsForFormat(const QByteArray& formatKey) const;
    bool currentOptions(SurfaceCodecOptions& options, int rwType, const QByteArray& formatKey) const;
    bool declaredOptions(SurfaceCodecOptions& options, int rwType, const QByteArray& formatKey) const;
    bool setOptions(int rwType, const QByteArray& formatKey, const SurfaceCodecOptions::Values& values);

    // Empty on failure, with a warning; `error`, when given, then says why in
    // words for the user.
    Tev::Surfaces::SurfaceSPtr load(const QString& filePath, QString* error = nullptr) const;
    // Why load() would refuse the file, in the same words, as far as its
    // reader tells without decoding it (the file's format, the sizes and
    // layout its header declares: reading a header costs next to nothing, a
    // photograph's pixels up to seconds and gigabytes); empty when nothing
    // refuses it so far. Nothing of the file is kept.
    QString readRefusal(const QString& filePath) const;
    // Encodes the surface onto an open device with the codec and the current
    // write options of `suffix`, the given values over them; on failure
    // `error`, when given, says why.
    bool write(const Tev::Surfaces::SurfaceSPtr& surface, QIODevice* device, const QString& suffix,
               const SurfaceCodecOptions::Values* optionValues = nullptr, QString* error = nullptr) const;
    // Writes a new file beside the target (see Tev::CrucBase::SafeSaveFile:
    // made exclusively under an unguessable name, refused for a target or a
    // folder another user could change) and renames it over the target only
    // once the codec succeeded, so the existing file survives any failure.
    bool save(const Tev::Surfaces::SurfaceSPtr& surface, const QString& fileAbsPath,
              const SurfaceCodecOptions::Values* optionValues = nullptr, QString* error = nullptr) const;

    // Holds the save lock of one path until the last copy is dropped.
    static std::shared_ptr<void> lockSavePath(const QString& path);

signals:
    void formatsChanged();

private:
    Tev::Surfaces::SurfaceSPtr decode(const QString& filePath, QString* error) const;

    QList<SurfaceCodecFactorySPtr> m_factories;
    FormatEntryList m_readableFormats;
    FormatEntryList m_writableFormats;
};

} // namespace Tev::Image::Codec
