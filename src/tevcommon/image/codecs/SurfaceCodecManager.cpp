/*
 * Finds a codec for a file among the registered factories and runs loading, checking and saving
 * through it. The factories are asked in the order of their registration and the first that
 * accepts decides, so that order is a priority. Loading opens the file, rules out formats known to
 * be unread, decodes, and then checks the shape of the result. Saving holds a lock for the target
 * path, encodes into a staged file and puts that in the target's place at the end. Failure reasons
 * travel from codec to manager through the per-thread note in SurfaceCodec.
 */
#include "image/codecs/SurfaceCodecManager.h"

#include "core/files/SafeSaveFile.h"
#include "image/codecs/ImageFileProbe.h"
#include "image/codecs/header/ImageShapeRule.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <mutex>
#include <optional>

namespace Tev::Image::Codec {

namespace {

// Entries are compared as whole pairs: the same extension with another label stays as a second
// entry, and the first occurrence sets the order.
FormatEntryList mergedFormats(const QList<SurfaceCodecFactorySPtr>& factories, bool writable)
{
    FormatEntryList merged;
    for (const SurfaceCodecFactorySPtr& factory : factories) {
        const FormatEntryList entries = writable ? factory->writableFormats() : factory->readableFormats();
        for (const FormatEntry& entry : entries) {
            if (!merged.contains(entry))
                merged.append(entry);
        }
    }
    return merged;
}

// Taking the file name first keeps a dot in a folder name out of it: "a.b/scan" gives an empty
// suffix, "scan.tar.gz" gives "gz".
QString suffixOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace

SurfaceCodecManager& SurfaceCodecManager::instance()
{
    static SurfaceCodecManager manager;
    return manager;
}

SurfaceCodecManager::SurfaceCodecManager() = default;

SurfaceCodecManager::~SurfaceCodecManager()
{
    m_writableFormats.clear();
    m_readableFormats.clear();
    m_factories.clear();
}

void SurfaceCodecManager::registerFactory(const SurfaceCodecFactorySPtr& factory)
{
    // Appending gives the new factory the lowest priority: it is asked after those already there.
    m_factories.append(factory);
    updateFormats();
}

void SurfaceCodecManager::updateFormats()
{
    // Both lists are complete and in place before the signal goes out, so a slot that reads them
    // sees the new factory in both.
    FormatEntryList readable = mergedFormats(m_factories, false);
    FormatEntryList writable = mergedFormats(m_factories, true);
    m_readableFormats = std::move(readable);
    m_writableFormats = std::move(writable);
    emit formatsChanged();
}

SurfaceCodecSPtr SurfaceCodecManager::findCodec(QIODevice* device, const QByteArray& format, Capabilities mode) const
{
    // Iterating over a copy keeps the loop valid if the member list changes during a call into a
    // factory; Qt's implicit sharing makes the copy cheap.
    const QList<SurfaceCodecFactorySPtr> factories = m_factories;
    for (const SurfaceCodecFactorySPtr& factory : factories) {
        // The search ends at the first factory with the capability, even if its `create` returns
        // null. The factories probe the same device one after another, so each has to leave its
        // position unchanged.
        if (factory->capabilities(device, format) & mode)
            return factory->create(device, format);
    }
    return {};
}

SurfaceCodecSPtr SurfaceCodecManager::codecForReading(QIODevice* device, const QByteArray& format) const
{
    return findCodec(device, format, CanRead);
}

SurfaceCodecSPtr SurfaceCodecManager::codecForWriting(QIODevice* device, const QByteArray& format) const
{
    return findCodec(device, format, CanWrite);
}

QByteArray SurfaceCodecManager::formatForExtension(const QByteArray& extension) const
{
    const QList<SurfaceCodecFactorySPtr> factories = m_factories;
    for (const SurfaceCodecFactorySPtr& factory : factories) {
        // An empty key means that the factory does not know the extension, and the next one is
        // asked.
        QByteArray key = factory->formatForExtension(extension);
        if (!key.isEmpty())
            return key;
    }
    return {};
}

FormatEntryList SurfaceCodecManager::extensionsForFormat(const QByteArray& formatKey) const
{
    const QList<SurfaceCodecFactorySPtr> factories = m_factories;
    for (const SurfaceCodecFactorySPtr& factory : factories) {
        FormatEntryList entries = factory->extensionsForFormat(formatKey);
        if (!entries.isEmpty())
            return entries;
    }
    return {};
}

bool SurfaceCodecManager::currentOptions(SurfaceCodecOptions& options, int rwType, const QByteArray& formatKey) const
{
    const QList<SurfaceCodecFactorySPtr> factories = m_factories;
    for (const SurfaceCodecFactorySPtr& factory : factories) {
        // The options come from one factory, the first with an entry for the format; entries of
        // later factories are not merged in.
        if (factory->currentOptions(rwType, formatKey, options))
            return true;
    }
    return false;
}

bool SurfaceCodecManager::declaredOptions(SurfaceCodecOptions& options, int rwType, const QByteArray& formatKey) const
{
    const QList<SurfaceCodecFactorySPtr> factories = m_factories;
    for (const SurfaceCodecFactorySPtr& factory : factories) {
        if (factory->declaredOptions(rwType, formatKey, options))
            return true;
    }
    return false;
}

bool SurfaceCodecManager::setOptions(int rwType, const QByteArray& formatKey, const SurfaceCodecOptions::Values& values)
{
    const QList<SurfaceCodecFactorySPtr> factories = m_factories;
    // Every factory is offered the values, and those without the format ignore them. Their answers
    // are not collected, so true does not tell that a value was stored.
    for (const SurfaceCodecFactorySPtr& factory : factories)
        factory->setOptions(rwType, formatKey, values);
    return true;
}

Tev::Surfaces::SurfaceSPtr SurfaceCodecManager::load(const QString& filePath, QString* error) const
{
    return decode(filePath, error);
}

// An empty result means that nothing speaks against reading the file. The steps follow those of
// `decode` up to the decoding itself, so both give the same reason for the same early failure.
QString SurfaceCodecManager::readRefusal(const QString& filePath) const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // Peeking leaves the position at the start, where the factories and the codec expect the image
    // to begin.
    const QString unread = unreadFormatRefusal(file.peek(16));
    if (!unread.isEmpty())
        return unread;
    const SurfaceCodecSPtr codec = findCodec(&file, suffixOf(file.fileName()).toUtf8(), CanRead);
    if (!codec)
        return QCoreApplication::translate("SurfaceCodecManager", "it is of no image format the program reads");
    // Clears what an earlier read on this thread may have left, which would otherwise be given as
    // the reason for this file.
    SurfaceCodec::takeReadFailure();
    // The caller reports the refusal.
    const SurfaceCodec::CallerReportsReadFailures reportedByCaller;
    if (codec->passesChecksBeforeDecoding())
        return QString();
    const QString noted = SurfaceCodec::takeReadFailure();
    return noted.isEmpty() ? QCoreApplication::translate("SurfaceCodecManager", "the file is damaged") : noted;
}

Tev::Surfaces::SurfaceSPtr SurfaceCodecManager::decode(const QString& filePath, QString* error) const
{
    // The reason is stored only if the caller asked for one; the null surface tells of the failure
    // either way.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return Tev::Surfaces::SurfaceSPtr();
    };
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "FileTextureLoader >> Loading " << filePath << " Failed";
        return fail(file.errorString());
    }
    // Content of a format no codec reads is named, whatever the file's name
    // would have a codec try.
    const QString unread = unreadFormatRefusal(file.peek(16));
    if (!unread.isEmpty()) {
        qWarning() << "FileTextureLoader >> " << unread;
        return fail(unread);
    }
    Tev::Surfaces::SurfaceSPtr surface;
    {
        // The codec is bound to `file`, and this inner scope ends its life before the file's.
        const SurfaceCodecSPtr codec = findCodec(&file, suffixOf(file.fileName()).toUtf8(), CanRead);
        if (!codec) {
            qWarning() << "FileTextureLoader >> " << "Can't find image codec";
            return fail(QCoreApplication::translate("SurfaceCodecManager", "it is of no image format the program reads"));
        }
        // The slot is emptied before the read, so that a reason found afterwards comes from this
        // codec.
        SurfaceCodec::takeReadFailure();
        // One line in the log for the cause of a failure: the caller that
        // asks why reports it, the codec only noting it; otherwise the
        // codec's own line, or this one when the codec said nothing.
        bool read = false;
        {
            // The optional makes the guard depend on `error`, and its own scope ends the silence
            // right after the read, before anything else on this thread.
            std::optional<SurfaceCodec::CallerReportsReadFailures> reportedByCaller;
            if (error)
                reportedByCaller.emplace();
            read = codec->read(surface, nullptr);
        }
        if (!read) {
            const QString noted = SurfaceCodec::takeReadFailure();
            if (!error && noted.isEmpty())
                qWarning() << "FileTextureLoader >> " << "Can't load file: corrupted file ?";
            return fail(noted.isEmpty() ? QCoreApplication::translate("SurfaceCodecManager", "the file is damaged")
                                        : noted);
        }
    }
    // The readers that cannot tell an image's shape before they decode it
    // (PSD, DDS, a JPEG 2000 file whose size marker the header check does
    // not reach) are held to the same rule once they have.
    const QString shape = surface ? imageShapeRefusal(surface->width(), surface->height()) : QString();
    // A surface that decoded well can still be refused here; the caller then gets null and the
    // decoded pixels are released.
    if (!shape.isEmpty()) {
        if (!error)
            qWarning().noquote() << "FileTextureLoader >> " << shape;
        return fail(shape);
    }
    return surface;
}

