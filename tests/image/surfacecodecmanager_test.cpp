/*
 * Tests how SurfaceCodecManager picks a codec for a file and how it loads, checks and saves
 * surfaces. Most tests register a ScriptedFactory, whose codec reads and writes short marker texts
 * instead of images, so the bytes of a file show which steps of a save ran. Some keep a raw
 * pointer to the factory after the manager takes it in a shared pointer and read back what was
 * recorded there, so the manager has to live until the last check. One test decodes PNG files
 * damaged in different ways through FreeImage, and the last one runs as root beside a second user.
 */
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "CodecTestSupport.h"

#include "support/HangBound.h"
#include "support/OtherUser.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tev::Image::Codec;
using Tev::Surfaces::SurfaceSPtr;

namespace {

// Writes a marker text (or fails) and records the options it was given.
class ScriptedCodec : public SurfaceCodec {
public:
    // The device and both recording pointers are borrowed. The factory passes addresses of its own
    // members, so it has to outlive the codec.
    ScriptedCodec(QIODevice* device, bool succeed, SurfaceCodecOptions* seen, bool* sawOptions, int delayMs)
        : m_device(device), m_succeed(succeed), m_seen(seen), m_sawOptions(sawOptions), m_delayMs(delayMs) {}

    bool read(SurfaceSPtr& surface, SurfaceCodecOptions*) override
    {
        // Content other than exactly "scripted", an empty device included, is a failed read, and
        // the caller's surface is then left as it was.
        if (!m_succeed || m_device->readAll() != "scripted")
            return false;
        surface = SurfaceSPtr::create();
        surface->allocate(Tev::Surfaces::SurfaceDescription(2, 2, Tev::Surfaces::PF_LUM8));
        return true;
    }
    bool write(const SurfaceSPtr&, const SurfaceCodecOptions* options) override
    {
        // Stored on each write, null options included, so a value left from before never survives
        // a save.
        if (m_sawOptions)
            *m_sawOptions = options != nullptr;
        if (m_seen && options)
            *m_seen = *options;
        // The first half goes out before the outcome is known, so a failing write still leaves
        // bytes behind. The pause between the halves gives a second save time to interfere if
        // nothing holds it back.
        m_device->write("partial");
        std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
        if (m_succeed)
            m_device->write("-done");
        return m_succeed;
    }

private:
    QIODevice* m_device;
    bool m_succeed;
    SurfaceCodecOptions* m_seen;
    bool* m_sawOptions;
    int m_delayMs;
};

// Claims one extension and hands out codecs that report back into its own fields. With
// createsCodec false it still claims the format but creates nothing, which separates choosing a
// factory from getting a codec.
class ScriptedFactory : public SurfaceCodecFactory {
public:
    ScriptedFactory(QString extension, QString label, bool succeed = true, bool createsCodec = true)
        : m_extension(std::move(extension)), m_label(std::move(label)), m_succeed(succeed), m_createsCodec(createsCodec) {}

    Capabilities capabilities(QIODevice*, const QByteArray& format) const override
    {
        // Counts each query, including those for formats it does not claim, so zero proves that
        // the manager never reached this factory.
        ++asked;
        // The comparison is exact and case-sensitive: "abc" is claimed for both reading and
        // writing, "ABC" for neither.
        return format == m_extension.toLatin1() ? Capabilities(CanRead | CanWrite) : 0;
    }
    SurfaceCodecSPtr create(QIODevice* device, const QByteArray&) const override
    {
        if (!m_createsCodec)
            return {};
        return SurfaceCodecSPtr(new ScriptedCodec(device, m_succeed, &seen, &sawOptions, delayMs));
    }
    FormatEntryList readableFormats() const override { return {{m_extension, m_label}}; }
    FormatEntryList writableFormats() const override { return {{m_extension, m_label}}; }
    QByteArray formatForExtension(const QByteArray& extension) const override
    {
        return extension == m_extension.toLatin1() ? extension : QByteArray();
    }

