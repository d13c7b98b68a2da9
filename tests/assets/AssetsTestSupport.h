// Helpers of the asset database tests: an image asset over real files whose
// load reads the image, a temporary data folder per test, log capture and
// event-loop waits.
#pragma once

#include "assets/Asset.h"
#include "assets/AssetsLogger.h"

#include "support/TestSupport.h"

#include <QAtomicInt>
#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Tev::AssetsTest {

// An asset made from one image file: `load` reads the image, `unload` drops
// it. It records how many loads and unloads ran, whether two ever overlapped,
// and can be told to fail its next loads, to take its time or to wait at a
// gate.
class SwatchAsset : public Tev::Assets::Asset {
    Q_OBJECT
public:
    // Shared with the test, so that it outlives the asset: loads and unloads
    // wait while `held` is set, then note the asset's type name as they see
    // it (the swatch's own only while the asset is whole).
    struct Gate {
        std::atomic<bool> held{true};
        std::atomic<int> waiting{0};
        std::mutex mutex;
        QStringList typeNamesSeen;
        void pass(const Tev::Assets::Asset& asset);
    };

    explicit SwatchAsset(QObject* parent = nullptr);
    ~SwatchAsset() override;

    static const QString& typeName();
    const QString& assetTypeName() const override;
    bool fillDefaultMetaData(Tev::Assets::MetaData& metaData) override;
    void load() override;
    void unload() override;
    QStringList debugDetails() const override;
    QList<Tev::Assets::Asset*> discoverChildren() override;
    void adoptPreviousVersion() override;

    QSize imageSize() const;

    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
    std::atomic<int> failNextLoads{0};
    std::atomic<int> loadMilliseconds{0};
    std::atomic<int> unloadMilliseconds{0};
    std::atomic<bool> overlapSeen{false};
    std::atomic<int> adoptions{0};
    // Files whose swatch assets discoverChildren makes, once.
    QStringList childFiles;
    // When set, each child discoverChildren makes, watched; shared with the
    // test so that it outlives the asset.
    struct MadeChildren {
        std::mutex mutex;
        std::vector<QPointer<Tev::Assets::Asset>> children;
    };
    std::shared_ptr<MadeChildren> madeChildren;
    QStringList details;
    bool fillsAuthor = false;
    std::shared_ptr<Gate> gate;

private:
    void enter();
    void leave();

    std::atomic<int> m_busy{0};
    mutable std::mutex m_imageMutex;
    QImage m_image;
};

// Declares the classes once per process: the database classes and the swatch asset.
void registerTestClasses();

QString swatchPath(const QString& name);

// Points the application data folder at a fresh temporary folder while it lives.
class ScopedDataFolder {
public:
    ScopedDataFolder();
    ~ScopedDataFolder();
    ScopedDataFolder(const ScopedDataFolder&) = delete;
    ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;

    QString databasePath() const;
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

// Records what the assets module logs while it lives.
class AssetsLogCapture {
public:
    struct Line {
        int severity;
        std::string tag;
        std::string message;
    };
    AssetsLogCapture();
    ~AssetsLogCapture();
    AssetsLogCapture(const AssetsLogCapture&) = delete;
    AssetsLogCapture& operator=(const AssetsLogCapture&) = delete;

    std::vector<Line> lines() const;
    int count(const std::string& message) const;

private:
    Tev::Logger m_saved;
    mutable QMutex m_mutex;
    std::vector<Line> m_lines;
};

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

} // namespace Tev::AssetsTest

namespace Tev::Assets {
class AssetDatabaseService;
}

namespace Tev::AssetsTest {

// A service with its database (in memory unless told to use the file) and
// swatch assets inserted from the fixture images.
class SwatchLibrary {
public:
    explicit SwatchLibrary(bool useDatabaseFile = false);
    ~SwatchLibrary();
    SwatchLibrary(const SwatchLibrary&) = delete;
    SwatchLibrary& operator=(const SwatchLibrary&) = delete;

    SwatchAsset* create(const QString& swatch);
    SwatchAsset* insert(const QString& swatch);
    Tev::Assets::AssetDatabaseService& service() { return *m_service; }

private:
    std::unique_ptr<Tev::Assets::AssetDatabaseService> m_service;
};

} // namespace Tev::AssetsTest

namespace Tev::Assets {
class CollectionAsset;
}

namespace Tev::AssetsTest {

// The process-wide service with a fresh database in a temporary data folder,
// closed again at the end: for the operations that reach the global database.
class ProcessLibrary {
public:
    ProcessLibrary();
    ~ProcessLibrary();
    ProcessLibrary(const ProcessLibrary&) = delete;
    ProcessLibrary& operator=(const ProcessLibrary&) = delete;

    Tev::Assets::AssetDatabaseService& service();
    // A swatch asset inserted from the fixture image or from any file.
    SwatchAsset* insert(const QString& swatch);
    SwatchAsset* insertFile(const QString& path);
    Tev::Assets::CollectionAsset* collection(const QString& name);
    QString path() const { return m_folder.path(); }

private:
    ScopedDataFolder m_folder;
};

// Ids of a collection's members, in order.
QList<QByteArray> memberIds(const Tev::Assets::CollectionAsset* collection);

} // namespace Tev::AssetsTest
