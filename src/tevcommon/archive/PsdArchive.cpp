/*
 * Presents a PSD as a root image with one child entry for each usable layer or mask image, letting
 * the psdparse program do the decoding. Calls that look at entries first compare the parent's
 * modification time with the stamp of the last rebuild; when the document is newer or the work
 * folder is gone, psdparse describes it afresh in psd.xml and the records are built from that.
 * Opening an entry extracts that layer on first use. One mutex and two wait conditions keep
 * rebuilds and extractions apart.
 */
#include "archive/PsdArchive.h"

#include "archive/ArchiveUrl.h"
#include "core/logging/Log.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/core/Surface.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QWaitCondition>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Tev::Archive {

namespace {

const QString LogCategory = QStringLiteral("PSD IMPORT");
// Context name that parseDescription() sets for the composite and later compares to tell it from a
// layer. It holds none of the characters stripped or replaced in layer names, so it passes that
// cleaning unchanged.
const QString RootMarker = QStringLiteral("__ROOT__17YF5BFT9875687YJNN__");
constexpr int StartTimeoutMs = 30000;
// A helper that has not finished by then is taken as hung and killed.
constexpr int FinishTimeoutMs = 300000;

// One entry of the document as psd.xml describes it. Records are copied out under the lock, so a
// caller can go on using its copy while a rebuild replaces the table.
struct PsdLayerRecord {
    EntryInfoSPtr entry;
    QStringList children;
    // The image that is handed out. For raw output this is the converted .exr, and rawFile is what
    // psdparse writes; otherwise rawFile stays empty.
    QString file;
    QString rawFile;
    // NAME attribute of the image element; it selects the layer for psdparse and is the key of the
    // extraction marks.
    QString layerId;
    QRect rect;
    // 0 for a layer or the composite, 2 for a mask whose default colour is 0, 1 for a mask with
    // another default colour.
    int maskKind = 0;
    bool isRoot = false;
    bool isRaw = false;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint32_t channels = 0;
};

// Maps the spellings of the root that isRootPath() accepts to "/", the key of the root record.
// Applying it to a key again changes nothing, which entryList() relies on.
QString keyOf(const QString& path)
{
    return isRootPath(path) ? QStringLiteral("/") : path;
}

// Leaves value alone when the text is missing or is no unsigned number, so an absent ROWS, COLS or
// CHANNELS keeps the record's 0.
bool parseUnsigned(const QStringRef& text, uint32_t& value)
{
    bool ok = false;
    const uint32_t parsed = text.toUInt(&ok);
    if (ok)
        value = parsed;
    return ok;
}

} // namespace

// The archive's private state. Its mutex guards every field below it; it is
// never held while psdparse runs, so readers of other archives never wait on
// a helper process.
class PsdArchive::Impl : public QObject {
public:
    Impl(PsdArchive* owner, IArchiveSPtr parent, const QString& url, const QString& psdparsePath,
         const QDir& workBase);
    ~Impl() override;

    void ensureUpToDate();
    bool findRecord(const QString& path, PsdLayerRecord& record);
    // Opens the image of the record of `path`, extracting it on this thread
    // or waiting for the thread that does. Null when there is no such record
    // or no image.
    QIODeviceSPtr requestLayer(const QString& path);

    QString url;
    QString localPath;
    IArchiveSPtr parent;
    PsdArchive* owner;
    QString psdparsePath;

private:
    // Ends a layer's in-flight mark, set when its extraction was claimed.
    class InFlightMark {
    public:
        InFlightMark(Impl& impl, const QString& layerId) : m_impl(impl), m_layerId(layerId) {}
        ~InFlightMark();
        InFlightMark(const InFlightMark&) = delete;
        InFlightMark& operator=(const InFlightMark&) = delete;

    private:
        Impl& m_impl;
        QString m_layerId;
    };

    static QIODeviceSPtr openImage(const PsdLayerRecord& record);
    bool runPsdparse(QStringList arguments);
    bool parseDescription(const QString& path);
    void extractLayer(const PsdLayerRecord& record);
    Tev::Surfaces::SurfaceSPtr rawToSurface(const QString& rawFile, uint32_t width, uint32_t height,
                                            uint32_t channels, uint32_t depth);
    bool writeSurface(const Tev::Surfaces::SurfaceSPtr& surface, const QString& path);
    static bool removeFolder(const QDir& folder);
    bool createWorkFolder();
    bool isInsideWorkFolder(const QString& path) const;

