// The format updaters that turn binary option values into readable options:
// 1.1.0.20174 (program URLs in a scene map), 1.1.0.20175 (scene maps and the
// baking prefix), 1.1.0.20176 (PSD exporter trees) and 1.1.0.201803 (export
// dialog states); every blob comes from the generator, and every decoder
// is fed cut, mutated and hostile blobs.
#include "BinaryOptionBlobs.h"
#include "UpdaterCaseTable.h"

#include "core/settings/ApplicationSettings.h"
#include "core/settings/VariantSettings.h"
#include "vgrdatacontrol/updaters/BakingOptions.h"
#include "vgrdatacontrol/updaters/SceneOptionEntries.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater20174.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater20175.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater20176.h"
#include "vgrdatacontrol/updaters/format/VGRFormatUpdater201803.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <random>
#include <sys/resource.h>
#include <unistd.h>

using namespace Tev::VGRDataControl;
using namespace Tev::Test;

namespace {

// Name and value are pasted without escaping. Base64 text needs none, but a value with a quote or
// an ampersand would break the document.
QByteArray option(const QByteArray& name, const QByteArray& value)
{
    return "<option><name v=\"" + name + "\"/><value v=\"" + value + "\"/></option>";
}

// The updaters 20176 and 201803 are tried on graph options, 20174 and 20175 on those of a
// resource.
QByteArray graphWithOptions(const QByteArray& options)
{
    return inContent("<graph><identifier v=\"g\"/><options>" + options + "</options></graph>");
}

QByteArray resourceWithOptions(const QByteArray& options)
{
    return inContent("<resource><identifier v=\"r\"/><options>" + options + "</options></resource>");
}

// An invalid identifier leaves the key out instead of storing an empty value, which makes an
// output without a name. It comes out as the option "export/fromGraph/outputs/" with nothing after
// the slash.
QVariantMap outputMap(const QVariant& identifier, bool enabled)
{
    QVariantMap map{{QStringLiteral("isEnabled"), enabled}};
    if (identifier.isValid())
        map.insert(QStringLiteral("identifier"), identifier);
    return map;
}

const QByteArray& exportVersion2()
{
    // Built on first use, so the case table can call this while it is itself being initialised
    // before main. The list mixes three maps with a plain string; the string produces no option,
    // and the third map has no identifier. The extension number 8 comes out as "png".
    static const QByteArray blob = exportDialogStateBlob(
        2, QStringLiteral("C:/out"), QStringLiteral("$(graph)_$(identifier)"), 8,
        {{QStringLiteral("autoExport"), true},
         {QStringLiteral("outputs"), QVariantList{outputMap(QStringLiteral("A"), true), QStringLiteral("skipped"),
                                                  outputMap(QStringLiteral("B"), false), outputMap({}, true)}}});
    return blob;
}

// The names are in alphabetical order, with the outputs between "extension" and "pattern". The
// expected document is written in that order, so the outputs have to be passed in here rather than
// added at the end.
QByteArray exportOptions(const char* autoExport, const char* extension, const QByteArray& outputs)
{
    return option("export/fromGraph/autoExport", autoExport) + option("export/fromGraph/destination", "C:/out") +
           option("export/fromGraph/extension", extension) + outputs +
           option("export/fromGraph/pattern", "$(graph)_$(identifier)");
}

// Streams the image the way Qt serialises a QImage and encodes the result, so the expected text is
// derived from the sample image and not copied from an earlier run.
QByteArray pngStreamBase64(const QImage& image)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << image;
    return bytes.toBase64();
}

