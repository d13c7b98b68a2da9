// The hand-written package of the cooker tests, read and listed the way a
// cook reads it, with a cooker context that knows where its file lies.
#pragma once

#include "cooker/Context.h"
#include "cooker/HandleImpl.h"
#include "vgrdatacontrol/PackagesHarness.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"

#include <QDir>
#include <QFile>

namespace Tev::Cooker::Test {

// Holds a temporary folder with copies of the data files and the manager that lists them. The
// context's callback captures `this`, so a fixture has to stay where it was constructed.
class CookerFixture {
public:
    explicit CookerFixture(const QString& fileName = QStringLiteral("cooker_fixture.vgr")) : harness(false)
    {
        const QDir source(Tev::Test::dataPath(QStringLiteral("cooker")));
        const QDir target(harness.dir.path());
        // Made first, because QFile::copy does not create missing folders.
        target.mkpath(QStringLiteral("cooker_fixture.resources"));
        const QString image = QStringLiteral("cooker_fixture.resources/brick.png");
        EXPECT_TRUE(QFile::copy(source.filePath(image), target.filePath(image)));
        package = addPackage(fileName, 3000);
        packagePath = target.filePath(fileName);
        context.packageFilePath = [this](const Tev::VGRData::Content::Package* listed) {
            return harness.manager->packageFilePath(listed);
        };
    }

    // Copies the data file beside the others and lists it under the uid its
    // own URLs name, as it was saved.
    Tev::VGRData::Content::Package* addPackage(const QString& fileName, uint32_t uid)
    {
        // QFile::copy refuses to overwrite, so adding the same file name twice to one fixture
        // fails the test.
        const QDir source(Tev::Test::dataPath(QStringLiteral("cooker")));
        const QString path = QDir(harness.dir.path()).filePath(fileName);
        EXPECT_TRUE(QFile::copy(source.filePath(fileName), path)) << fileName.toStdString();
        // Starts as a failure, so a load that never sets it does not pass for a success.
        int failed = 1;
        int flags = Tev::VGRDataControl::PackageReader::NoBackup;
        auto report = QSharedPointer<Tev::Core::Report>::create();
        // Built from the path of the copy, not of the source, so that relative URLs resolve inside
        // the temporary folder.
        Tev::VGRDataControl::PackagesListManager::Converters converters{
            std::make_shared<Tev::Core::XmlValueConverterURLRelativeToAbsolute>(path)};
        auto read = Tev::VGRDataControl::PackagesListManager::load(path, &failed, nullptr, {}, &converters, &report,
                                                                    nullptr, flags);
        EXPECT_EQ(failed, 0) << report->toText(2).toStdString();
        const Tev::VGRDataControl::PackageLoadItem item{uid, path, read, {}};
        EXPECT_EQ(harness.manager->addPackages({item}).size(), 1);
        Tev::VGRData::Content::Package* added = harness.manager->packageByFilePath(path).get();
        // The URLs inside the file name this uid, so the manager must have kept it.
        EXPECT_EQ(harness.manager->packageUid(added), uid);
        return added;
    }

    Tev::VGRData::Content::PackagesList* packages() const { return harness.manager->packagesList(); }

    template <class T>
    T* item(const char* identifier) const
    {
        // Looks through the elements listed directly in the main package and returns the first
        // with both the type and the identifier, or null when there is none or no package was
        // loaded.
        for (size_t i = 0; package && i < package->content.count(); ++i) {
            auto* object = dynamic_cast<T*>(package->content.elementAt(i));
            if (object && object->identifier().value() == identifier)
                return object;
        }
        return nullptr;
    }

    // Loads the package as the one entry of a cook.
    bool load(Detail::HandleImpl& handle) const
    {
        OutList outList;
        // Packages added later through addPackage() are visible to the cook through packages(),
        // but they are not entries of it.
        outList.addPackage(package);
        return handle.load(packages(), outList, {}, 0);
    }

    // Declared first and so destroyed last, after the context whose callback uses its manager.
    Tev::Test::PackagesHarness harness;
    QString packagePath;
    Tev::VGRData::Content::Package* package = nullptr;
    Context context;
};

} // namespace Tev::Cooker::Test