bool SurfaceCodecManager::write(const Tev::Surfaces::SurfaceSPtr& surface, QIODevice* device, const QString& suffix,
                                const SurfaceCodecOptions::Values* optionValues, QString* error) const
{
    // The writer is chosen by the suffix, not by the surface, and the search comes first so that
    // an unknown suffix fails before options are gathered.
    const SurfaceCodecSPtr codec = findCodec(device, suffix.toLatin1(), CanWrite);
    if (!codec) {
        if (error)
            *error = QCoreApplication::translate("SurfaceCodecManager", "No image writer for '%1' files").arg(suffix);
        return false;
    }
    SurfaceCodecOptions options;
    bool haveOptions = false;
    const QByteArray formatKey = formatForExtension(suffix.toLatin1());
    // This overwrites the whole of `options`, so it has to come before the caller's values are
    // laid over it.
    if (!formatKey.isEmpty())
        haveOptions = currentOptions(options, WriteOptions, formatKey);
    // The caller's values win for this one write and are not stored: with a current quality of 90
    // and a passed 75, the codec gets 75 and the next write starts from 90 again. Invalid values
    // leave the current ones standing.
    if (optionValues) {
        for (auto it = optionValues->cbegin(); it != optionValues->cend(); ++it) {
            if (it.value().isValid())
                options.values.insert(it.key(), it.value());
        }
        haveOptions = true;
    }
    // The codec gets null when there are neither stored nor passed options, which differs from an
    // empty set: a caller passing an empty table still makes it non-null.
    if (!codec->write(surface, haveOptions ? &options : nullptr)) {
        if (error)
            *error = QCoreApplication::translate("SurfaceCodecManager", "The image could not be encoded as '%1'")
                         .arg(suffix);
        return false;
    }
    return true;
}

