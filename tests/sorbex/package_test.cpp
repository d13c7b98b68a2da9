// Packages read from an archive cooked by cruccooker out of a hand-written
// material and filter package: graph URLs, graph information with presets,
// graph instances, the cache shared by archive assets, and the errors of
// missing, empty, truncated and mutated archives.
#include "SorbexTestKit.h"

#include "sorbex/Package.h"
#include "sorbex/SorbexLogger.h"
#include "sorbex/evaluation/RefusalWords.h"

#include "assets/Asset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "core/Exception.h"
#include "nimbra/description/InputDesc.h"
#include "nimbra/instances/GraphInstance.h"
#include "archive/SevenZipReader.h"
#include "archive/SevenZipWriter.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <random>

using namespace Tev::Sorbex;
using Tev::RenderableBase::CrucSurfaceSPtr;
using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
using IOError = Tev::Exception::Exception<5, Tev::Exception::IOException>;
using EngineTypeError = Tev::Exception::Exception<2, Tev::Exception::InternalException>;

namespace {

// Cooks one archive for the whole suite and opens it, or altered copies of it, through
// Package::create and Package::fromArchiveAsset. Good archives are checked for graph URLs, graph
// information, presets and instances, and for how long a package lives. Bad ones are made by
// unpacking the entries, changing names or texts and packing them again, or by damaging the raw
// bytes; the tests then compare the exception, its reason and the log. The small asset type here
// only supplies a URL and a hash to the shared package cache. The last tests need no archive and
// check how tags and group names are interpreted.
class ArchiveFileAsset : public Tev::Assets::Asset {
public:
    const QString& assetTypeName() const override
    {
        // Static because the method returns a reference, which has to stay valid after the call.
        static const QString name = QStringLiteral("SorbexTest::ArchiveFileAsset");
        return name;
    }
    bool fillDefaultMetaData(Tev::Assets::MetaData&) override { return false; }
};

// The folder and the cooked archive are shared by the tests of the suite, so a test must not
// change the archive itself, only write copies under other names. The linker, by contrast, is made
// anew for each test.
class CookedPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir();
        archivePath = QDir(folder->path()).filePath(QStringLiteral("material.vgrar"));
        // The result is only stored here; SetUp asserts it, so a failed cook stops each test
        // before it opens an archive that is not there.
        cooked = SorbexTest::cookWithCruccooker(QStringLiteral("material.vgr"), QStringLiteral("SorbexMaterial"),
                                                archivePath);
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the folder on disk, with the cooked archive and
        // whatever the tests wrote beside it.
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(cooked);
        ASSERT_TRUE(linker.loaded()) << linker.error();
    }
    // Replaces a file of the same name, so a loop can reuse one name for each round. The QFile is
    // closed when the function returns, which flushes the bytes before the caller opens the path.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(folder->path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // The files of the cooked archive, empty when it does not read.
    QList<Tev::Archive::SevenZipNamedContent> archiveEntries()
    {
        // Any read failure drops the entries gathered so far and gives an empty list, so a caller
        // never repacks half an archive by mistake. Folders are skipped; the files keep their
        // archive order.
        Tev::Archive::SevenZipReader reader(archivePath);
        unsigned count = 0;
        if (!reader.open() || !reader.entryCount(count))
            return {};
        QList<Tev::Archive::SevenZipNamedContent> entries;
        for (unsigned index = 0; index < count; ++index) {
            bool directory = false;
            QString name;
            QByteArray bytes;
            if (!reader.entryIsDirectory(index, directory) || !reader.entryName(index, name))
                return {};
            if (directory)
                continue;
            if (!reader.extractEntry(index, bytes))
                return {};
            entries.append({name, bytes});
        }
        return entries;
    }
    QByteArray archiveBytes()
    {
        QFile file(archivePath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    static QTemporaryDir* folder;
    static QString archivePath;
    static bool cooked;
    SorbexTest::ScopedLinker linker;
};

QTemporaryDir* CookedPackage::folder = nullptr;
QString CookedPackage::archivePath;
bool CookedPackage::cooked = false;

// Gives the first match, or an empty string when there is none. Callers pass the slash as well, as
// in "/material", so that a longer name with the same ending does not match.
QString graphEndingWith(const std::vector<QString>& urls, const QString& end)
{
    for (const QString& url : urls)
        if (url.endsWith(end))
            return url;
    return {};
}

} // namespace