    QMutex m_lock; // guards all members from here down
    // Keyed by "/" for the composite and by "/name.suffix" for the rest, such as "/Sky.png".
    QHash<QString, PsdLayerRecord> m_entries;
    QWaitCondition m_rebuilt;
    // Stays set while a rebuild gives up the lock to run psdparse; ensureUpToDate() and
    // requestLayer() wait on m_rebuilt until it clears.
    bool m_rebuilding = false;
    QSize m_documentSize;
    QDir m_workFolder;
    // Modification time of the parent's entry at the last rebuild, 0 before the first.
    uint32_t m_stamp = 0;
    // Layer ids with the stamp of the document their extraction belongs to; a mark counts only
    // while that equals m_stamp.
    QHash<QString, uint32_t> m_extracted;
    // Ids whose extraction is running, added by the thread that claims them and removed by its
    // InFlightMark.
    QStringList m_extracting;
    QWaitCondition m_extractionEnded;
    uint32_t m_depth = 0;
};

PsdArchive::Impl::Impl(PsdArchive* owner_, IArchiveSPtr parent_, const QString& url_, const QString& psdparsePath_,
                       const QDir& workBase)
    : url(url_), parent(std::move(parent_)), owner(owner_), psdparsePath(psdparsePath_)
{
    const EntryInfoSPtr entry = parent ? parent->entryInfo(url) : EntryInfoSPtr();
    const QString prefix = entry ? entry->name : QStringLiteral("psd");
    // The name must not be guessable: the base may lie in a shared temporary folder.
    do {
        m_workFolder = QDir(workBase.absoluteFilePath(
            prefix + QString::number(QRandomGenerator::system()->generate64(), 36)));
    } while (m_workFolder.exists());

    // The parent's device is opened to learn which disk file backs it, since psdparse is given a
    // path. A device that is not a file leaves localPath empty.
    if (parent) {
        const QIODeviceSPtr device = parent->open(url);
        if (auto* file = qobject_cast<QFileDevice*>(device.data()))
            localPath = QDir::toNativeSeparators(file->fileName());
    }
}

PsdArchive::Impl::~Impl()
{
    // Images already handed out are open files in this folder; on a Unix system they stay readable
    // after the removal.
    removeFolder(m_workFolder);
}

// Rebuilds the table when the parent's entry is newer than the last rebuild or the work folder
// does not exist, which also covers the first call. One thread rebuilds at a time; the others wait
// and then test the stamp themselves. Relies on a parent, which canHandle() demands.
void PsdArchive::Impl::ensureUpToDate()
{
    QMutexLocker locker(&m_lock);
    while (m_rebuilding)
        m_rebuilt.wait(&m_lock);
    const EntryInfoSPtr entry = parent->entryInfo(url);
    if (entry && m_stamp >= entry->lastModified && m_workFolder.exists())
        return;

    // Set before the wait below: requestLayer() claims nothing while it is set, so the list of
    // running extractions can only shrink.
    m_rebuilding = true;
    // Layer runs write into the folder that is about to go and belong to the
    // entries that are about to be dropped: let them end before either goes,
    // so that no image of the old document is taken for one of the new.
    while (!m_extracting.isEmpty())
        m_extractionEnded.wait(&m_lock);
    m_entries.clear();
    m_extracted.clear();
    removeFolder(m_workFolder);
    // Without a parent entry the table stays empty and the folder stays gone, so the next call
    // tries again.
    if (entry) {
        m_stamp = entry->lastModified;
        PsdLayerRecord root;
        root.isRoot = true;
        root.entry = EntryInfoSPtr::create();
        root.entry->name = entry->name;
        root.entry->suffix = entry->suffix;
        root.entry->isFile = true;
        root.entry->lastModified = m_stamp;
        // The plain root goes in before the run because parseDescription() takes the document's
        // name and suffix from it. If psdparse fails, it remains as the sole entry, with no image
        // to open.
        m_entries.insert(QStringLiteral("/"), root);

        const QString folder = QDir::toNativeSeparators(m_workFolder.absolutePath());
        locker.unlock();
        const bool described = runPsdparse({QStringLiteral("-x"), QStringLiteral("-m"), QStringLiteral("-l"),
                                            QStringLiteral("-n"), QStringLiteral("-d"), folder});
        locker.relock();
        if (described)
            parseDescription(m_workFolder.absoluteFilePath(QStringLiteral("psd.xml")));
    }
    m_rebuilding = false;
    m_rebuilt.wakeAll();
}