    // These fields are mutable because the const methods capabilities() and create() change them
    // or hand out pointers to them.
    mutable int asked = 0;
    mutable SurfaceCodecOptions seen;
    mutable bool sawOptions = false;
    // Copied into the codec when it is created, so it has to be set before the save starts.
    int delayMs = 0;

private:
    QString m_extension;
    QString m_label;
    bool m_succeed;
    bool m_createsCodec;
};

// The pixels are not filled in: the scripted codec never looks at them, so a save only needs some
// allocated surface.
SurfaceSPtr smallSurface()
{
    auto surface = SurfaceSPtr::create();
    surface->allocate(Tev::Surfaces::SurfaceDescription(2, 2, Tev::Surfaces::PF_LUM8));
    return surface;
}

// The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
// array.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE needs a function returning void. Its failure leaves only this helper, and the
// calling test goes on. The file is closed on return, so the bytes are on disk for the next step.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(SurfaceCodecManager, MergesFormatListsAndSignalsEachRegistration)
{
    SurfaceCodecManager manager;
    // The spy has to be attached before the first registration, or that signal would be missed.
    QSignalSpy changed(&manager, &SurfaceCodecManager::formatsChanged);
    EXPECT_TRUE(manager.readableFormats().isEmpty());
    manager.registerFactory(SurfaceCodecFactorySPtr(new ScriptedFactory("dds", "DirectDraw Surface")));
    // An exact repeat of extension and label still signals, but adds no second entry to the lists.
    // The third factory shares only the extension, and its different label keeps it as an entry of
    // its own, after the first.
    manager.registerFactory(SurfaceCodecFactorySPtr(new ScriptedFactory("dds", "DirectDraw Surface")));
    manager.registerFactory(SurfaceCodecFactorySPtr(new ScriptedFactory("dds", "Other DDS")));
    EXPECT_EQ(changed.count(), 3);
    const FormatEntryList expected{{"dds", "DirectDraw Surface"}, {"dds", "Other DDS"}};
    EXPECT_EQ(manager.readableFormats(), expected);
    EXPECT_EQ(manager.writableFormats(), expected);
}

TEST(SurfaceCodecManager, FirstClaimingFactoryWinsEvenWithoutCodec)
{
    SurfaceCodecManager manager;
    // Claims "abc" but creates no codec. The manager has to return null then, without trying the
    // second factory, which could have delivered one.
    auto* first = new ScriptedFactory("abc", "A", true, false);
    auto* second = new ScriptedFactory("abc", "B");
    manager.registerFactory(SurfaceCodecFactorySPtr(first));
    manager.registerFactory(SurfaceCodecFactorySPtr(second));
    QBuffer device;
    EXPECT_FALSE(manager.codecForReading(&device, "abc"));
    EXPECT_EQ(first->asked, 1);
    EXPECT_EQ(second->asked, 0);
    // Neither factory claims "xyz", so here the lookup itself comes back empty.
    EXPECT_FALSE(manager.codecForWriting(&device, "xyz"));
}

TEST(SurfaceCodecManager, WithoutFactoriesNothingLoadsOrSaves)
{
    SurfaceCodecManager manager;
    QTemporaryDir folder;
    const QString existing = folder.filePath("x.png");
    writeFile(existing, "bytes");
    EXPECT_FALSE(manager.load(existing));
    EXPECT_FALSE(manager.load(folder.filePath("missing.png")));
    // Two folder levels are missing. The save creates them even though it then finds no codec, so
    // a failed save can leave new empty folders.
    const QString target = folder.filePath("sub/dir/y.png");
    EXPECT_FALSE(manager.save(smallSurface(), target));
    EXPECT_TRUE(QDir(folder.filePath("sub/dir")).exists());
    EXPECT_FALSE(QFile::exists(target + ".tmp"));
    EXPECT_FALSE(manager.save(smallSurface(), QString()));
}

TEST(SurfaceCodecManager, LoadsThroughTheClaimingCodec)
{
    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(new ScriptedFactory("abc", "A")));
    QTemporaryDir folder;
    writeFile(folder.filePath("good.abc"), "scripted");
    // The suffix is claimed, so this refusal comes from the codec's read() and not from the
    // lookup.
    writeFile(folder.filePath("bad.abc"), "garbage");
    // Holds the same valid bytes as good.abc, so only the suffix can be the reason for its
    // refusal.
    writeFile(folder.filePath("good.ABC"), "scripted");
    const SurfaceSPtr surface = manager.load(folder.filePath("good.abc"));
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->width(), 2u);
    EXPECT_FALSE(manager.load(folder.filePath("bad.abc")));
    EXPECT_FALSE(manager.load(folder.filePath("good.ABC"))); // suffixes are not case-folded
}