TEST_F(CookedPackage, ListsItsGraphsAndDescribesThem)
{
    PackageSPtr package = Package::create(QUrl::fromLocalFile(archivePath));
    const std::vector<QString> urls = package->getGraphUrls();
    ASSERT_EQ(urls.size(), 2u);
    const QString material = graphEndingWith(urls, QStringLiteral("/material"));
    ASSERT_FALSE(material.isEmpty());
    EXPECT_TRUE(material.startsWith(QStringLiteral("pkg://")));

    const GraphInfoSPtr info = package->getGraphInfo(material);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->label, QStringLiteral("Material"));
    EXPECT_EQ(info->description, QStringLiteral("A levelled pattern"));
    EXPECT_EQ(info->category, QStringLiteral("Tests"));
    EXPECT_EQ(info->author, QStringLiteral("Sorbex"));
    ASSERT_EQ(info->presets.size(), 1u);
    EXPECT_EQ(info->presets[0].label, QStringLiteral("Faint"));
    ASSERT_EQ(info->presets[0].values.size(), 1u);
    EXPECT_EQ(info->presets[0].values.begin()->second, QVariant(0.25f));

    // Records are kept per spelling of the URL. The upper-case URL still finds the graph, but
    // yields a second record with equal contents, so pointers to GraphInfo must not be used to
    // tell whether two URLs mean the same graph.
    EXPECT_EQ(package->getGraphInfo(material), info) << "the same spelling gives the same record";
    const GraphInfoSPtr upper = package->getGraphInfo(material.toUpper());
    EXPECT_NE(upper, info);
    EXPECT_EQ(upper->label, info->label);
}

TEST_F(CookedPackage, GraphInfoDescribesParametersAndOutputs)
{
    Tev::RenderableBase::registerTypes();
    PackageSPtr package = Package::create(QUrl::fromLocalFile(archivePath));
    const std::vector<QString> urls = package->getGraphUrls();
    // The pointer returned by getGraphInfo is a temporary, so this reference is good only while
    // something else holds the record. Keep package in scope for as long as the description is
    // used.
    const Tev::RenderableBase::RenderableIODesc& material =
        *package->getGraphInfo(graphEndingWith(urls, QStringLiteral("/material")))->ioDesc;

    ASSERT_EQ(material.parameters.size(), 2);
    EXPECT_EQ(material.inputs.size(), 0);
    // Found by identifier rather than by position, so the order of the parameters is free to
    // change.
    const Tev::RenderableBase::ParameterDesc* opacity = nullptr;
    for (const Tev::RenderableBase::ParameterDesc* parameter : material.parameters)
        if (parameter->identifier.value() == QStringLiteral("opacity"))
            opacity = parameter;
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(material.parameterByUid(opacity->uid.value()), opacity);
    EXPECT_EQ(opacity->label.value(), QStringLiteral("Opacity"));
    EXPECT_EQ(opacity->type.value(), Tev::RenderableBase::ParameterDesc::Float);
    EXPECT_EQ(opacity->widget.value(), Tev::RenderableBase::ParameterDesc::Widget_Slider);
    EXPECT_EQ(opacity->defaultValue.value(), QVariant(0.6f));
    EXPECT_EQ(opacity->minValue.value(), QVariant(0.0f));
    EXPECT_EQ(opacity->maxValue.value(), QVariant(1.0f));

    ASSERT_EQ(material.outputs.size(), 3);
    QStringList usages;
    for (const Tev::RenderableBase::OutputDesc* output : material.outputs) {
        ASSERT_EQ(output->usages.size(), 1);
        usages << output->usages.at(0).resolvedName();
        EXPECT_EQ(output->type.value(), Tev::RenderableBase::ParameterDesc::Image);
        EXPECT_EQ(output->widget.value(), Tev::RenderableBase::ParameterDesc::Widget_Invalid);
        EXPECT_EQ(material.outputByUid(output->uid.value()), output);
        // value() gives a null pointer when the variant holds another type, so the check below
        // covers both a missing surface and a default of the wrong kind. It has to be fatal, as
        // the width is read next.
        const CrucSurfaceSPtr surface = output->defaultValue.value().value<CrucSurfaceSPtr>();
        ASSERT_NE(surface, nullptr) << "a built-in usage gives its constant surface";
        EXPECT_EQ(surface->getWidth(), 32);
    }
    // The comparison includes order: the usages must come in the order of the outputs, and the
    // output labelled "Divided" is the first.
    EXPECT_EQ(usages, (QStringList{QStringLiteral("baseColor"), QStringLiteral("normal"), QStringLiteral("height")}));
    EXPECT_EQ(material.outputs.at(0)->label.value(), QStringLiteral("Divided"));

    const Tev::RenderableBase::RenderableIODesc& filter =
        *package->getGraphInfo(graphEndingWith(urls, QStringLiteral("/filter")))->ioDesc;
    const Tev::RenderableBase::ParameterDesc* source = nullptr;
    for (const Tev::RenderableBase::ParameterDesc* parameter : filter.parameters)
        if (parameter->identifier.value() == QStringLiteral("source"))
            source = parameter;
    ASSERT_NE(source, nullptr) << "an image input without channels is a parameter";
    EXPECT_EQ(source->type.value(), Tev::RenderableBase::ParameterDesc::Image);
    EXPECT_EQ(source->widget.value(), Tev::RenderableBase::ParameterDesc::Widget_Image);
}