bool PsdArchive::Impl::findRecord(const QString& path, PsdLayerRecord& record)
{
    QMutexLocker locker(&m_lock);
    auto it = m_entries.constFind(keyOf(path));
    if (it == m_entries.constEnd())
        return false;
    record = it.value();
    return true;
}

// Makes the folder with access for its owner alone. The parents come from mkpath(), the last step
// from mkdir(), which fails with EEXIST instead of silently accepting what is already there. It is
// called before each psdparse run, so later runs normally take the EEXIST branch.
bool PsdArchive::Impl::createWorkFolder()
{
    const QString path = m_workFolder.absolutePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    // Only a folder of ours that is a real folder may be reused.
    struct stat status;
    // lstat() does not follow links, so a link under this name is refused even when it leads to a
    // folder.
    return ::lstat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

// Runs the helper to its end on the calling thread, with the document's path as the last argument.
// True means a normal exit with code 0; failures are logged here. Call it without m_lock, as it
// can block for minutes.
bool PsdArchive::Impl::runPsdparse(QStringList arguments)
{
    if (!createWorkFolder()) {
        Tev::Core::Log::warning(LogCategory, QStringLiteral("cannot create the work folder %1")
                                                 .arg(m_workFolder.absolutePath()));
        return false;
    }
    arguments << localPath;
    QProcess process;
    // Error text joins the normal output, so the one readAll() below yields both for the log.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(psdparsePath, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(StartTimeoutMs)) {
        Tev::Core::Log::warning(LogCategory, QStringLiteral("psdparse did not start: %1").arg(process.errorString()));
        return false;
    }
    // A helper that reads its input meets the end at once instead of waiting for data nobody
    // sends.
    process.closeWriteChannel();
    if (!process.waitForFinished(FinishTimeoutMs)) {
        process.kill();
        // Lets the killed process end before the QProcess object is destroyed; the start timeout
        // bounds this wait too.
        process.waitForFinished(StartTimeoutMs);
        Tev::Core::Log::warning(LogCategory, QStringLiteral("psdparse did not finish within %1 s on %2 and was stopped")
                                                 .arg(FinishTimeoutMs / 1000)
                                                 .arg(localPath));
        return false;
    }
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // Tested before the exit code, which means nothing after a crash.
    if (process.exitStatus() != QProcess::NormalExit) {
        Tev::Core::Log::warning(LogCategory, QStringLiteral("psdparse crashed on %1").arg(localPath));
        return false;
    }
    if (process.exitCode() != 0) {
        Tev::Core::Log::warning(LogCategory, QStringLiteral("psdparse failed on %1 (exit code %2): %3")
                                                 .arg(localPath)
                                                 .arg(process.exitCode())
                                                 .arg(output));
        return false;
    }
    return true;
}

// Compares the paths as text after cleaning, so "/tmp/w/../x.png" becomes "/tmp/x.png" and fails
// for the folder "/tmp/w". The '/' added to the folder matters: without it "/tmp/w2/a.png" would
// pass.
bool PsdArchive::Impl::isInsideWorkFolder(const QString& path) const
{
    const QString folder = QDir::cleanPath(m_workFolder.absolutePath()) + QLatin1Char('/');
    const QString cleaned = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
    return cleaned.startsWith(folder) && cleaned.size() > folder.size();
}