QVariantMap psdTree()
{
    // The image data has both a relative URL and a full one: "own.png" wins over "other.png". Its
    // preview is a text where a pixmap belongs, and the option is still written. The mask's URL
    // "nodir" has no directory part and gives no option.
    const QVariantMap layerData{
        {QStringLiteral("version"), 1},
        {QStringLiteral("opacity"), 0.5},
        {QStringLiteral("imgData"), QVariantMap{{QStringLiteral("preview"), QStringLiteral("not a pixmap")},
                                                {QStringLiteral("graphRelativeDataUrl"), QStringLiteral("own.png")},
                                                {QStringLiteral("dataUrl"), QUrl(QStringLiteral("file:///y/other.png"))}}},
        {QStringLiteral("maskData"), QVariantMap{{QStringLiteral("dataUrl"), QUrl(QStringLiteral("nodir"))}}}};
    // The layer keys are counted from 0 and the options from 1, so layer_0 becomes layers/1 and
    // layer_9 becomes layers/10. The gap between them stays open, and the size is 2, not 10. The
    // empty "blend" text gives no option, and of the composite's URL only the file name "comp.png"
    // is kept.
    const QVariantMap stack{
        {QStringLiteral("version"), 1},
        {QStringLiteral("layerCount"), 2},
        {QStringLiteral("blend"), QString()},
        {QStringLiteral("compositePreview"), QVariantMap{{QStringLiteral("preview"), pixmapValue(sampleImage())},
                                                         {QStringLiteral("dataUrl"), QUrl(QStringLiteral("file:///x/comp.png"))}}},
        {QStringLiteral("layer_0"), QVariantMap{{QStringLiteral("name"), QStringLiteral("base")},
                                                {QStringLiteral("version"), 2},
                                                {QStringLiteral("data"), layerData}}},
        {QStringLiteral("layer_9"), QVariantMap{{QStringLiteral("name"), QStringLiteral("top")}}}};
    // The version numbers of the tree and of the stack do not appear among the expected options,
    // while the version 2 of a single layer does. Unknown simple values such as "other" are passed
    // on under their own name.
    return {{QStringLiteral("version"), 3},
            {QStringLiteral("fileName"), QUrl(QStringLiteral("file:///out/m.psd"))},
            {QStringLiteral("other"), 7},
            {QStringLiteral("layerStack"), stack}};
}

// Counts up from 0, so numbers(18) ends at 17 and a misplaced element shows in the formatted list.
QList<double> numbers(int count)
{
    QList<double> result;
    for (int index = 0; index < count; ++index)
        result.append(index);
    return result;
}

QVariantList doubles(const QList<double>& values)
{
    QVariantList list;
    for (double value : values)
        list.append(value);
    return list;
}

