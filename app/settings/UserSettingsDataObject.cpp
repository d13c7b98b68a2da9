/*
 * Gives the settings object its default values and tells the class registry how settings stored by
 * older versions are brought up to the current one. The constructor uses the same reset as a later
 * return to defaults, so a new object and a reset one agree on every field the reset touches. The
 * updaters work on the stored nodes and not on a UserSettingsDataObject, so they carry their own
 * copies of the defaults they add. Updaters, key table and fields are tied together only by the
 * key strings, which must match letter for letter.
 */
#include "settings/UserSettingsDataObject.h"

#include "settings/SettingsPaths.h"

#include "data/DataLogger.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/DocumentNames.h"
#include "data/serialization/SerializationNode.h"
#include "data/serialization/ValueSerializer.h"

#include "core/Exception.h"

namespace Tev::Settings {

using Tev::Data::Serialization::Node;

UserSettingsDataObject::UserSettingsDataObject(bool clonable, QObject* parent)
    : SerializableData(clonable, parent)
{
    // The fields are already constructed and registered by their initializers in the class, so
    // they can be assigned here. exportChannelEnablementStates is not assigned and keeps the value
    // its field starts with.
    resetToDefaults();
}

UserSettingsDataObject::~UserSettingsDataObject() = default;

// Narrows the base class's result to this type, so callers need no cast. The qobject_cast gives
// null if the base returns null or an object of another class.
UserSettingsDataObject* UserSettingsDataObject::clone(QObject* parent) const
{
    return qobject_cast<UserSettingsDataObject*>(SerializableData::clone(parent));
}

// Assigns the fields one by one, so a listener called during the reset can see some fields already
// reset and later ones still old. A new setting needs its default here as well as its field and
// its key.
void UserSettingsDataObject::resetToDefaults()
{
    // Built once and used for both ends of the gradient, so the default background is one flat
    // colour.
    static const QColor gradientColor(QStringLiteral("#202020"));
    viewportLogResolution = 10;
    textureOffset = QVector2D(0.0f, 0.0f);
    textureRotation = 0.0f;
    textureScale = QVector2D(2.0f, 2.0f);
    meshPath = QStringLiteral("qrc:/meshes/sphere_normalized.obj");
    meshChosenByUser = false;
    meshAOPath = QString();
    meshNormalPath = QString();
    userMeshPaths = QStringList();
    meshAOMixingMode = 1;
    meshNormalMixingMode = 1;
    environmentMapPath = QStringLiteral("qrc:/hdri/panorama.hdr");
    environmentMapChosenByUser = false;
    userEnvironmentMapPaths = QStringList();
    environmentVisible = false;
    backgroundGradientTopColor = gradientColor;
    backgroundGradientBottomColor = gradientColor;
    environmentRotation = 0.0f;
    environmentLogExposure = 0.0f;
    cameraFov = 45;
    cameraPerspective = true;
    shaderNumberOfSamples = 16;
    shaderDisplacementMode = 2;
    shaderDisplacementAmplitude = 0.2f;
    shaderDisplacementQuality = 0.1f;
    shaderUseMipmapsForAlpha = false;
    shaderDoubleSidedEnabled = false;
    shaderShadowsEnabled = false;
    shaderShadowsOpacity = 1.0f;
    shaderShadowsNumberPerFrame = 4;
    materialWorkflowType = 0;
    materialNormalFormat = 0;
    // Both cache folders are asked for again at each reset and are not remembered from the first
    // one.
    renderableCacheFolderPath = defaultRenderableCacheFolderPath();
    thumbnailCacheFolderPath = defaultThumbnailCacheFolderPath();
    privacySendStatistics = true;
    assetLoadLockerCacheSize = 5;
    // The qualified name is needed: inside this class a plain defaultMaterialsPath means the
    // field, which hides the free function of the same name.
    defaultMaterialsPath = Tev::Settings::defaultMaterialsPath();
    exportPath = QString();
    exportFilter = QByteArray();
    exportLog2Res = -1;
    exportFormat = QStringLiteral("vgrar");
    exportUnselectedFilters = QList<QByteArray>();
    exportFilterDisplayNames = ExportFilterDisplayNames();
    exportCreateSubfolder = false;
    exportCreateSubfolderPerMaterial = true;
    skipExistingFilesCheckExpirationTime = QString();
    latestIgnoredVersion = QString();
    checkUpdatesAtStartup = true;
    lastOpenedProjectId = QByteArray();
}

// Puts back this one path and leaves the other settings as they are, unlike the full reset.
void UserSettingsDataObject::resetDefaultMaterialsPath()
{
    defaultMaterialsPath = Tev::Settings::defaultMaterialsPath();
}

// The declaration check and the updaters all use this one string, so they cannot drift apart. The
// local static is built on the first call and lives to the end of the process, so the returned
// reference stays valid.
const QString& userSettingsClassName()
{
    static const QString name = QStringLiteral("Tev::Settings::UserSettingsDataObject");
    return name;
}

// The list is built once and handed out by reference. It includes exportChannelEnablementStates,
// which resetToDefaults() leaves alone, so it is not a list of what a reset changes.
const QStringList& userSettingsKeys()
{
    static const QStringList keys = {
        QStringLiteral("viewportLogResolution"),
        QStringLiteral("textureOffset"),
        QStringLiteral("textureRotation"),
        QStringLiteral("textureScale"),
        QStringLiteral("meshPath"),
        QStringLiteral("meshChosenByUser"),
        QStringLiteral("meshAOPath"),
        QStringLiteral("meshNormalPath"),
        QStringLiteral("userMeshPaths"),
        QStringLiteral("meshAOMixingMode"),
        QStringLiteral("meshNormalMixingMode"),
        QStringLiteral("environmentMapPath"),
        QStringLiteral("environmentMapChosenByUser"),
        QStringLiteral("userEnvironmentMapPaths"),
        QStringLiteral("environmentVisible"),
        QStringLiteral("backgroundGradientTopColor"),
        QStringLiteral("backgroundGradientBottomColor"),
        QStringLiteral("environmentRotation"),
        QStringLiteral("environmentLogExposure"),
        QStringLiteral("cameraFov"),
        QStringLiteral("cameraPerspective"),
        QStringLiteral("shaderNumberOfSamples"),
        QStringLiteral("shaderDisplacementMode"),
        QStringLiteral("shaderDisplacementAmplitude"),
        QStringLiteral("shaderDisplacementQuality"),
        QStringLiteral("shaderUseMipmapsForAlpha"),
        QStringLiteral("shaderDoubleSidedEnabled"),
        QStringLiteral("shaderShadowsEnabled"),
        QStringLiteral("shaderShadowsOpacity"),
        QStringLiteral("shaderShadowsNumberPerFrame"),
        QStringLiteral("materialWorkflowType"),
        QStringLiteral("materialNormalFormat"),
        QStringLiteral("renderableCacheFolderPath"),
        QStringLiteral("thumbnailCacheFolderPath"),
        QStringLiteral("privacySendStatistics"),
        QStringLiteral("assetLoadLockerCacheSize"),
        QStringLiteral("defaultMaterialsPath"),
        QStringLiteral("exportPath"),
        QStringLiteral("exportFormat"),
        QStringLiteral("exportFilter"),
        QStringLiteral("exportLog2Res"),
        QStringLiteral("exportUnselectedFilters"),
        QStringLiteral("exportFilterDisplayNames"),
        QStringLiteral("exportCreateSubfolder"),
        QStringLiteral("exportCreateSubfolderPerMaterial"),
        QStringLiteral("skipExistingFilesCheckExpirationTime"),
        QStringLiteral("latestIgnoredVersion"),
        QStringLiteral("checkUpdatesAtStartup"),
        QStringLiteral("lastOpenedProjectId"),
        QStringLiteral("exportChannelEnablementStates"),
    };
    return keys;
}

namespace {

// Writes one member of the stored object's "Fields", replacing its value.
template <typename T>
void writeMember(Node& fields, const QString& name, const T& value)
{
    // The C++ type of the argument picks how the value is written: 45 goes out as an int and true
    // as a bool. Pass a value of the field's own type, such as QString() for an empty text.
    Node member = fields.subnode(name);
    Tev::Data::Serialization::writeValue(member, value);
}

// An updater that writes members into "Fields" when the stored object has it.
Tev::Data::ClassUpdater fieldsUpdater(std::function<void(Node&)> write)
{
    // The function is moved into the returned lambda, so the updater owns it and stays usable
    // after declareType() has returned. An object without "Fields" passes through unchanged and
    // without an error.
    return [write = std::move(write)](Node& object) {
        std::unique_ptr<Node> fields = object.childNode(Tev::Data::Serialization::Names::fields());
        if (fields)
            write(*fields);
    };
}

} // namespace

void declareType()
{
    const QString& className = userSettingsClassName();
    // A version of -1 means the class is not declared yet. The check stands before the first
    // declaration so that a repeated call changes nothing in the registry.
    if (Tev::Data::getClassVersion(className) != -1) {
        Tev::Exception::throwSerializationException<9>(
            Tev::Data::dataLogger(), "ClassRegistry",
            "declareType(): Class " + className.toStdString() + " already declared.");
    }
    Tev::Data::declareType<UserSettingsDataObject>(UserSettingsDataObject::classVersion);

    // Nothing was added between these versions, but the step keeps the chain whole: 100, 110, 200,
    // 300, 310, 400, each step starting where the one before ends. An object stored at 200 needs
    // the last three steps. The last target must equal classVersion, so raising that calls for a
    // further step here.
    Tev::Data::declareClassUpdater(className, 100, 110, fieldsUpdater([](Node&) {}));
    Tev::Data::declareClassUpdater(className, 110, 200, fieldsUpdater([](Node& fields) {
                                       writeMember(fields, QStringLiteral("cameraFov"), 45);
                                       writeMember(fields, QStringLiteral("cameraPerspective"), true);
                                   }));
    Tev::Data::declareClassUpdater(className, 200, 300, fieldsUpdater([](Node& fields) {
                                       writeMember(fields, QStringLiteral("privacySendStatistics"), true);
                                   }));
    Tev::Data::declareClassUpdater(className, 300, 310, fieldsUpdater([](Node& fields) {
                                       // The path is worked out when the updater runs, not when it
                                       // is declared, so an upgraded file gets the path valid at
                                       // that moment.
                                       writeMember(fields, QStringLiteral("defaultMaterialsPath"),
                                                   Tev::Settings::defaultMaterialsPath());
                                   }));
    // These values equal those in resetToDefaults(), so an upgraded file behaves like a new one
    // for these settings. No step writes lastOpenedProjectId or exportChannelEnablementStates; a
    // file without them loads them as empty.
    Tev::Data::declareClassUpdater(className, 310, 400, fieldsUpdater([](Node& fields) {
                                       writeMember(fields, QStringLiteral("assetLoadLockerCacheSize"), 5);
                                       writeMember(fields, QStringLiteral("latestIgnoredVersion"), QString());
                                       writeMember(fields, QStringLiteral("checkUpdatesAtStartup"), true);
                                       writeMember(fields, QStringLiteral("exportPath"), QString());
                                       writeMember(fields, QStringLiteral("exportFilter"), QByteArray());
                                       writeMember(fields, QStringLiteral("exportLog2Res"), -1);
                                       writeMember(fields, QStringLiteral("exportFormat"), QStringLiteral("vgrar"));
                                       writeMember(fields, QStringLiteral("exportUnselectedFilters"),
                                                   QList<QByteArray>());
                                       writeMember(fields, QStringLiteral("exportFilterDisplayNames"),
                                                   ExportFilterDisplayNames());
                                       writeMember(fields, QStringLiteral("exportCreateSubfolder"), false);
                                       writeMember(fields, QStringLiteral("exportCreateSubfolderPerMaterial"), true);
                                       writeMember(fields, QStringLiteral("skipExistingFilesCheckExpirationTime"),
                                                   QString());
                                   }));
}

} // namespace Tev::Settings