// Fills m_entries in one pass over psd.xml. A LAYER, LAYERMASK or COMPOSITE element sets the
// context, and the PNG or RAW element after it turns that into a record. Needs m_lock held and the
// root record in place. An XML error ends the pass but keeps the records made so far, and the
// result is still true.
bool PsdArchive::Impl::parseDescription(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // Read as Latin-1, any byte is a character; a layer name whose bytes are not valid UTF-8 would
    // otherwise stop the reader with an error.
    bytes.replace("encoding='UTF-8'", "encoding='ISO-8859-1'");

    const EntryInfoSPtr documentEntry = m_entries.value(QStringLiteral("/")).entry;
    const QString resourcesLabel = QStringLiteral("%1_%2").arg(documentEntry->name, QStringLiteral("RESOURCES"));

    struct Context {
        QString name;
        QRect rect;
        int maskKind = 0;
    } context;
    auto attribute = [](const QXmlStreamReader& reader, const char* name) {
        return reader.attributes().value(QLatin1String(name));
    };

    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid) {
            Tev::Core::Log::warning(LogCategory, QStringLiteral("XML parse error: %1 (line %2)")
                                                     .arg(reader.errorString())
                                                     .arg(reader.lineNumber()));
            break;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef element = reader.name();
        if (element == QLatin1String("PSD")) {
            // Must be known before the COMPOSITE element, whose rectangle is made from it.
            m_documentSize = QSize(attribute(reader, "COLUMNS").toInt(), attribute(reader, "ROWS").toInt());
            parseUnsigned(attribute(reader, "DEPTH"), m_depth);
        } else if (element == QLatin1String("LAYER")) {
            context.name = attribute(reader, "NAME").toString();
            context.rect = QRect(attribute(reader, "LEFT").toInt(), attribute(reader, "TOP").toInt(),
                                 attribute(reader, "WIDTH").toInt(), attribute(reader, "HEIGHT").toInt());
            context.maskKind = 0;
        } else if (element == QLatin1String("LAYERMASK")) {
            // Extends the name left by the layer before it, so the PNG mask of "Sky" becomes the
            // entry "/Sky.mask.png".
            context.name += QStringLiteral(".mask");
            context.rect = QRect(attribute(reader, "LEFT").toInt(), attribute(reader, "TOP").toInt(),
                                 attribute(reader, "RIGHT").toInt(), attribute(reader, "BOTTOM").toInt());
            context.maskKind = attribute(reader, "DEFAULTCOLOR").toInt() == 0 ? 2 : 1;
        } else if (element == QLatin1String("COMPOSITE")) {
            context.name = RootMarker;
            context.rect = QRect(QPoint(0, 0), m_documentSize);
            context.maskKind = 0;
        } else if (element == QLatin1String("PNG") || element == QLatin1String("RAW")) {
            // A rectangle of width 0 and height 0 is null, so an empty layer makes no entry. The
            // rectangle is also cleared below once used, so a second image element without a new
            // context is passed over.
            if (context.rect.isNull())
                continue;
            PsdLayerRecord record;
            record.layerId = attribute(reader, "NAME").toString();
            record.rect = context.rect;
            record.maskKind = context.maskKind;
            context.name.remove(QLatin1Char('#'));
            context.name.remove(QLatin1Char('?'));
            // A layer name is one entry name inside the document: with a
            // separator it would become a path, one that ".." leads out of.
            context.name.replace(QLatin1Char('/'), QLatin1Char('_'));
            context.name.replace(QLatin1Char('\\'), QLatin1Char('_'));
            const QString file = attribute(reader, "FILE").toString();
            const QString layerName = context.name;
            context.rect = QRect();
            context.maskKind = 0;
            // psdparse names its own output; a description that points elsewhere is not trusted.
            if (!isInsideWorkFolder(file)) {
                Tev::Core::Log::warning(LogCategory,
                                        QStringLiteral("psd.xml names a file outside the work folder: %1").arg(file));
                continue;
            }

            record.entry = EntryInfoSPtr::create();
            record.entry->isFile = true;
            record.entry->lastModified = m_stamp;
            QString path;
            if (layerName == RootMarker) {
                record.isRoot = true;
                path = QStringLiteral("/");
                record.entry->name = documentEntry->name;
                record.entry->suffix = documentEntry->suffix;
                record.entry->isDir = true;
            } else {
                const QString suffix = element == QLatin1String("PNG") ? QStringLiteral("png") : QStringLiteral("raw");
                record.entry->labels = QStringList{resourcesLabel};
                record.entry->suffix = suffix;
                QString entryName = layerName;
                const QDir root(QStringLiteral("/"));
                // Both values go in through one arg() call, so a "%2" inside a layer name stays as
                // it is.
                path = root.absoluteFilePath(QStringLiteral("%1.%2").arg(entryName, suffix));
                // Layer names may repeat: three PNG layers "Sky" get the paths "/Sky.png",
                // "/Sky(1).png" and "/Sky(2).png". Without this a later insert would replace the
                // earlier record.
                for (int k = 1; m_entries.contains(path); ++k) {
                    entryName = QStringLiteral("%1(%2)").arg(layerName).arg(k);
                    path = root.absoluteFilePath(QStringLiteral("%1.%2").arg(entryName, suffix));
                }
                record.entry->name = entryName;
                record.entry->attributes.insert(QStringLiteral("supportsize"), m_documentSize);
                record.entry->attributes.insert(QStringLiteral("offset"), record.rect.topLeft());
                if (record.maskKind != 0)
                    record.entry->attributes.insert(QStringLiteral("clearcolorblack"), record.maskKind == 2);
            }
            parseUnsigned(attribute(reader, "ROWS"), record.rows);
            parseUnsigned(attribute(reader, "COLS"), record.columns);
            parseUnsigned(attribute(reader, "CHANNELS"), record.channels);
            record.file = file;
            // For "/w/a.raw" the last 3 characters are swapped, which gives "/w/a.exr";
            // extractLayer() writes that file from the raw one. The suffix shown in the entry is
            // not changed by this.
            if (QFileInfo(file).suffix().toLower().endsWith(QLatin1String("raw"))) {
                record.rawFile = file;
                record.file = file.left(file.size() - 3) + QStringLiteral("exr");
                record.isRaw = true;
            }

            PsdLayerRecord& root = m_entries[QStringLiteral("/")];
            if (record.isRoot) {
                // The composite's record replaces the plain root, so the children gathered so far
                // must move over to it. They are turned round on the way: A, B, C in the
                // description are listed as C, B, A.
                QStringList children = root.children;
                std::reverse(children.begin(), children.end());
                record.children = children;
                root = record;
            } else {
                m_entries.insert(path, record);
                root.children << path;
            }
        }
    }
    return true;
}