TEST_F(CookedPackage, GraphInstancesKeepThePackageAlive)
{
    std::unique_ptr<GraphInstance> instance;
    // Watches the package without owning it. Once the inner block ends, the local pointer is gone
    // and only the graph instance can still keep the package alive.
    std::weak_ptr<Package> weak;
    {
        PackageSPtr package = Package::create(QUrl::fromLocalFile(archivePath));
        weak = package;
        const QString filter = graphEndingWith(package->getGraphUrls(), QStringLiteral("/filter"));
        // The upper-case URL shows that creating an instance ignores case too, as the graph
        // information does.
        instance = package->createGraphInstance(filter.toUpper());
    }
    ASSERT_NE(instance, nullptr);
    EXPECT_FALSE(weak.expired());
    ASSERT_NE(instance->engineInstance(), nullptr);
    EXPECT_EQ(std::string(instance->engineInstance()->desc().label.c_str()), "Filter");
    bool hasImageInput = false;
    for (const Nimbra::InputInstancePtr& input : instance->engineInstance()->inputs())
        hasImageInput = hasImageInput || input->desc()->type == Nimbra::InputType_Image;
    EXPECT_TRUE(hasImageInput);
    // Destroying the instance must free the package at once; an owner left anywhere else, such as
    // a cache, would keep the weak pointer from expiring.
    instance.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(CookedPackage, UnknownGraphsThrow)
{
    Tev::Test::LogCapture log(sorbexLogger());
    PackageSPtr package = Package::create(QUrl::fromLocalFile(archivePath));
    EXPECT_THROW(package->createGraphInstance(QStringLiteral("pkg://Nothing")),
                 ParameterError);
    EXPECT_THROW(package->getGraphInfo(QStringLiteral("pkg://Nothing")),
                 ParameterError);
    // The two calls report the URL differently: createGraphInstance quotes it as it was passed,
    // getGraphInfo quotes it in lower case. Comparing the whole list also proves that each failure
    // is logged exactly once.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Exception thrown: createGraphInstance(): Graph URL <pkg://Nothing> not found in the "
                                  "package!",
                                  "Exception thrown: getGraphInfo(): Graph URL <pkg://nothing> not found in the "
                                  "package!",
                              }));
}