// The check before a file's use refuses what the file's header refuses, in
// the words a load says it with, and a file cut short (which the decoder
// says in its own words), and decodes nothing: a file that only decoding can
// refuse passes it.
TEST(SurfaceCodecManager, ReadRefusalSaysWhatALoadSaysOfAHeader)
{
    // Declared first and therefore destroyed last, after the manager that holds the FreeImage
    // factory.
    Tev::Test::FreeImageSession session;
    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    QTemporaryDir folder;
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(QColor(120, 60, 30));
    const QString photograph = folder.filePath("photograph.png");
    ASSERT_TRUE(image.save(photograph));
    QFile file(photograph);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // The header declaring 65535 x 48 pixels (its checksum left wrong: the
    // decoder would refuse it for that, the header check first).
    QByteArray wide = bytes;
    // A PNG starts with an 8-byte signature, then 4 bytes of chunk length and 4 of chunk type, so
    // the big-endian width fills bytes 16 to 19. Here they become 00 00 FF FF, which is 65535.
    wide[16] = wide[17] = 0;
    wide[18] = wide[19] = char(0xFF);
    writeFile(folder.filePath("wide.png"), wide);
    // Twenty bytes cover the closing 12-byte IEND chunk and the last 8 bytes of the chunk before
    // it.
    writeFile(folder.filePath("cut.png"), bytes.left(bytes.size() - 20));
    // Its compressed pixels garbled, every chunk whole: only decoding finds
    // that out.
    QByteArray garbled = bytes;
    const int data = garbled.indexOf("IDAT") + 4;
    // If "IDAT" is not found, indexOf gives -1 and data is 3, so the test stops here before it
    // changes the wrong bytes.
    ASSERT_GT(data, 4);
    // Starts at 2 to leave the two-byte zlib header alone. The XOR with a non-zero value is sure
    // to change each of the eight bytes.
    for (int k = 2; k < 10; ++k)
        garbled[data + k] = char(garbled[data + k] ^ 0x5A);
    writeFile(folder.filePath("garbled.png"), garbled);
    writeFile(folder.filePath("notes.png"), "not an image\n");
    // refused says whether readRefusal() returns a text at all, and inTheLoadsWords whether that
    // text equals the error load() gives.
    struct Case {
        const char* name;
        bool refused;
        bool inTheLoadsWords;
    };
    for (const Case& c : {Case{"photograph.png", false, false}, Case{"wide.png", true, true},
                          Case{"cut.png", true, false}, Case{"garbled.png", false, false},
                          Case{"notes.png", true, true}, Case{"missing.png", true, true}}) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(c.name);
        const QString refusal = manager.readRefusal(path);
        QString loadError;
        const bool loads = static_cast<bool>(manager.load(path, &loadError));
        EXPECT_EQ(!refusal.isEmpty(), c.refused) << refusal.toStdString();
        // The rule holds in one direction only: a refused file must not load, but an accepted one
        // may still fail, as garbled.png does.
        if (c.refused) {
            EXPECT_FALSE(loads);
        }
        if (c.inTheLoadsWords) {
            EXPECT_EQ(refusal, loadError);
        }
    }
    // The loop does not check the load result of accepted files, so the two of them are checked
    // here, one for each outcome.
    EXPECT_FALSE(manager.load(folder.filePath("garbled.png")));
    EXPECT_TRUE(manager.load(folder.filePath("photograph.png")));
}

TEST(SurfaceCodecManager, SaveReplacesTheTargetOnlyAfterSuccess)
{
    QTemporaryDir folder;
    const QString target = folder.filePath("image.abc");
    writeFile(target, "old");

    SurfaceCodecManager failing;
    // This codec writes "partial" and then reports failure. The old content must survive, and the
    // temporary file holding the half result must be gone.
    failing.registerFactory(SurfaceCodecFactorySPtr(new ScriptedFactory("abc", "A", false)));
    EXPECT_FALSE(failing.save(smallSurface(), target));
    EXPECT_EQ(contents(target), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(target + ".tmp"));

    SurfaceCodecManager working;
    working.registerFactory(SurfaceCodecFactorySPtr(new ScriptedFactory("abc", "A")));
    EXPECT_TRUE(working.save(smallSurface(), target));
    // Both halves in the target show that the file was replaced after the codec had finished, with
    // nothing of "old" left.
    EXPECT_EQ(contents(target), QByteArray("partial-done"));
    EXPECT_FALSE(QFile::exists(target + ".tmp"));
}

