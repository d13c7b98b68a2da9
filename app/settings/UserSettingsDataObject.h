// Every user setting of the desktop program, one typed field per setting, as
// stored in "userSettings.json". A new object holds the defaults; a loaded one
// holds what its file said (a key missing from a current file gives the empty
// value of its type). The fields are registered in the file's key order.
#pragma once

#include "data/objects/Field.h"
#include "data/objects/SerializableData.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector2D>
#include <QVector>

namespace Tev::Settings {

using ExportFilterDisplayNames = QVector<QPair<QByteArray, QString>>;
using ExportChannelEnablementStates = QVector<QPair<QString, bool>>;

class UserSettingsDataObject : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    static constexpr int classVersion = 400;

    explicit UserSettingsDataObject(bool clonable = true, QObject* parent = nullptr);
    ~UserSettingsDataObject() override;

    UserSettingsDataObject* clone(QObject* parent) const override;

    // Every setting but "exportChannelEnablementStates" back to its default;
    // only the fields that change notify.
    void resetToDefaults();
    void resetDefaultMaterialsPath();

    template <typename T>
    using Field = Tev::Data::Field<T>;
    static constexpr Tev::Data::SerializableFieldBase::OptionBase options = Tev::Data::SerializableFieldBase::SendEvent;

    Field<int> viewportLogResolution{this, QStringLiteral("viewportLogResolution"), options};
    Field<QVector2D> textureOffset{this, QStringLiteral("textureOffset"), options};
    Field<float> textureRotation{this, QStringLiteral("textureRotation"), options};
    Field<QVector2D> textureScale{this, QStringLiteral("textureScale"), options};
    Field<QString> meshPath{this, QStringLiteral("meshPath"), options};
    Field<bool> meshChosenByUser{this, QStringLiteral("meshChosenByUser"), options};
    Field<QString> meshAOPath{this, QStringLiteral("meshAOPath"), options};
    Field<QString> meshNormalPath{this, QStringLiteral("meshNormalPath"), options};
    Field<QStringList> userMeshPaths{this, QStringLiteral("userMeshPaths"), options};
    Field<int> meshAOMixingMode{this, QStringLiteral("meshAOMixingMode"), options};
    Field<int> meshNormalMixingMode{this, QStringLiteral("meshNormalMixingMode"), options};
    Field<QString> environmentMapPath{this, QStringLiteral("environmentMapPath"), options};
    Field<bool> environmentMapChosenByUser{this, QStringLiteral("environmentMapChosenByUser"), options};
    Field<QStringList> userEnvironmentMapPaths{this, QStringLiteral("userEnvironmentMapPaths"), options};
    Field<bool> environmentVisible{this, QStringLiteral("environmentVisible"), options};
    Field<QColor> backgroundGradientTopColor{this, QStringLiteral("backgroundGradientTopColor"), options};
    Field<QColor> backgroundGradientBottomColor{this, QStringLiteral("backgroundGradientBottomColor"), options};
    Field<float> environmentRotation{this, QStringLiteral("environmentRotation"), options};
    Field<float> environmentLogExposure{this, QStringLiteral("environmentLogExposure"), options};
    Field<int> cameraFov{this, QStringLiteral("cameraFov"), options};
    Field<bool> cameraPerspective{this, QStringLiteral("cameraPerspective"), options};
    Field<int> shaderNumberOfSamples{this, QStringLiteral("shaderNumberOfSamples"), options};
    Field<int> shaderDisplacementMode{this, QStringLiteral("shaderDisplacementMode"), options};
    Field<float> shaderDisplacementAmplitude{this, QStringLiteral("shaderDisplacementAmplitude"), options};
    Field<float> shaderDisplacementQuality{this, QStringLiteral("shaderDisplacementQuality"), options};
    Field<bool> shaderUseMipmapsForAlpha{this, QStringLiteral("shaderUseMipmapsForAlpha"), options};
    Field<bool> shaderDoubleSidedEnabled{this, QStringLiteral("shaderDoubleSidedEnabled"), options};
    Field<bool> shaderShadowsEnabled{this, QStringLiteral("shaderShadowsEnabled"), options};
    Field<float> shaderShadowsOpacity{this, QStringLiteral("shaderShadowsOpacity"), options};
    Field<int> shaderShadowsNumberPerFrame{this, QStringLiteral("shaderShadowsNumberPerFrame"), options};
    // Kept in the file and read back; nothing in the program acts on these two yet.
    Field<int> materialWorkflowType{this, QStringLiteral("materialWorkflowType"), options};
    Field<int> materialNormalFormat{this, QStringLiteral("materialNormalFormat"), options};
    Field<QString> renderableCacheFolderPath{this, QStringLiteral("renderableCacheFolderPath"), options};
    Field<QString> thumbnailCacheFolderPath{this, QStringLiteral("thumbnailCacheFolderPath"), options};
    Field<bool> privacySendStatistics{this, QStringLiteral("privacySendStatistics"), options};
    Field<int> assetLoadLockerCacheSize{this, QStringLiteral("assetLoadLockerCacheSize"), options};
    Field<QString> defaultMaterialsPath{this, QStringLiteral("defaultMaterialsPath"), options};
    Field<QString> exportPath{this, QStringLiteral("exportPath"), options};
    Field<QString> exportFormat{this, QStringLiteral("exportFormat"), options};
    Field<QByteArray> exportFilter{this, QStringLiteral("exportFilter"), options};
    Field<int> exportLog2Res{this, QStringLiteral("exportLog2Res"), options};
    Field<QList<QByteArray>> exportUnselectedFilters{this, QStringLiteral("exportUnselectedFilters"), options};
    Field<ExportFilterDisplayNames> exportFilterDisplayNames{this, QStringLiteral("exportFilterDisplayNames"), options};
    Field<bool> exportCreateSubfolder{this, QStringLiteral("exportCreateSubfolder"), options};
    Field<bool> exportCreateSubfolderPerMaterial{this, QStringLiteral("exportCreateSubfolderPerMaterial"), options};
    // Kept in the file and read back; nothing in the program acts on it yet.
    Field<QString> skipExistingFilesCheckExpirationTime{this, QStringLiteral("skipExistingFilesCheckExpirationTime"),
                                                        options};
    Field<QString> latestIgnoredVersion{this, QStringLiteral("latestIgnoredVersion"), options};
    Field<bool> checkUpdatesAtStartup{this, QStringLiteral("checkUpdatesAtStartup"), options};
    Field<QByteArray> lastOpenedProjectId{this, QStringLiteral("lastOpenedProjectId"), options};
    Field<ExportChannelEnablementStates> exportChannelEnablementStates{
        this, QStringLiteral("exportChannelEnablementStates"), options};
};

// The class name under which the object is stored.
const QString& userSettingsClassName();
// The 50 keys of the settings file in the order of the key table (the order
// of the fields and of the file's members).
const QStringList& userSettingsKeys();

// Declares the class at version 400 with its updaters from version 100 on,
// once per process: a second call throws the serialization error and leaves
// the first declaration in force.
void declareType();

} // namespace Tev::Settings