TEST_F(CookedPackage, ArchivesThatCannotBeReadGiveIOErrors)
{
    Tev::Test::LogCapture log(sorbexLogger());
    // No test writes this name, so the file does not exist. The message quotes the URL, not the
    // local path.
    const QUrl missing = QUrl::fromLocalFile(QDir(folder->path()).filePath(QStringLiteral("missing.vgrar")));
    try {
        Package::create(missing);
        ADD_FAILURE() << "a missing file was read";
    } catch (const Tev::Exception::Exception<5, Tev::Exception::IOException>& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Tev::Sorbex::Package::create(): Unable to read vgrar files " + missing.toString().toStdString());
    }
    EXPECT_THROW(Package::create(QUrl::fromLocalFile(writeFile(QStringLiteral("empty.vgrar"), {}))),
                 IOError);
    EXPECT_THROW(Package::create(QUrl::fromLocalFile(folder->path())),
                 IOError)
        << "a folder is no archive";

    // A file that can be read but is no archive gets another message than a missing one: it names
    // the file and then repeats the linker's own reason.
    const QUrl garbage = QUrl::fromLocalFile(writeFile(QStringLiteral("garbage.vgrar"), QByteArray(300, 'x')));
    try {
        Package::create(garbage);
        ADD_FAILURE() << "garbage was read";
    } catch (const Tev::Exception::Exception<5, Tev::Exception::IOException>& error) {
        EXPECT_EQ(std::string(error.what()), "Tev::Sorbex::Package::create(): Failed to read VGRAR file <" +
                                                 garbage.toString().toStdString() +
                                                 ">. It might be corrupted. The linker refused it: archive: not a "
                                                 "readable 7z container");
    }
}

// The cooked archive repacked with one more entry, whose name leaves the
// archive's folder: refused with that reason. Repacked without it, the same
// entries make a package.
TEST_F(CookedPackage, AnArchiveNamingAnEntryOutsideItsFolderIsRefusedWithTheReason)
{
    const QList<Tev::Archive::SevenZipNamedContent> entries = archiveEntries();
    ASSERT_FALSE(entries.isEmpty());
    const QString repacked = QDir(folder->path()).filePath(QStringLiteral("repacked.vgrar"));
    ASSERT_TRUE(Tev::Archive::writeSevenZipArchive({}, repacked, entries));
    // Repacking alone must not break the archive. Without this check, the refusals below could
    // come from the writer rather than from the added name.
    EXPECT_NE(Package::create(QUrl::fromLocalFile(repacked)), nullptr);

    Tev::Test::LogCapture log(sorbexLogger());
    // One relative name with ".." steps and one absolute name; both are refused with the same
    // words. Each round starts from a fresh copy of the entries, so only one bad name is present
    // at a time.
    for (const char* name : {"assemblies/content/0000/../../../up.png", "/tmp/up.png"}) {
        QList<Tev::Archive::SevenZipNamedContent> unsafe = entries;
        unsafe.append({QString::fromLatin1(name), QByteArray("x")});
        const QString path = QDir(folder->path()).filePath(QStringLiteral("unsafe.vgrar"));
        ASSERT_TRUE(Tev::Archive::writeSevenZipArchive({}, path, unsafe));
        try {
            Package::create(QUrl::fromLocalFile(path));
            ADD_FAILURE() << name << " was read";
        } catch (const Tev::Exception::Exception<5, Tev::Exception::IOException>& error) {
            EXPECT_EQ(std::string(error.what()), "Tev::Sorbex::Package::create(): Failed to read VGRAR file <"
                                                     + QUrl::fromLocalFile(path).toString().toStdString()
                                                     + ">: it names an entry by an unsafe path (absolute, or with a "
                                                       "\"..\" step), and none of it is read.")
                << name;
        }
    }
}