// Every rule of the readable scene entries.
QVariantMap sceneMap()
{
    // Only paths with known endings get a typed form. "camera/clear_color" and "other/color4" both
    // hold four numbers, and the second must stay the raw text "1;2;3;4".
    const QString entity = QStringLiteral("database/scene/entities/e1/components/");
    // Numbered groups fold into one entry named after their own name field. Texture 1 is enabled
    // and becomes "1|sky.hdr"; texture 2 has no enabled flag and becomes "0|pano.png"; texture 3,
    // with the usage "diffuse", disappears. Parameters 3 and 8 are both called "roughness" and
    // collide on purpose. The "size" entries leave no trace in the result.
    return {
        {entity + "transform/position", QStringLiteral("1;2;3")},
        {entity + "camera/clear_color", QStringLiteral("0.1;0.2;0.3;1")},
        {entity + "other/color4", QStringLiteral("1;2;3;4")},
        {entity + "camera/resolution", QStringLiteral("640;480")},
        {entity + "location/local_transform", QStringLiteral("1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1")},
        {"view/scene_textures/1/usage_name", QStringLiteral("environment")},
        {"view/scene_textures/1/texture_name", QStringLiteral("sky.hdr")},
        {"view/scene_textures/1/is_enabled", true},
        {"view/scene_textures/2/usage_name", QStringLiteral("panorama")},
        {"view/scene_textures/2/texture_name", QStringLiteral("pano.png")},
        {"view/scene_textures/3/usage_name", QStringLiteral("diffuse")},
        {"view/scene_textures/3/texture_name", QStringLiteral("d.png")},
        {"view/scene_textures/size", 3},
        {"view/sampler_assignation_table/1/sampler_usage_name", QStringLiteral("basecolor")},
        {"view/sampler_assignation_table/1/texture_name", QStringLiteral("wood.png")},
        {"view/sampler_assignation_table/size", 1},
        {"m/material/parameters/3/name", QStringLiteral("roughness")},
        {"m/material/parameters/3/value", QVariantList{0.5}},
        {"m/material/parameters/4/name", QStringLiteral("flags")},
        {"m/material/parameters/4/value", QVariantList{true, false}},
        {"m/material/parameters/5/name", QStringLiteral("uv")},
        {"m/material/parameters/5/value", QVariantList{1u, 2u}},
        {"m/material/parameters/6/name", QStringLiteral("big")},
        {"m/material/parameters/6/value", doubles(numbers(18))},
        {"m/material/parameters/7/name", QStringLiteral("odd")},
        {"m/material/parameters/7/value", doubles(numbers(17))},
        {"m/material/parameters/8/name", QStringLiteral("roughness")},
        {"m/material/parameters/8/value", QVariantList{0.7}},
        {"m/material/parameters/size", 8},
        {"fx/post_effect/parameters/1/id", QStringLiteral("bloom")},
        {"fx/post_effect/parameters/1/value",
         QVariantMap{{QStringLiteral("type"), 5u}, {QStringLiteral("value"), QVariantList{0.5, 1, 2}}}},
        {"fx/post_effect/parameters/2/id", QStringLiteral("steps")},
        {"fx/post_effect/parameters/2/value",
         QVariantMap{{QStringLiteral("type"), 4u}, {QStringLiteral("value"), QVariantList{1, 2, 3, 4, 5}}}},
        {"fx/post_effect/parameters/3/id", QStringLiteral("none")},
        {"fx/post_effect/parameters/3/value",
         QVariantMap{{QStringLiteral("type"), 6u}, {QStringLiteral("value"), 1}}},
        {"a/metadata/1/key", QStringLiteral("author")},
        {"a/metadata/1/value", QStringLiteral("me")},
        {"a/metadata/1/value_type", QStringLiteral("string")},
        {"a/metadata/size", 1},
        {"plain:key", QStringLiteral("x")},
    };
}

TEST(SceneOptionEntries, FoldsEveryKindOfEntry)
{
    const QString entity = QStringLiteral("database/scene/entities/e1/components/");
    // Eighteen numbers divide into six groups of three and become nested float3 values, while
    // seventeen do not divide and stay one flat list. Five whole numbers also become a plain list.
    // Values that cannot be shown, such as the list of booleans or the effect value that is no
    // list, keep their name with an empty text.
    const SceneOptionEntries::TextMap expected{
        {"a/metadata/author", "me"},
        {entity + "camera/clear_color", "ColorRGBA(0.1,0.2,0.3,1)"},
        {entity + "camera/resolution", "int2(640,480)"},
        {entity + "location/local_transform", "list(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)"},
        {entity + "other/color4", "1;2;3;4"},
        {entity + "transform/position", "float3(1,2,3)"},
        {"fx/post_effect/parameters/bloom", "float3(0.5,1,2)"},
        {"fx/post_effect/parameters/none", ""},
        {"fx/post_effect/parameters/steps", "list(1,2,3,4,5)"},
        {"m/material/parameters/big",
         "list(float3(0,1,2),float3(3,4,5),float3(6,7,8),float3(9,10,11),float3(12,13,14),float3(15,16,17))"},
        {"m/material/parameters/flags", ""},
        {"m/material/parameters/odd", "list(0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)"},
        // Two parameters of one name: the later key wins.
        {"m/material/parameters/roughness", "0.7"},
        {"m/material/parameters/uv", "2(1,2)"},
        {"plain:key", "x"},
        {"view/sampler_assignation_table/basecolor", "wood.png"},
        {"view/scene_textures/environment", "1|sky.hdr"},
        {"view/scene_textures/panorama", "0|pano.png"},
    };
    // The blob is decoded and compared with its source map first, so a failure tells whether the
    // decoding or the folding went wrong.
    const QVariantMap decoded = decodeSceneOption(QString::fromLatin1(sceneBlob(sceneMap())), false);
    EXPECT_EQ(decoded, sceneMap());
    EXPECT_EQ(SceneOptionEntries::sceneOptionEntries(decoded), expected);
}

