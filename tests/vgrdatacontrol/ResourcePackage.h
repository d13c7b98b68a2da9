// Test fixture: resources.vgr read by the package reader from a temporary
// folder that also holds its files (two UDIM tiles, an external copy and a
// DejaVu font copied from the system), listed with a command manager, a data
// modifier, a UV tile usage recorder and a font database in the components
// table, and an undo history that keeps command groups as one step.
#pragma once

#include "WiredGraph.h"

#include "image/core/DebugListener.h"
#include "image/font/FontDatabase.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"

#include <QDir>
#include <QFile>

#include <string>
#include <vector>

namespace Tev::Test {

class DebugCapture : public Tev::DebugListener {
public:
    void message(uint32_t level, const char* text, const char*, int32_t) override
    {
        lines.push_back({level, text ? text : ""});
    }
    int count(const std::string& text) const
    {
        int found = 0;
        for (const auto& line : lines)
            found += line.second == text ? 1 : 0;
        return found;
    }
    std::vector<std::pair<uint32_t, std::string>> lines;
};

class ResourcePackage {
public:
    static constexpr unsigned int packageUid = 5050;

    ResourcePackage() : packages(true)
    {
        {
            Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
            QMutexLocker locker(&record->mutex);
            recorder = record->table.addObject(new Tev::VGRDataControl::UVTileUsageRecorder);
            fonts = record->table.addObject(new Tev::Font::FontDatabase);
        }
        const QDir folder(packages.dir.path());
        for (const char* relative : {"tiles/t.1001.png", "tiles/t.1012.png", "copies/copy.png"}) {
            const QString target = folder.filePath(QString::fromLatin1(relative));
            folder.mkpath(QFileInfo(target).path());
            EXPECT_TRUE(QFile::copy(dataPath(QStringLiteral("vgrdatacontrol/resources/") + QString::fromLatin1(relative)),
                                    target));
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        folder.mkpath(QStringLiteral("fonts"));
        EXPECT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                                folder.filePath(QStringLiteral("fonts/DejaVuSans.ttf"))));
        path = packages.copyFixture(QStringLiteral("resources.vgr"));
        EXPECT_EQ(packages.loadWithDependencies(path).size(), 1);
        package = packages.manager->packageByFilePath(path).get();
        history = std::make_unique<GroupedHistory>(packages.commands.data());
    }

    ~ResourcePackage()
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        record->table.removeObject(fonts.staticCast<QObject>());
        record->table.removeObject(recorder.staticCast<QObject>());
    }

    QString file(const QString& relative) const { return QDir(packages.dir.path()).filePath(relative); }

    static QByteArray bytesOf(const QString& path)
    {
        QFile input(path);
        return input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray();
    }

    template <class T = Content::Resource>
    T* item(const char* identifier) const
    {
        for (std::size_t index = 0; package && index < package->content.count(); ++index) {
            auto* object = dynamic_cast<T*>(package->content.at(index));
            if (object && object->m_identifier.value() == identifier)
                return object;
        }
        return nullptr;
    }

    std::string written() const { return Tev::VGRData::Content::writePackageDocument(*package).trimmed().toStdString(); }

    PackagesHarness packages;
    QSharedPointer<Tev::VGRDataControl::UVTileUsageRecorder> recorder;
    QSharedPointer<Tev::Font::FontDatabase> fonts;
    QString path;
    Content::Package* package = nullptr;
    std::unique_ptr<GroupedHistory> history;
};

} // namespace Tev::Test