// An archive whose pair is not where the cooker writes it, or whose assembly
// has no description, offers no material: it is refused as every other
// archive that offers none is, in words the window shows, where it was read
// as a package of no graph and nothing said so.
TEST_F(CookedPackage, AnArchiveWithoutItsPairInTheContentFolderIsRefusedInWords)
{
    const QList<Tev::Archive::SevenZipNamedContent> original = archiveEntries();
    const QString content = QStringLiteral("assemblies/content/0000/");
    // Renames the entries under the content folder and leaves the others as they are. With the
    // target "assemblies/content/0001/", the entry "assemblies/content/0000/a.xml" becomes
    // "assemblies/content/0001/a.xml". Contents are untouched, so only the place can cause the
    // refusal.
    const auto moved = [&original, &content](const QString& folder) {
        QList<Tev::Archive::SevenZipNamedContent> entries;
        for (const auto& entry : original)
            entries.append({entry.first.startsWith(content) ? folder + entry.first.mid(content.size()) : entry.first,
                            entry.second});
        return entries;
    };
    QList<Tev::Archive::SevenZipNamedContent> withoutDescription;
    // Drops an .xml lying directly in the content folder; one with a further slash after the
    // folder name sits deeper and stays. The size check below makes sure that exactly one entry
    // was removed, as otherwise the third case would test something else.
    for (const auto& entry : original)
        if (!(entry.first.startsWith(content) && entry.first.endsWith(QLatin1String(".xml")) &&
              entry.first.indexOf(QLatin1Char('/'), content.size()) < 0))
            withoutDescription.append(entry);
    ASSERT_EQ(withoutDescription.size(), original.size() - 1);
    const struct {
        const char* file;
        QList<Tev::Archive::SevenZipNamedContent> entries;
        const char* linkerReason;
    } cases[] = {
        {"zero.vgrar", moved(QStringLiteral("assemblies/content/0/")), "no assembly in assemblies/content/0000/"},
        {"one.vgrar", moved(QStringLiteral("assemblies/content/0001/")), "no assembly in assemblies/content/0000/"},
        {"undescribed.vgrar", withoutDescription, "the assembly has no description"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QDir(folder->path()).filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(Tev::Archive::writeSevenZipArchive({}, path, c.entries));
        Tev::Test::LogCapture log(sorbexLogger());
        try {
            const PackageSPtr package = Package::create(QUrl::fromLocalFile(path));
            ADD_FAILURE() << "read as a package of " << (package ? package->getGraphUrls().size() : 0) << " graphs";
        } catch (const ArchiveRefusedException& refusal) {
            // The exception carries two texts. reason() is the short form that archiveMessage puts
            // into a sentence with the file name, while what() holds the full URL and the linker's
            // words for the log. Both must contain the same linker reason.
            const QString reason =
                QStringLiteral("it might be corrupted (archive: %1)").arg(QLatin1String(c.linkerReason));
            EXPECT_EQ(refusal.reason(), reason);
            EXPECT_TRUE(refusal.materials().isEmpty());
            const QString file = QString::fromLatin1(c.file);
            EXPECT_EQ(RefusalWords::archiveMessage(file, refusal.materials(), refusal.reason()),
                      QStringLiteral("The materials of \"%1\" cannot be opened: %2").arg(file, reason));
            EXPECT_EQ(std::string(refusal.what()), "Tev::Sorbex::Package::create(): Failed to read VGRAR file <" +
                                                       QUrl::fromLocalFile(path).toString().toStdString() +
                                                       ">. It might be corrupted. The linker refused it: archive: " +
                                                       c.linkerReason);
        }
    }
}

// An archive whose description nests too deep offers no material, and the
// log says which file and why instead of only counting no child. Nesting in
// plain sight and nesting behind a processing instruction (which a parser
// that ends it at its first '>' would recurse through until the stack ran
// out) are refused in words alike.
TEST_F(CookedPackage, ADescriptionThatCannotBeReadIsNamedInAWarning)
{
    QList<Tev::Archive::SevenZipNamedContent> entries = archiveEntries();
    ASSERT_FALSE(entries.isEmpty());
    // Picks the description by its contents as well as its suffix, since an archive may hold other
    // .xml files. The index stays valid because entries are only changed in place.
    int description = -1;
    for (int index = 0; index < entries.size(); ++index)
        if (entries[index].first.endsWith(QLatin1String(".xml")) && entries[index].second.contains("<graphs"))
            description = index;
    ASSERT_GE(description, 0);
    const QByteArray original = entries[description].second;
    // The position just after the '>' that ends the opening graphs tag, so inserted elements
    // become children of graphs. The other position follows the XML declaration; the check that
    // the text starts with "<?xml" ensures that the first "?>" is really its end.
    const int inside = original.indexOf('>', original.indexOf("<graphs")) + 1;
    const int afterDeclaration = original.indexOf("?>") + 2;
    ASSERT_TRUE(original.startsWith("<?xml")) << original.left(80).constData();
    struct Case {
        const char* name;
        QByteArray text;
        std::string reason;
    };
    // Builds balanced elements: a depth of 2 gives <a><a></a></a>. The text stays well formed, so
    // depth is the only reason to refuse it. The insertion works on a copy because original is
    // used again by the other cases.
    const auto nested = [&](int depth) {
        return QByteArray(original).insert(inside,
                                           QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth));
    };
    const Case cases[] = {
        {"900 deep", nested(900), "Elements nested deeper than 256 (line "},
        {"200,000 deep", nested(200000), "Elements nested deeper than 256 (line "},
        {"300,000 behind an instruction",
         QByteArray(original).insert(afterDeclaration, "<?pi > " + QByteArray("<a>").repeated(300000) + " ?>"),
         "Processing instructions are not accepted (line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entries[description].second = c.text;
        const QString path = QDir(folder->path()).filePath(QStringLiteral("deep.vgrar"));
        QFile::remove(path);
        ASSERT_TRUE(Tev::Archive::writeSevenZipArchive({}, path, entries));
        Tev::Test::LogCapture log(sorbexLogger());
        const PackageSPtr package = Package::create(QUrl::fromLocalFile(path));
        // Unlike an archive without a description, an unreadable one does not throw: a package
        // without graphs comes back, and the single warning is the only sign of the reason.
        ASSERT_NE(package, nullptr);
        EXPECT_TRUE(package->getGraphUrls().empty());
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].severity, Tev::Logger::Warning);
        const std::string expected =
            "Tev::Sorbex::Package::create(): " + path.toStdString() + " offers no material: " + c.reason;
        // Only the beginning is compared, because the line number in the parser's message follows
        // "(line " and differs from case to case.
        EXPECT_EQ(lines[0].message.substr(0, expected.size()), expected) << lines[0].message;
    }
}