TEST(SceneOptionEntries, FormatsValueLists)
{
    using SceneOptionEntries::formatValueList;
    // No values give an empty text.
    EXPECT_EQ(formatValueList({}, "float", true), QString());
    // A single value stands alone, without the type name that was passed in.
    EXPECT_EQ(formatValueList({"1"}, "float", true), QStringLiteral("1"));
    // Without a type name there are no brackets, only the commas.
    EXPECT_EQ(formatValueList({"1", "2"}, "", false), QStringLiteral("1,2"));
    EXPECT_EQ(formatValueList({"1", "2", "3", "4"}, "ColorRGBA", false), QStringLiteral("ColorRGBA(1,2,3,4)"));
    // Five values are written as a list even though a type name is given; the four above still use
    // theirs.
    EXPECT_EQ(formatValueList({"1", "2", "3", "4", "5"}, "int", true), QStringLiteral("list(1,2,3,4,5)"));
}

// New options take the place of the one they replace, between its old neighbours, which is why the
// cases put options before and after it. The PSD count of 11 is the number of "psd/" options
// expected. In the mixed scene case two map entries give two options, "a:b" turning into "a_b",
// and only the name starting with "bakingresource" gets the prefix; "baking/done" has it already.
// A value that cannot be decoded is dropped for PSD and scene options but left alone for export
// states.
const UpdaterCase BinaryCases[] = {
    {"ExportStateVersion2", 201803,
     graphWithOptions(option("before", "1") + option("export/dialogState", exportVersion2()) + option("after", "2")),
     graphWithOptions(option("before", "1") +
                      exportOptions("true", "png",
                                    option("export/fromGraph/outputs/A", "true") +
                                        option("export/fromGraph/outputs/B", "false") +
                                        option("export/fromGraph/outputs/", "true")) +
                      option("after", "2")),
     {"1|The export options have been changed successfully"},
     {}},
    {"ExportStateVersion1IgnoresExtras", 201803,
     graphWithOptions(option("export/dialogState",
                             exportDialogStateBlob(1, "C:/out", "$(graph)_$(identifier)", 20) +
                                 QByteArray("AAAACAAAAAAB"))),
     graphWithOptions(exportOptions("false", "", {})),
     {"1|The export options have been changed successfully"},
     {}},
    {"ExportStateCutShortStays", 201803,
     graphWithOptions(option("export/dialogState", exportVersion2().left(40))),
     {},
     {},
     {}},
    {"ExportStateOutsideGraphsStays", 201803,
     inContent("<resource><options>" + option("export/dialogState", exportVersion2()) + "</options></resource>"),
     {},
     {},
     {}},
    {"PsdTreeBecomesPathOptions", 20176,
     graphWithOptions(option("first", "1") + option("psdExporter", psdExporterBlob(psdTree())) + option("last", "2")),
     graphWithOptions(option("first", "1") + option("psd/fileName", "file:///out/m.psd") +
                      option("psd/layerStack/compositePreview/graphRelativeDataUrl", "comp.png") +
                      option("psd/layerStack/compositePreview/preview", pngStreamBase64(sampleImage())) +
                      option("psd/layerStack/layers/1/data/img/graphRelativeDataUrl", "own.png") +
                      option("psd/layerStack/layers/1/data/img/preview", "AAAAAA==") +
                      option("psd/layerStack/layers/1/data/opacity", "0.5") +
                      option("psd/layerStack/layers/1/name", "base") +
                      option("psd/layerStack/layers/1/version", "2") +
                      option("psd/layerStack/layers/10/name", "top") + option("psd/layerStack/layers/size", "2") +
                      option("psd/other", "7") + option("last", "2")),
     {"1|11 'psd' options have been generated"},
     {}},
    {"PsdUndecodableOrValuelessIsRemoved", 20176,
     graphWithOptions(option("psdExporter", "AAAA") + "<option><name v=\"psdExporter\"/></option>" +
                      option("keep", "1")),
     graphWithOptions(option("keep", "1")),
     {},
     {}},
    {"PsdNothingToDo", 20176, graphWithOptions(option("psd/x", "1")), {}, {}, {}},
    {"SceneAndBakingPrefix", 20175,
     resourceWithOptions(option("flip", "1") +
                         option("scene", sceneBlob({{QStringLiteral("upAxis"), QStringLiteral("y")},
                                                    {QStringLiteral("a:b"), 1}})) +
                         option("bakingresourceoutputmodel/folder", "/out") + option("baking/done", "1")),
     resourceWithOptions(option("flip", "1") + option("scene/a_b", "1") + option("scene/upAxis", "y") +
                         option("baking/bakingresourceoutputmodel/folder", "/out") + option("baking/done", "1")),
     {"1|2 'scene' options have been generated", "1|1 'baking' options have been converted."},
     {}},
    {"SceneUndecodableIsRemoved", 20175, resourceWithOptions(option("scene", "%%") + option("k", "1")),
     resourceWithOptions(option("k", "1")), {}, {}},
    {"SceneNothingToDo", 20175, resourceWithOptions(option("baking/bakingresourcex", "1")), {}, {}, {}},
};