QIODeviceSPtr PsdArchive::Impl::requestLayer(const QString& path)
{
    QMutexLocker locker(&m_lock);
    // The record is looked up again after every wait: a rebuild in between
    // replaces it, and its image must then come from the new document.
    PsdLayerRecord record;
    for (;;) {
        while (m_rebuilding)
            m_rebuilt.wait(&m_lock);
        const auto it = m_entries.constFind(keyOf(path));
        if (it == m_entries.constEnd())
            return {};
        record = it.value();
        const auto extracted = m_extracted.constFind(record.layerId);
        // Opened under the lock: a rebuild removes the image only while it holds it.
        if (extracted != m_extracted.constEnd() && extracted.value() == m_stamp)
            return openImage(record);
        // Nobody has the layer in hand, so this thread takes it. Otherwise it waits, and the next
        // turn finds the ended extraction or a rebuilt table.
        if (!m_extracting.contains(record.layerId))
            break;
        m_extractionEnded.wait(&m_lock);
    }
    // Claimed under the same hold of the lock as the test above, or two threads could both start
    // psdparse for one layer.
    m_extracting << record.layerId;
    // The extraction and the mark's destructor take the lock themselves, and this QMutex cannot be
    // locked twice by one thread.
    locker.unlock();
    // Waiters and a pending rebuild wait for the mark to go, so it goes
    // however the extraction ends, and only once the image is open.
    const InFlightMark mark(*this, record.layerId);
    extractLayer(record);
    return openImage(record);
}

// A missing image shows up here, as a file that cannot be opened and a null result.
QIODeviceSPtr PsdArchive::Impl::openImage(const PsdLayerRecord& record)
{
    if (record.file.isEmpty())
        return {}; // no image element was described for it
    auto file = QSharedPointer<QFile>::create(record.file);
    if (!file->open(QIODevice::ReadOnly)) {
        Tev::Core::Log::warning(LogCategory, file->errorString());
        return {};
    }
    return file;
}