TEST(SurfaceCodecManager, UnwritableTargetsFailCleanly)
{
    QTemporaryDir folder;
    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(new ScriptedFactory("abc", "A")));
    // A folder that cannot exist: its parent is a file.
    writeFile(folder.filePath("plain"), "file");
    // "plain" is a regular file, so "plain/inner" cannot be created and the save fails before
    // there is a place to write.
    EXPECT_FALSE(manager.save(smallSurface(), folder.filePath("plain/inner/image.abc")));
    // A target that a file cannot replace: a non-empty folder of that name.
    const QString folderTarget = folder.filePath("taken.abc");
    ASSERT_TRUE(QDir().mkpath(folderTarget + "/child"));
    EXPECT_FALSE(manager.save(smallSurface(), folderTarget));
    // The failed save must not have cleared the folder to make room for the file.
    EXPECT_TRUE(QDir(folderTarget + "/child").exists());
}

TEST(SurfaceCodecManager, SaveGathersCurrentOptionsThenCallerValues)
{
    auto* factory = new ScriptedFactory("abc", "A");
    SurfaceCodecOptions declared;
    // The declared default is 75 within 0 to 100. The caller's 20 below has to replace it on the
    // way to the codec.
    declared.addOption("abc_quality", SurfaceCodecOptions::makeIntOption("Quality", 75, 0, 100, ""));
    declared.addOption("abc_fast", SurfaceCodecOptions::makeBoolOption("Fast", false, ""));
    factory->registerOptions(WriteOptions, "abc", declared);
    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(factory));
    QTemporaryDir folder;

    // "ignored" is not a declared option and carries an invalid QVariant. It must not reach the
    // codec.
    const SurfaceCodecOptions::Values given{{"abc_quality", 20}, {"ignored", QVariant()}};
    ASSERT_TRUE(manager.save(smallSurface(), folder.filePath("a.abc"), &given));
    EXPECT_EQ(factory->seen.values.value("abc_quality").toInt(), 20);
    EXPECT_EQ(factory->seen.values.value("abc_fast").toBool(), false);
    EXPECT_FALSE(factory->seen.values.contains("ignored"));

    // Without option values and without a format key the codec gets none.
    SurfaceCodecManager bare;
    auto* plain = new ScriptedFactory("xyz", "X");
    bare.registerFactory(SurfaceCodecFactorySPtr(plain));
    // Set to true beforehand, so the false expected below can only come from a write() that
    // received null options.
    plain->sawOptions = true;
    ASSERT_TRUE(bare.save(smallSurface(), folder.filePath("a.xyz")));
    EXPECT_FALSE(plain->sawOptions);
}

TEST(SurfaceCodecManager, SavesToOnePathWaitForEachOther)
{
    auto* factory = new ScriptedFactory("abc", "A");
    // Each write stays open for 150 ms between its halves, long enough for the two threads to
    // overlap if the manager did not make one wait.
    factory->delayMs = 150;
    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(factory));
    QTemporaryDir folder;
    const QString target = folder.filePath("shared.abc");
    std::atomic<int> succeeded{0};
    std::thread first([&] { succeeded += manager.save(smallSurface(), target) ? 1 : 0; });
    std::thread second([&] { succeeded += manager.save(smallSurface(), target) ? 1 : 0; });
    // Both threads use the manager and the local variables by reference, so they have to end
    // before the results are read.
    first.join();
    second.join();
    // Interleaved writes into one temporary file would leave a mixed or missing result.
    EXPECT_EQ(succeeded.load(), 2);
    EXPECT_EQ(contents(target), QByteArray("partial-done"));
    EXPECT_FALSE(QFile::exists(target + ".tmp"));
}

using Tev::Test::entryAt;
using Tev::Test::Entry;
using Tev::Test::plantEmptyFile;