// Holds no state of its own. Each row of the table runs as a test of its own, so one failing row
// does not hide the others.
class BinaryUpdaterCases : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(BinaryUpdaterCases, RewritesAndReports)
{
    checkCase(GetParam());
}

// caseName supplies the test names, so a single row can be selected with a test filter.
INSTANTIATE_TEST_SUITE_P(BinaryOptions, BinaryUpdaterCases, ::testing::ValuesIn(BinaryCases), caseName);

// Points the application's resources folder at a folder of the test's own.
class ResourcesFolder {
public:
    // Replaces only the installation folder; the other answers come from the default delegate.
    class Delegate : public Tev::Core::ApplicationSettingsDefaultDelegate {
    public:
        explicit Delegate(const QString& install) : m_install(install) {}
        QDir applicationInstallDir() override { return QDir(m_install); }

    private:
        QString m_install;
    };

    // The folder tree must exist before a test creates a shader file in it, because opening a file
    // for writing does not create directories. The delegate is set on the application-wide
    // settings object, so two instances of this class must not overlap.
    ResourcesFolder()
    {
        QDir(m_folder.path()).mkpath(QStringLiteral("resources/view3d/shaders"));
        Tev::Core::ApplicationSettings::instance().setDelegate(QSharedPointer<Delegate>::create(m_folder.path()));
    }
    // Installs a new default delegate, not the one that was there before. This happens before the
    // members are destroyed, so the settings never point at a temporary folder that is already
    // deleted.
    ~ResourcesFolder()
    {
        Tev::Core::ApplicationSettings::instance().setDelegate(
            QSharedPointer<Tev::Core::ApplicationSettingsDefaultDelegate>::create());
    }
    // Only builds the path and does not create the file, so it also serves for a shader that is
    // meant to be missing.
    QString shader(const QString& name) const
    {
        return QDir(m_folder.path()).absoluteFilePath(QStringLiteral("resources/view3d/shaders/") + name);
    }

private:
    QTemporaryDir m_folder;
};