// Threads waiting for different layers and a pending rebuild share this condition, so all are
// woken and test again what they wait for.
PsdArchive::Impl::InFlightMark::~InFlightMark()
{
    QMutexLocker locker(&m_impl.m_lock);
    m_impl.m_extracting.removeAll(m_layerId);
    m_impl.m_extractionEnded.wakeAll();
}

// Runs psdparse for one layer and converts raw output. Called by the thread that claimed the id,
// without the lock, which is taken only briefly to read or change shared state.
void PsdArchive::Impl::extractLayer(const PsdLayerRecord& record)
{
    Tev::Core::Log::info(LogCategory, QStringLiteral("requestExtractLayer START %1").arg(record.layerId));
    QString folder;
    {
        QMutexLocker locker(&m_lock);
        m_extracted.remove(record.layerId);
        folder = QDir::toNativeSeparators(m_workFolder.absolutePath());
    }
    Tev::Core::Log::info(LogCategory, QStringLiteral("requestExtractLayer Extracting %1").arg(record.layerId));
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("-w")};
    if (record.isRoot)
        arguments << QStringLiteral("--writepsd");
    else if (!record.layerId.isEmpty())
        arguments << QStringLiteral("--layernameno") << record.layerId;
    arguments << QStringLiteral("-d") << folder;
    runPsdparse(arguments);
    Tev::Core::Log::info(LogCategory, QStringLiteral("requestExtractLayer Extracting Done %1").arg(record.layerId));
    // The conversion comes before the mark below, so a thread that sees the mark never opens an
    // .exr still being written.
    if (record.isRaw) {
        uint32_t depth = 0;
        {
            QMutexLocker locker(&m_lock);
            depth = m_depth;
        }
        writeSurface(rawToSurface(record.rawFile, record.columns, record.rows, record.channels, depth), record.file);
    }
    {
        QMutexLocker locker(&m_lock);
        // m_stamp is still the one the record was made under, because a rebuild waits for this
        // thread's claim to end before changing it.
        m_extracted.insert(record.layerId, m_stamp);
    }
    Tev::Core::Log::info(LogCategory, QStringLiteral("requestExtractLayer End %1").arg(record.layerId));
}

// Turns a file of consecutive channel planes, holding big-endian 32-bit floats, into a surface
// with interleaved channels. Returns null for another depth or channel count, an unreadable file
// or a size that does not fit.
Tev::Surfaces::SurfaceSPtr PsdArchive::Impl::rawToSurface(const QString& rawFile, uint32_t width, uint32_t height,
                                                          uint32_t channels, uint32_t depth)
{
    using namespace Tev::Surfaces;
    if (depth != 32 || channels == 0)
        return {};
    if (channels != 3 && channels != 4)
        return {};
    QFile file(rawFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    const qint64 planeBytes = size / channels;
    const qint64 needed = qint64(width) * height * 4;
    // For 2 by 1 pixels and 3 channels a plane needs 8 bytes. A file of 24 bytes fits exactly, one
    // of 30 gives planes of 10 whose last 2 bytes are ignored, and one of 25 does not divide
    // evenly and is refused.
    if (size % channels != 0 || planeBytes < needed || needed == 0)
        return {};
    std::vector<QByteArray> planes(channels);
    for (uint32_t c = 0; c < channels; ++c) {
        // A short read is a failure, since the loops below index the planes without further
        // checks.
        planes[c] = file.read(planeBytes);
        if (planes[c].size() != planeBytes)
            return {};
    }
    Surface surface;
    surface.allocate(SurfaceDescription(width, height, channels == 3 ? PF_RGB32F : PF_RGBA32F));
    for (uint32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<float*>(surface.row(y));
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t c = 0; c < channels; ++c) {
                const auto* p = reinterpret_cast<const uint8_t*>(planes[c].constData()) + (size_t(y) * width + x) * 4;
                // Shifting makes the result independent of the host's byte order: the bytes 3F 80
                // 00 00 give 0x3F800000, the bits of 1.0f. They are then copied as bits, because
                // an assignment would convert the integer to a float value.
                const uint32_t bits = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
                std::memcpy(&row[size_t(x) * channels + c], &bits, sizeof(float));
            }
        }
    }
    return makeSurfaceSPtr(surface);
}