namespace {

// Reads one field of the process status, given with its colon, and turns kB into MiB: a line
// "VmRSS: 20480 kB" gives 20. The result is -1 when the status cannot be opened or has no such
// field.
double residentMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Under the address sanitizer freed blocks wait in its quarantine (256 MiB
// by default) before they go back, and the peak counts them.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kQuarantineMiB = 256;
#else
// Added to the allowed growth, so an ordinary build gets no extra room.
constexpr double kQuarantineMiB = 0;
#endif

} // namespace

// A few dozen kilobytes of archive whose description unpacks to hundreds of
// megabytes of blanks: past the description's limit it is refused in words
// before any of it is decoded; below it, it is read for a small multiple of
// its size (the whole text decoded at once cost six times as much).
TEST_F(CookedPackage, APaddedDescriptionCostsABoundedMemory)
{
    const QList<Tev::Archive::SevenZipNamedContent> original = archiveEntries();
    int description = -1;
    for (int index = 0; index < original.size(); ++index)
        if (original[index].first.endsWith(QLatin1String(".xml")) && original[index].second.contains("<graphs"))
            description = index;
    ASSERT_GE(description, 0);
    struct Case {
        int paddingMiB;
        bool refused;
        double allowedMiB;
    };
    // 300 MiB of blanks lies beyond the 64 MiB limit and may cost at most 32 MiB, far less than
    // the text itself. 60 MiB lies below it and may cost 60 * 4.5 = 270 MiB; at six times its size
    // it would need 360 and fail.
    for (const Case& c : {Case{300, true, 32.0}, Case{60, false, 60 * 4.5}}) {
        SCOPED_TRACE(c.paddingMiB);
        const QString path = QDir(folder->path()).filePath(QStringLiteral("padded.vgrar"));
        {
            // The inner block frees the padded copy before memory is measured. Otherwise hundreds
            // of megabytes would still be resident at the start and hide growth during the read.
            QList<Tev::Archive::SevenZipNamedContent> entries = original;
            QByteArray& text = entries[description].second;
            text.insert(text.indexOf('>', text.indexOf("<graphs")) + 1, QByteArray(c.paddingMiB << 20, ' '));
            QFile::remove(path);
            ASSERT_TRUE(Tev::Archive::writeSevenZipArchive({}, path, entries));
        }
        // Proves that blanks pack to less than 1 MiB, so the size of the archive file gives no
        // hint of what it unpacks to.
        ASSERT_LT(QFileInfo(path).size(), 1 << 20);
        // Hands freed heap pages back to the system. Pages still held from building the archive
        // would raise the starting value, and reusing them would not show as growth.
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly));
        // Writing "5" here makes Linux reset the peak resident size to the current one, so peaks
        // of earlier work do not count.
        ASSERT_EQ(clear.write("5"), 1);
        // QFile buffers writes, so the reset reaches the kernel when the file is closed; that must
        // happen before the starting size is read.
        clear.close();
        const double start = residentMiB("VmRSS:");
        Tev::Test::LogCapture log(sorbexLogger());
        if (c.refused) {
            try {
                Package::create(QUrl::fromLocalFile(path));
                ADD_FAILURE() << "the archive was read";
            } catch (const ArchiveRefusedException& refusal) {
                EXPECT_EQ(refusal.reason(),
                          QStringLiteral("it might be corrupted (archive: the description is larger than 64 MiB)"));
                EXPECT_TRUE(refusal.materials().isEmpty());
            }
        } else {
            const PackageSPtr package = Package::create(QUrl::fromLocalFile(path));
            ASSERT_NE(package, nullptr);
            EXPECT_EQ(package->getGraphUrls().size(), 2u);
        }
        // Compares the peak since the reset with the size at the start, so memory that was used
        // and freed again during the read counts as well.
        EXPECT_LT(residentMiB("VmHWM:") - start, c.allowedMiB + kQuarantineMiB);
    }
}