// The test runs as root, the user whose files are at stake; "nobody" shares
// the export folder and plants, at the names a save used to stage under, a
// link to a file of root's alone, a FIFO, and empty files of its own with
// mode 0666 (one at a target too).
TEST(SurfaceCodecManager, SaveNeverWritesThroughWhatAnotherUserPlanted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and a second user";
    // The umask belongs to the whole process and decides the mode of new files. A fixed 022 makes
    // the mode check below independent of the caller's setting, which is restored at the end.
    const mode_t previousMask = ::umask(022);
    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(new ScriptedFactory("abc", "A")));
    QTemporaryDir base;
    // QTemporaryDir creates a folder only its owner can enter. The other user needs to pass
    // through it to reach the case folders, while "private" below stays at 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkdir(base.filePath("private")));
    ASSERT_EQ(::chmod(QFile::encodeName(base.filePath("private")).constData(), 0700), 0);
    const QString secret = base.filePath("private/secret");
    writeFile(secret, "root only");

    struct FolderCase {
        const char* name;
        mode_t mode;
        bool saves;
    };
    // Without the sticky bit, whoever can write to a folder can rename or remove the entries of
    // others, so the save must refuse. With it, only the owner of the entry or folder, or root,
    // can, and the save goes ahead.
    for (const FolderCase& c : {FolderCase{"shared", 0777, false}, FolderCase{"sticky", 01777, true}}) {
        SCOPED_TRACE(c.name);
        const QDir folder(base.filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(QDir().mkdir(folder.path()));
        // The mode is set with chmod because the umask would strip write bits from a mode given at
        // creation.
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), c.mode), 0);
        const QString linked = folder.filePath("linked.abc"), fifo = folder.filePath("fifo.abc"),
                      theirs = folder.filePath("theirs.abc");
        const QByteArray secretName = QFile::encodeName(secret);
        ASSERT_TRUE(Tev::Test::asOtherUser([&] {
            return ::symlink(secretName.constData(), QFile::encodeName(linked + ".tmp").constData()) == 0
                   && ::mkfifo(QFile::encodeName(fifo + ".tmp").constData(), 0666) == 0
                   && plantEmptyFile(QFile::encodeName(theirs + ".tmp"))
                   && plantEmptyFile(QFile::encodeName(theirs));
        }));
        for (const QString& target : {linked, fifo, theirs}) {
            SCOPED_TRACE(target.toStdString());
            QString error;
            // Opening a FIFO for writing blocks until a reader appears. Running the save on
            // another thread turns such a hang into a reported failure.
            auto saving = std::async(std::launch::async,
                                     [&] { return manager.save(smallSurface(), target, nullptr, &error); });
            int reader = -1;
            if (saving.wait_for(std::chrono::milliseconds(Tev::Test::hangBound(60000))) != std::future_status::ready) {
                // Only ends the hang of a save that opened the FIFO.
                reader = ::open(QFile::encodeName(fifo + ".tmp").constData(), O_RDONLY | O_NONBLOCK);
                ADD_FAILURE() << "the save hangs";
            }
            // The reader stays open until the save has returned. Closing it earlier would leave a
            // FIFO writer without a reader, and its next write would raise SIGPIPE.
            const bool saved = saving.get();
            if (reader >= 0)
                ::close(reader);
            EXPECT_EQ(saved, c.saves) << error.toStdString();
            if (c.saves) {
                // For theirs.abc, owner 0 shows that the other user's file was replaced by a new
                // one and not written into, which would have kept its owner.
                const Entry written = entryAt(target);
                EXPECT_EQ(written.type, mode_t(S_IFREG));
                EXPECT_EQ(written.owner, 0u);
                EXPECT_EQ(written.mode & 0022, 0u) << std::oct << written.mode;
                EXPECT_EQ(contents(target), QByteArray("partial-done"));
            } else {
                EXPECT_TRUE(error.contains("another user can change the folder '" + folder.path() + "'"))
                    << error.toStdString();
            }
        }
        // Checked after all three saves: the link was not followed, and each entry found under a
        // ".tmp" name is still there with its type or owner.
        EXPECT_EQ(contents(secret), QByteArray("root only"));
        EXPECT_EQ(entryAt(linked + ".tmp").type, mode_t(S_IFLNK));
        EXPECT_EQ(entryAt(fifo + ".tmp").type, mode_t(S_IFIFO));
        EXPECT_EQ(entryAt(theirs + ".tmp").owner, Tev::Test::otherUserId());
        // A refused save creates no target and leaves the existing one with its owner.
        if (!c.saves) {
            EXPECT_FALSE(QFileInfo::exists(linked));
            EXPECT_EQ(entryAt(theirs).owner, Tev::Test::otherUserId());
        }
    }
    ::umask(previousMask);
}