// The codec is chosen by the suffix of path. A null surface returns before the file is opened, so
// whatever is at path stays untouched.
bool PsdArchive::Impl::writeSurface(const Tev::Surfaces::SurfaceSPtr& surface, const QString& path)
{
    if (!surface)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto codec = Tev::Image::Codec::SurfaceCodecManager::instance().codecForWriting(
        &file, QFileInfo(path).suffix().toLatin1());
    if (codec && codec->write(surface, nullptr))
        return true;
    // A half-written image is removed, so that openImage() finds no file rather than a broken one.
    file.close();
    file.remove();
    return false;
}

// Deletes the contents depth first and stops at the first entry that cannot be deleted. A folder
// that does not exist counts as success.
bool PsdArchive::Impl::removeFolder(const QDir& folder)
{
    // The link test comes before exists(), which follows links and would report a dangling one as
    // missing.
    const QFileInfo self(folder.absolutePath());
    // A link is removed as a link: what it points at is not ours.
    if (self.isSymLink())
        return QFile::remove(self.absoluteFilePath());
    if (!self.exists())
        return true;
    // Hidden and system entries are listed too, since rmdir() below removes only an empty folder.
    const QFileInfoList entries = folder.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        // isDir() is also true for a link to a folder; without the second test the recursion would
        // be entered for a link.
        const bool removed = (entry.isDir() && !entry.isSymLink()) ? removeFolder(QDir(entry.absoluteFilePath()))
                                                                   : QFile::remove(entry.absoluteFilePath());
        if (!removed)
            return false;
    }
    return QDir::root().rmdir(folder.absolutePath());
}

PsdArchive::PsdArchive(IArchiveSPtr parent, const QString& url, const QString& psdparsePath, const QDir& workBase)
    : m_impl(std::make_unique<Impl>(this, std::move(parent), url, psdparsePath, workBase))
{
}

PsdArchive::~PsdArchive() = default;

const char* PsdArchive::typeName() const
{
    return "PsdArchive";
}

IArchiveSPtr PsdArchive::parent() const
{
    return m_impl->parent;
}

QIODeviceSPtr PsdArchive::open(const QString& path)
{
    m_impl->ensureUpToDate();
    return m_impl->requestLayer(path);
}

// Only the root record has children, so a layer gives an empty list, as does an unknown path.
// Names are the child paths without the key: "/Sky.png" loses the one character of "/" and becomes
// "Sky.png".
QStringList PsdArchive::entryList(const QString& path)
{
    m_impl->ensureUpToDate();
    PsdLayerRecord record;
    const QString key = keyOf(path);
    if (!m_impl->findRecord(key, record))
        return {};
    QStringList names;
    for (const QString& child : record.children)
        names << child.mid(key.size());
    return names;
}

EntryInfoSPtr PsdArchive::entryInfo(const QString& path)
{
    m_impl->ensureUpToDate();
    PsdLayerRecord record;
    if (!m_impl->findRecord(path, record) || !record.entry)
        return {};
    // A copy, so that a caller who changes it does not alter the record other threads read.
    return EntryInfoSPtr::create(*record.entry);
}

// Listeners are ignored; a changed document is noticed at the next call instead.
void PsdArchive::setListener(IArchiveListener*)
{
}

PsdArchiveFactory::PsdArchiveFactory(const QString& psdparsePath, const QDir& workBase)
    : m_psdparsePath(psdparsePath), m_workBase(workBase)
{
}

bool PsdArchiveFactory::canHandle(IArchiveSPtr parent, const QString& url)
{
    // The suffix is compared with its case, and an empty program path turns all documents down.
    return parent && url.endsWith(QLatin1String(".psd")) && !m_psdparsePath.isEmpty();
}

// Construction opens the parent's entry but does not run psdparse; that waits for the first call
// that needs the entries.
IArchiveSPtr PsdArchiveFactory::create(IArchiveSPtr parent, const QString& url, const QString&, bool)
{
    return IArchiveSPtr(new PsdArchive(std::move(parent), url, m_psdparsePath, m_workBase));
}

} // namespace Tev::Archive