TEST(VGRFormatUpdater20174, PointsProgramUrlsAtTheApplicationShaders)
{
    ResourcesFolder resources;
    // An empty file is enough, since the updater only needs to find it at the new place.
    QFile file(resources.shader(QStringLiteral("pbr.glsl")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString old = QStringLiteral("file:///opt/old/resources/view3d/shaders/pbr.glsl");
    const QString fixed = QUrl::fromLocalFile(resources.shader(QStringLiteral("pbr.glsl"))).toString();
    // Entry a has a shader that exists in the new folder and is redirected. For b the new file is
    // missing. In c the folder is spelled "Resources" with a capital and is not recognised, d
    // already has the right URL, and e is not a program URL. Only a and b may appear in the
    // report.
    const QVariantMap map{
        {QStringLiteral("a/program/url"), QUrl(old)},
        {QStringLiteral("b/program/url"), QUrl(QStringLiteral("file:///opt/old/resources/view3d/shaders/gone.glsl"))},
        {QStringLiteral("c/program/url"), QUrl(QStringLiteral("file:///opt/old/Resources/view3d/shaders/pbr.glsl"))},
        {QStringLiteral("d/program/url"), QUrl(fixed)},
        {QStringLiteral("e/other"), QStringLiteral("kept")}};
    // Starts from the input, so the comparison also proves that the four other entries are left as
    // they were.
    QVariantMap expected = map;
    expected.insert(QStringLiteral("a/program/url"), fixed);

    const FormatUpdaterRun run = runFormatUpdater(20174, resourceWithOptions(option("scene", sceneBlob(map))));
    EXPECT_TRUE(run.result);
    QDomDocument document;
    ASSERT_TRUE(document.setContent(run.bytes));
    // The resource has just one option, so the first value element is the scene blob that was
    // written back.
    const QString value = document.elementsByTagName(QStringLiteral("value")).at(0).toElement().attribute(QStringLiteral("v"));
    EXPECT_EQ(decodeSceneOption(value, true), expected);
    EXPECT_EQ(run.report,
              (QStringList{"2|Fix: " + old + " to " + fixed,
                           "2|Program File not found '" + resources.shader(QStringLiteral("gone.glsl")) + "'"}));

    // Nothing to fix: not written back, only the missing file reported.
    const QByteArray missingOnly = resourceWithOptions(
        option("scene", sceneBlob({{QStringLiteral("b/program/url"),
                                    QUrl(QStringLiteral("file:///opt/old/resources/view3d/shaders/gone.glsl"))}})));
    // A missing file alone changes no entry, so the document must come back byte for byte and not
    // as a newly encoded blob.
    const FormatUpdaterRun untouched = runFormatUpdater(20174, missingOnly);
    EXPECT_TRUE(untouched.result);
    EXPECT_EQ(untouched.bytes, missingOnly);
    EXPECT_EQ(untouched.report.size(), 1);
}

// A pixmap is read as the image it streamed, in a process without a GUI
// application; hostile counts and lengths are refused before any allocation.
TEST(BoundedVariantReader, ReadsWhatQtWritesAndRefusesWhatCannotFit)
{
    // A QPixmap needs a GUI application, so the test only proves something when there is none.
    // This check fails if the test program is ever given one.
    EXPECT_EQ(QCoreApplication::instance()->inherits("QGuiApplication"), false);
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        writeVariantTree(stream, QVariantMap{{QStringLiteral("p"), pixmapValue(sampleImage())},
                                             {QStringLiteral("n"), QVariant()},
                                             {QStringLiteral("s"), QSize(3, 4)},
                                             {QStringLiteral("l"), QStringList{QStringLiteral("x")}}});
    }
    // The writing stream has gone out of scope by now, and this one reads the finished bytes from
    // their start.
    QDataStream in(bytes);
    BoundedVariantReader reader(in);
    QVariant value;
    ASSERT_TRUE(reader.readVariant(value));
    const QVariantMap map = value.toMap();
    // The pixmap arrives as a wrapper around a QImage, which can be used without a GUI, and is
    // compared pixel for pixel.
    EXPECT_EQ(map.value(QStringLiteral("p")).value<StreamedPixmap>().image, sampleImage());
    EXPECT_FALSE(map.value(QStringLiteral("n")).isValid());
    EXPECT_EQ(map.value(QStringLiteral("s")), QVariant(QSize(3, 4)));
    EXPECT_EQ(map.value(QStringLiteral("l")), QVariant(QStringList{QStringLiteral("x")}));

    for (const QByteArray& hostile :
         {QByteArray::fromHex("00000009" "00" "7fffffff"), QByteArray::fromHex("0000000a" "00" "7ffffffe" "0041"),
          QByteArray::fromHex("00000008" "00" "ffffff00"), QByteArray::fromHex("0000000b" "00" "7fffffff"),
          QByteArray::fromHex("00000400" "00" "00000004" "41424300")}) {
        QDataStream stream(hostile);
        BoundedVariantReader bounded(stream);
        QVariant result;
        // A refused blob must return false and also leave the result invalid, so no half-read
        // value reaches a caller.
        EXPECT_FALSE(bounded.readVariant(result)) << hostile.toHex().constData();
        EXPECT_FALSE(result.isValid());
    }
}

// Runs every decoder on one value.
void decodeAll(const QByteArray& base64)
{
    // The results are thrown away: what counts is that each decoder returns at all. Most of them
    // take the base64 text, but the baking scene reader wants the raw bytes and is given the
    // decoded form.
    QList<QPair<QString, QString>> options;
    exportDialogStateOptions(base64, options);
    psdExporterEntries(base64);
    SceneOptionEntries::sceneOptionEntries(decodeSceneOption(QString::fromLatin1(base64), true));
    readBakingSceneOptions(QByteArray::fromBase64(base64));
    readBakingConverterId(base64);
}

QList<QByteArray> seedBlobs()
{
    // The order of the returned list is fixed: export state, PSD, scene, baking scene, baking
    // resource. The test for cut blobs picks the matching decoder by index, so a further seed
    // belongs at the end.
    QVariantMap converter = converterMap(QStringLiteral("Normal [1]"), "BakerMeshConverterGLMapBakerManager.NormalFromDetail",
                                         {{QStringLiteral("AbstractMapBaker.OutputSize"), 6},
                                          {QStringLiteral("HiPolyMesh"), QStringList{QStringLiteral("a")}}});
    converter.insert(QStringLiteral("resourceFilePath"), QStringLiteral("c:/out"));
    return {exportVersion2(), psdExporterBlob(psdTree()), sceneBlob(sceneMap()),
            bakingSceneOptionsBlob({{QStringLiteral("version"), 1}, {QStringLiteral("converters"), QVariantList{converter}}}),
            bakingResourceOptionsBlob("Some.Converter")};
}

// Every cut of a blob gives the empty record.
TEST(BinaryOptionFuzz, CutBlobsGiveEmptyRecords)
{
    const QList<QByteArray> seeds = seedBlobs();
    // The cuts are made in the decoded bytes, which are then encoded again. Cutting the base64
    // text would mostly test the base64 decoder instead of the readers behind it.
    const QByteArray exportBytes = QByteArray::fromBase64(seeds[0]);
    const QByteArray psdBytes = QByteArray::fromBase64(seeds[1]);
    const QByteArray sceneBytes = QByteArray::fromBase64(seeds[2]);
    const QByteArray bakingBytes = QByteArray::fromBase64(seeds[3]);
    const QByteArray idBytes = QByteArray::fromBase64(seeds[4]);
    // Runs from the empty blob up to one byte short of the full one. The complete blob is left out
    // because it decodes properly.
    for (int size = 0; size < exportBytes.size(); ++size) {
        QList<QPair<QString, QString>> options;
        EXPECT_FALSE(exportDialogStateOptions(exportBytes.left(size).toBase64(), options)) << size;
    }
    for (int size = 0; size < psdBytes.size(); ++size)
        EXPECT_TRUE(psdExporterEntries(psdBytes.left(size).toBase64()).isEmpty()) << size;
    for (int size = 0; size < sceneBytes.size(); ++size)
        EXPECT_TRUE(decodeSceneOption(QString::fromLatin1(sceneBytes.left(size).toBase64()), false).isEmpty()) << size;
    // This reader takes raw bytes, so the cut is passed on without encoding it.
    for (int size = 0; size < bakingBytes.size(); ++size)
        EXPECT_TRUE(readBakingSceneOptions(bakingBytes.left(size)).converters.empty()) << size;
    for (int size = 0; size < idBytes.size(); ++size)
        EXPECT_TRUE(readBakingConverterId(idBytes.left(size).toBase64()).isEmpty()) << size;
}

// The first number in statm is the size of the address space in pages; multiplied by the page size
// it gives bytes. If the file cannot be opened the result is 0, and the limit computed from it is
// then 256 MiB in total.
qint64 virtualMemoryBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

[[noreturn]] void fuzzWithinBound()
{
    // Broken images make the image reader complain on every round.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The seeds are built before the memory use is measured, so they do not take from the
    // allowance.
    const QList<QByteArray> seeds = seedBlobs();
    // 256 << 20 is 268435456 bytes, added to what the process occupies at this moment. A declared
    // count of two billion elements cannot fit into that, while the small seeds decode without
    // trouble.
    const rlim_t limit = rlim_t(virtualMemoryBytes()) + (rlim_t(256) << 20);
    // The soft and the hard limit are equal, so the process cannot raise its limit again. That is
    // acceptable only because it ends with this function.
    const rlimit bound{limit, limit};
    setrlimit(RLIMIT_AS, &bound);
    // A fixed seed gives the same mutations on every run, so a failure can be repeated.
    std::mt19937 random(20173);
    for (const QByteArray& seed : seeds) {
        const QByteArray bytes = QByteArray::fromBase64(seed);
        for (int round = 0; round < 3000; ++round) {
            QByteArray mutated = bytes;
            // Between one and four bytes are overwritten per round; the same position may be hit
            // twice. Few changes leave most of the structure intact, so the decoders get past the
            // first fields.
            const int flips = 1 + int(random() % 4);
            for (int flip = 0; flip < flips; ++flip)
                mutated[int(random() % quint32(mutated.size()))] = char(random());
            decodeAll(mutated.toBase64());
        }
        // The first count is the largest signed 32-bit number, the second turns negative when read
        // as signed, and the third overflows 32 bits when multiplied by an element size of 4:
        // 0x40000000 x 4 is 2 to the power of 32.
        for (const quint32 count : {0x7fffffffu, 0xfffffff0u, 0x40000000u}) {
            // Fields are not aligned, because texts of any length lie between them, so the count
            // is tried at each offset that leaves room for four bytes. In a blob of 10 bytes these
            // are the offsets 0 to 6.
            for (int offset = 0; offset + 4 <= bytes.size(); ++offset) {
                QByteArray hostile = bytes;
                // The highest byte goes first, the order in which QDataStream reads numbers by
                // default.
                hostile[offset] = char(count >> 24);
                hostile[offset + 1] = char(count >> 16);
                hostile[offset + 2] = char(count >> 8);
                hostile[offset + 3] = char(count);
                decodeAll(hostile.toBase64());
            }
        }
    }
    // Leaves at once, without running static destructors or exit handlers under the tight memory
    // limit. Code 0 is what the calling test waits for, and it is reached only when every blob has
    // been decoded.
    std::_Exit(0);
}

// Mutated blobs and declared counts of billions, in a child whose address
// space leaves 256 MiB beyond what it already uses: an allocation driven by
// a declared count instead of the bytes present kills it.
TEST(BinaryOptionFuzz, MutatedAndHostileBlobsStayWithinTheirSize)
{
    // In this style googletest starts the test program anew for the child instead of only forking,
    // so the child does not inherit threads or locks in an unknown state. The address space limit
    // is set in the child and leaves the remaining tests unaffected.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An allocation that fails or a crash ends the child in another way than exit code 0, and that
    // is what makes the test fail. No particular error output is required.
    EXPECT_EXIT(fuzzWithinBound(), ::testing::ExitedWithCode(0), "");
}

} // namespace