// Truncated and mutated archives: a package or the IO error, never a crash.
TEST_F(CookedPackage, DamagedArchivesNeverCrash)
{
    Tev::Test::LogCapture log(sorbexLogger());
    const QByteArray original = archiveBytes();
    ASSERT_GT(original.size(), 64);
    // A fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(20261219u);
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = original;
        // Of the 300 rounds, 100 cut the archive to a random length, which may be zero, and 200
        // overwrite one to eight bytes at random places. A new byte may equal the old one, so not
        // every round has to be refused.
        if (round % 3 == 0) {
            damaged.truncate(int(random() % uint32_t(original.size())));
        } else {
            const int flips = 1 + int(random() % 8);
            for (int i = 0; i < flips; ++i)
                damaged[int(random() % uint32_t(damaged.size()))] = char(random() & 0xFF);
        }
        const QUrl url = QUrl::fromLocalFile(writeFile(QStringLiteral("damaged.vgrar"), damaged));
        try {
            PackageSPtr package = Package::create(url);
            // Damage may let the package open and only show up later, so each graph of an opened
            // package is also described and instantiated.
            for (const QString& graph : package->getGraphUrls()) {
                package->getGraphInfo(graph);
                package->createGraphInstance(graph);
            }
        } catch (const Tev::Exception::IOException&) {
            ++refused;
        }
    }
    // Guards the test itself: if nearly all damaged archives opened, the loop would hardly touch
    // the error paths.
    EXPECT_GT(refused, 50);
}