bool SurfaceCodecManager::save(const Tev::Surfaces::SurfaceSPtr& surface, const QString& fileAbsPath,
                               const SurfaceCodecOptions::Values* optionValues, QString* error) const
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (fileAbsPath.isEmpty())
        return fail(QCoreApplication::translate("SurfaceCodecManager", "No file name given"));
    // The folders are created before the staged file is opened; if that does not succeed, the
    // failure shows when opening.
    QDir().mkpath(QFileInfo(fileAbsPath).absolutePath());
    // Held until the function returns, so two saves to one path in this process run one after the
    // other. Being declared before `staged`, it is released after the staged file is gone.
    const std::shared_ptr<void> pathLock = lockSavePath(QFileInfo(fileAbsPath).absoluteFilePath());

    // Staged in a file made for this save alone, under a name nobody can
    // guess, never through a link, a FIFO or a file of another user that a
    // fixed name beside the target would let anyone plant; it replaces the
    // target in one rename, so the old file survives any failure. Readable,
    // so that a codec can mend what its library wrote without a second copy.
    Tev::CrucBase::SafeSaveFile staged(fileAbsPath);
    if (!staged.open(QIODevice::ReadWrite))
        return fail(staged.errorString());
    QString reason;
    if (!write(surface, &staged, suffixOf(fileAbsPath), optionValues, &reason)) {
        // Cancelling has to come before the commit, which would otherwise put a partly written
        // image in the target's place.
        staged.cancelWriting();
        staged.commit();
        return fail(reason);
    }
    const QFileInfo target(fileAbsPath);
    // A rename needs write permission on the folder, not on the file it replaces, so a read-only
    // target would be replaced without this test. A target that does not exist yet passes.
    if (target.exists() && !target.isWritable()) {
        staged.cancelWriting();
        staged.commit();
        return fail(QCoreApplication::translate("SurfaceCodecManager", "'%1' may not be replaced").arg(fileAbsPath));
    }
    // A device error (disk full...) after a codec reported success still
    // fails the commit: the old target stays.
    if (!staged.commit())
        return fail(staged.errorString());
    return true;
}

std::shared_ptr<void> SurfaceCodecManager::lockSavePath(const QString& path)
{
    static std::mutex registryMutex; // guards `locks`; held while waiting for a busy path
    static QHash<QString, std::shared_ptr<std::mutex>> locks;

    // The registry lock also protects the reference into the hash, which an insertion by another
    // thread could invalidate.
    std::lock_guard<std::mutex> registryLock(registryMutex);
    std::shared_ptr<std::mutex>& pathMutex = locks[path];
    if (!pathMutex)
        pathMutex = std::make_shared<std::mutex>();
    // Waits while another save holds the path. The mutex is not recursive, so a thread that still
    // holds a path must not ask for it again.
    pathMutex->lock();
    std::shared_ptr<std::mutex> held = pathMutex;
    // The returned pointer is a lock handle: when its last copy goes, the deleter unlocks instead
    // of deleting. The captured `held` keeps the mutex alive until then. Unlocking does not take
    // the registry lock, so a holder can release its path while another thread waits above. The
    // last copy has to go on the thread that took the lock, as std::mutex requires.
    return std::shared_ptr<void>(held.get(), [held](void*) { held->unlock(); });
}

} // namespace Tev::Image::Codec