TEST_F(CookedPackage, ArchiveAssetsWithOneHashShareALivePackage)
{
    ArchiveFileAsset first;
    first.initialize(QUrl::fromLocalFile(archivePath), QByteArray("archive-hash-1"));
    ArchiveFileAsset twin;
    twin.initialize(QUrl::fromLocalFile(archivePath), QByteArray("archive-hash-1"));
    ArchiveFileAsset other;
    // Same file, other hash: the cache goes by the hash, so this asset gets a package of its own
    // although the URL is equal.
    other.initialize(QUrl::fromLocalFile(archivePath), QByteArray("archive-hash-2"));

    PackageSPtr package = Package::fromArchiveAsset(first);
    EXPECT_EQ(Package::fromArchiveAsset(twin), package);
    EXPECT_NE(Package::fromArchiveAsset(other), package);
    // From here on only the weak pointer is left. If the cache held an owning pointer, the package
    // would survive the reset and the next check would fail.
    std::weak_ptr<Package> weak = package;
    package.reset();
    EXPECT_TRUE(weak.expired()) << "the cache keeps no package alive";
    // After the release the archive gets a new package, shared again while it lives.
    const PackageSPtr renewed = Package::fromArchiveAsset(twin);
    ASSERT_NE(renewed, nullptr);
    EXPECT_TRUE(weak.expired());
    // The entry left by the released package must not block the hash: the renewed package takes
    // its place and is shared with the first asset too.
    EXPECT_EQ(Package::fromArchiveAsset(first), renewed);

    // The hash is new, so no live package can be returned and the missing file has to be read; the
    // IO error passes through the cache to the caller.
    ArchiveFileAsset broken;
    broken.initialize(QUrl::fromLocalFile(QDir(folder->path()).filePath(QStringLiteral("none.vgrar"))),
                      QByteArray("archive-hash-3"));
    Tev::Test::LogCapture log(sorbexLogger());
    EXPECT_THROW(Package::fromArchiveAsset(broken), Tev::Exception::IOException);
}

TEST(ParameterKinds, FollowUserTagsAndChannels)
{
    // Type 5 needs channels to be an input; type 0 is a parameter either way. The tag can turn an
    // input into both, or hide it: "FALSE" works in any case, and "flase" hides too. With several
    // parametertype entries the last readable one wins, so "input;...=parameter" gives Both, and a
    // malformed part such as "a=b" or "x" does not stop the later entry from counting.
    struct Case {
        int32_t type;
        bool channels;
        const char* userTag;
        ParameterKind expected;
    } cases[] = {
        {0, false, "", ParameterKind::Parameter},
        {5, true, "", ParameterKind::Input},
        {5, true, "crucivel::parameterVisibility=FALSE", ParameterKind::None},
        {0, false, "crucivel::parameterVisibility=flase", ParameterKind::None},
        {5, true, "crucivel::parametertype=parameter", ParameterKind::Both},
        {0, true, "crucivel::parametertype=parameter", ParameterKind::Parameter},
        {5, false, "crucivel::parametertype=input", ParameterKind::None},
        {5, true, "crucivel::parametertype=input", ParameterKind::Input},
        {0, false, "crucivel::parametertype=other", ParameterKind::Parameter},
        {5, true, "crucivel::parametertype=a=b;x;crucivel::parametertype=parameter", ParameterKind::Both},
        {5, true, "crucivel::parametertype=input;crucivel::parametertype=parameter", ParameterKind::Both},
    };
    for (const Case& c : cases) {
        // The numerical description also stands in for type 5: the type is set by hand and the
        // function receives a pointer to the description, so no image description is needed.
        Nimbra::InputDescNumerical<float> desc;
        desc.type = c.type;
        desc.userTag = c.userTag;
        if (c.channels)
            desc.channels.push_back(1);
        EXPECT_EQ(computeParameterType(&desc), c.expected) << c.userTag;
    }
    // Capturing starts after the loop, so the list holds only what the null description logs. Null
    // is answered with None, not with an exception.
    Tev::Test::LogCapture log(sorbexLogger());
    EXPECT_EQ(computeParameterType(nullptr), ParameterKind::None);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Tev::Sorbex::`anonymous-namespace'::computeParameterType(): null input desc"});
}

TEST(BranchNumbers, ComeFromMaterialGroups)
{
    // The result is the number after "material" less one, whatever the case: "Material3" gives 2.
    // Zero is both the first branch and the answer for groups without a usable number, including
    // "material0", which does not become -1, so a caller cannot tell these apart by the result.
    EXPECT_EQ(branchNumberOfGroup(QStringLiteral("Material3")), 2);
    EXPECT_EQ(branchNumberOfGroup(QStringLiteral("material1")), 0);
    EXPECT_EQ(branchNumberOfGroup(QStringLiteral("material")), 0);
    EXPECT_EQ(branchNumberOfGroup(QStringLiteral("material0")), 0);
    EXPECT_EQ(branchNumberOfGroup(QStringLiteral("materialX")), 0);
    EXPECT_EQ(branchNumberOfGroup(QStringLiteral("Base")), 0);
}
