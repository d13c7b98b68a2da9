// The face of the user settings for QML and native code: one Qt property per
// setting over the fields of the data object that the controller currently
// holds. A setter stores the value (which makes the controller save the file)
// and announces it; the view keeps no values of its own. It lives in the main
// thread and takes no locks.
#pragma once

#include "settings/UserSettingsDataObject.h"

#include "data/listeners/DataListener.h"

#include <QByteArrayList>
#include <QMetaType>

#include <memory>

namespace Tev::Settings {

// Stays incomplete for everyone who includes this header, so the members behind d can change
// without recompiling them.
class UserSettingsViewPrivate;

// A setting lives in five places that must stay in step: its Q_PROPERTY, getter, setter, NOTIFY
// signal and emitAllValueChangedSignals(). If the last is missed, bindings keep showing the old
// value after a load or a reset. moc finds the READ, WRITE and NOTIFY members by name, so a
// renamed method has to be renamed in its property line as well. QML looks the property names up
// at run time, so the C++ compiler does not catch a binding to an old name.
class UserSettingsView
    : public Tev::Data::DataListener<UserSettingsDataObject, Tev::Data::BaseDataListener, 0> {
    Q_OBJECT
    Q_PROPERTY(int viewportLogResolution READ viewportLogResolution WRITE setViewportLogResolution NOTIFY viewportLogResolutionChanged)
    Q_PROPERTY(QVector2D textureOffset READ textureOffset WRITE setTextureOffset NOTIFY textureOffsetChanged)
    Q_PROPERTY(float textureRotation READ textureRotation WRITE setTextureRotation NOTIFY textureRotationChanged)
    Q_PROPERTY(QVector2D textureScale READ textureScale WRITE setTextureScale NOTIFY textureScaleChanged)
    Q_PROPERTY(QString meshPath READ meshPath WRITE setMeshPath NOTIFY meshPathChanged)
    Q_PROPERTY(bool meshChosenByUser READ meshChosenByUser WRITE setMeshChosenByUser NOTIFY meshChosenByUserChanged)
    Q_PROPERTY(QString meshAOPath READ meshAOPath WRITE setMeshAOPath NOTIFY meshAOPathChanged)
    Q_PROPERTY(QString meshNormalPath READ meshNormalPath WRITE setMeshNormalPath NOTIFY meshNormalPathChanged)
    Q_PROPERTY(QStringList userMeshPaths READ userMeshPaths WRITE setUserMeshPaths NOTIFY userMeshPathsChanged)
    Q_PROPERTY(int meshAOMixingMode READ meshAOMixingMode WRITE setMeshAOMixingMode NOTIFY meshAOMixingModeChanged)
    Q_PROPERTY(int meshNormalMixingMode READ meshNormalMixingMode WRITE setMeshNormalMixingMode NOTIFY meshNormalMixingModeChanged)
    Q_PROPERTY(QString environmentMapPath READ environmentMapPath WRITE setEnvironmentMapPath NOTIFY environmentMapPathChanged)
    Q_PROPERTY(bool environmentMapChosenByUser READ environmentMapChosenByUser WRITE setEnvironmentMapChosenByUser NOTIFY environmentMapChosenByUserChanged)
    Q_PROPERTY(QStringList userEnvironmentMapPaths READ userEnvironmentMapPaths WRITE setUserEnvironmentMapPaths NOTIFY userEnvironmentMapPathsChanged)
    Q_PROPERTY(bool environmentVisible READ environmentVisible WRITE setEnvironmentVisible NOTIFY environmentVisibleChanged)
    Q_PROPERTY(QColor backgroundGradientTopColor READ backgroundGradientTopColor WRITE setBackgroundGradientTopColor NOTIFY backgroundGradientTopColorChanged)
    Q_PROPERTY(QColor backgroundGradientBottomColor READ backgroundGradientBottomColor WRITE setBackgroundGradientBottomColor NOTIFY backgroundGradientBottomColorChanged)
    Q_PROPERTY(float environmentRotation READ environmentRotation WRITE setEnvironmentRotation NOTIFY environmentRotationChanged)
    Q_PROPERTY(float environmentLogExposure READ environmentLogExposure WRITE setEnvironmentLogExposure NOTIFY environmentLogExposureChanged)
    Q_PROPERTY(int cameraFov READ cameraFov WRITE setCameraFov NOTIFY cameraFovChanged)
    Q_PROPERTY(bool cameraPerspectiveEnabled READ cameraPerspectiveEnabled WRITE setCameraPerspectiveEnabled NOTIFY cameraPerspectiveEnabledChanged)
    Q_PROPERTY(int shaderNumberOfSamples READ shaderNumberOfSamples WRITE setShaderNumberOfSamples NOTIFY shaderNumberOfSamplesChanged)
    Q_PROPERTY(int shaderDisplacementMode READ shaderDisplacementMode WRITE setShaderDisplacementMode NOTIFY shaderDisplacementModeChanged)
    Q_PROPERTY(float shaderDisplacementAmplitude READ shaderDisplacementAmplitude WRITE setShaderDisplacementAmplitude NOTIFY shaderDisplacementAmplitudeChanged)
    Q_PROPERTY(float shaderDisplacementQuality READ shaderDisplacementQuality WRITE setShaderDisplacementQuality NOTIFY shaderDisplacementQualityChanged)
    Q_PROPERTY(bool shaderUseMipmapsForAlpha READ shaderUseMipmapsForAlpha WRITE setShaderUseMipmapsForAlpha NOTIFY shaderUseMipmapsForAlphaChanged)
    Q_PROPERTY(bool shaderDoubleSidedEnabled READ shaderDoubleSidedEnabled WRITE setShaderDoubleSidedEnabled NOTIFY shaderDoubleSidedEnabledChanged)
    Q_PROPERTY(bool shaderShadowsEnabled READ shaderShadowsEnabled WRITE setShaderShadowsEnabled NOTIFY shaderShadowsEnabledChanged)
    Q_PROPERTY(float shaderShadowsOpacity READ shaderShadowsOpacity WRITE setShaderShadowsOpacity NOTIFY shaderShadowsOpacityChanged)
    Q_PROPERTY(int shaderShadowsNumberPerFrame READ shaderShadowsNumberPerFrame WRITE setShaderShadowsNumberPerFrame NOTIFY shaderShadowsComputationNumberPerFrame)
    Q_PROPERTY(int materialWorkflowType READ materialWorkflowType WRITE setMaterialWorkflowType NOTIFY materialWorkflowTypeChanged)
    Q_PROPERTY(int materialNormalFormat READ materialNormalFormat WRITE setMaterialNormalFormat NOTIFY materialNormalFormatChanged)
    Q_PROPERTY(QString renderableCacheFolderPath READ renderableCacheFolderPath WRITE setRenderableCacheFolderPath NOTIFY renderableCacheFolderPathChanged)
    Q_PROPERTY(QString thumbnailCacheFolderPath READ thumbnailCacheFolderPath WRITE setThumbnailCacheFolderPath NOTIFY thumbnailCacheFolderPathChanged)
    Q_PROPERTY(bool privacySendStatistics READ privacySendStatistics WRITE setPrivacySendStatistics NOTIFY privacySendStatisticsChanged)
    Q_PROPERTY(int assetLoadLockerCacheSize READ assetLoadLockerCacheSize WRITE setAssetLoadLockerCacheSize NOTIFY assetLoadLockerCacheSizeChanged)
    Q_PROPERTY(QString defaultMaterialsPath READ defaultMaterialsPath WRITE setDefaultMaterialsPath NOTIFY defaultMaterialsPathChanged)
    Q_PROPERTY(QString exportPath READ exportPath WRITE setExportPath NOTIFY exportPathChanged)
    Q_PROPERTY(QString exportFormat READ exportFormat WRITE setExportFormat NOTIFY exportFormatChanged)
    Q_PROPERTY(QByteArray exportFilterId READ exportFilterId WRITE setExportFilterId NOTIFY exportFilterIdChanged)
    Q_PROPERTY(int exportLog2Res READ exportLog2Res WRITE setExportLog2Res NOTIFY exportLog2ResChanged)
    Q_PROPERTY(QByteArrayList exportUnselectedFilters READ exportUnselectedFilters WRITE setExportUnselectedFilters NOTIFY exportUnselectedFiltersChanged)
    Q_PROPERTY(QVector<QPair<QByteArray,QString> > exportFilterDisplayNames READ exportFilterDisplayNames WRITE setExportFilterDisplayNames NOTIFY exportFilterDisplayNamesChanged)
    Q_PROPERTY(bool exportCreateSubfolder READ exportCreateSubfolder WRITE setExportCreateSubfolder NOTIFY exportCreateSubfolderChanged)
    Q_PROPERTY(bool exportCreateSubfolderPerMaterial READ exportCreateSubfolderPerMaterial WRITE setExportCreateSubfolderPerMaterial NOTIFY exportCreateSubfolderPerMaterialChanged)
    Q_PROPERTY(QString skipExistingFilesCheckExpirationTime READ skipExistingFilesCheckExpirationTime WRITE setSkipExistingFilesCheckExpirationTime NOTIFY skipExistingFilesCheckExpirationTimeChanged)
    Q_PROPERTY(QString latestIgnoredVersion READ latestIgnoredVersion WRITE setLatestIgnoredVersion NOTIFY latestIgnoredVersionChanged)
    Q_PROPERTY(bool checkUpdatesAtStartup READ checkUpdatesAtStartup WRITE setCheckUpdatesAtStartup NOTIFY checkUpdatesAtStartupChanged)
    Q_PROPERTY(QByteArray lastOpenedProjectId READ lastOpenedProjectId WRITE setLastOpenedProjectId NOTIFY lastOpenedProjectIdChanged)
    Q_PROPERTY(QVector<QPair<QString,bool> > exportChannelEnablementStates READ exportChannelEnablementStates WRITE setExportChannelEnablementStates NOTIFY exportChannelEnablementStatesChanged)

public:
    explicit UserSettingsView(UserSettingsDataObject* data, QObject* parent = nullptr);
    // Has to be defined where UserSettingsViewPrivate is complete: std::unique_ptr deletes its
    // object in this destructor, and a default body in the header would not compile.
    ~UserSettingsView() override;

    // An exponent, not a pixel count. Integers are stored as given, so -1, which QQUserSettings
    // names AutoLogResolution for the viewport's own resolution, comes back unchanged; test for it
    // before computing a size from the value.
    int viewportLogResolution() const;
    QVector2D textureOffset() const;
    float textureRotation() const;
    QVector2D textureScale() const;
    QString meshPath() const;
    bool meshChosenByUser() const;
    QString meshAOPath() const;
    QString meshNormalPath() const;
    // Returned by value: appending to the result in C++ changes only the caller's copy, with no
    // save and no signal. To add a path, copy the list, extend the copy and pass the whole of it
    // to setUserMeshPaths(). The other list getters work the same way.
    QStringList userMeshPaths() const;
    // The modes, the workflow type and the normal format cross this interface as plain ints. Their
    // setters do not limit the range, so a switch over such a value needs a branch for numbers it
    // does not know.
    int meshAOMixingMode() const;
    int meshNormalMixingMode() const;
    QString environmentMapPath() const;
    bool environmentMapChosenByUser() const;
    QStringList userEnvironmentMapPaths() const;
    bool environmentVisible() const;
    QColor backgroundGradientTopColor() const;
    QColor backgroundGradientBottomColor() const;
    // One full turn is 1, not 360 degrees or 2 pi, which follows from the setter wrapping the
    // value into [0, 1].
    float environmentRotation() const;
    float environmentLogExposure() const;
    int cameraFov() const;
    bool cameraPerspectiveEnabled() const;
    int shaderNumberOfSamples() const;
    int shaderDisplacementMode() const;
    float shaderDisplacementAmplitude() const;
    float shaderDisplacementQuality() const;
    bool shaderUseMipmapsForAlpha() const;
    bool shaderDoubleSidedEnabled() const;
    bool shaderShadowsEnabled() const;
    float shaderShadowsOpacity() const;
    int shaderShadowsNumberPerFrame() const;
    int materialWorkflowType() const;
    int materialNormalFormat() const;
    QString renderableCacheFolderPath() const;
    QString thumbnailCacheFolderPath() const;
    bool privacySendStatistics() const;
    int assetLoadLockerCacheSize() const;
    QString defaultMaterialsPath() const;
    QString exportPath() const;
    QString exportFormat() const;
    QByteArray exportFilterId() const;
    // A base-two exponent: 11 stands for 2048 pixels and 12 for 4096, so one step up doubles the
    // side and quadruples the pixels of a square image.
    int exportLog2Res() const;
    // Holds the exceptions rather than the choices: an empty list means that no filter is
    // unselected.
    QByteArrayList exportUnselectedFilters() const;
    // The alias and the type spelled out in the Q_PROPERTY, a QVector of QByteArray and QString
    // pairs, must stay the same type, because the code moc generates passes values between them.
    // As a vector of pairs it keeps its order and does not itself prevent two entries with the
    // same first part.
    ExportFilterDisplayNames exportFilterDisplayNames() const;
    bool exportCreateSubfolder() const;
    bool exportCreateSubfolderPerMaterial() const;
    // Text rather than a QDateTime or a number, so whoever uses it has to parse it and decide what
    // to do when it does not parse.
    QString skipExistingFilesCheckExpirationTime() const;
    QString latestIgnoredVersion() const;
    bool checkUpdatesAtStartup() const;
    QByteArray lastOpenedProjectId() const;
    // Pairs in a vector, not a map: finding one channel means a linear scan, and a caller that
    // changes one state must write the whole vector back. The Q_PROPERTY spells this type out too,
    // so alias and property change together.
    ExportChannelEnablementStates exportChannelEnablementStates() const;

    // A value equal to the current one changes and announces nothing. A float
    // or vector that is not finite is not stored but still announced; an
    // environment rotation is wrapped into [0, 1] first. Integers are stored
    // as given.
    void setViewportLogResolution(int value);
    // Both coordinates are stored together under one signal. A vector with one bad part is refused
    // whole: after (0.5, NaN) the old x and the old y both remain. The signal still goes out so
    // that a bound control re-reads the old offset and stops showing the refused one.
    void setTextureOffset(const QVector2D& value);
    // Not wrapped, unlike the environment rotation: a finite 1.25 is stored as 1.25.
    void setTextureRotation(float value);
    void setTextureScale(const QVector2D& value);
    void setMeshPath(const QString& value);
    // The flag and the mesh path are separate settings with separate signals. A caller that
    // changes both makes two announcements, and a handler that runs on the first sees one new
    // value beside one old one.
    void setMeshChosenByUser(bool value);
    void setMeshAOPath(const QString& value);
    void setMeshNormalPath(const QString& value);
    // Replaces the whole list. Order counts when Qt compares lists, so the same paths in another
    // order are a different value.
    void setUserMeshPaths(const QStringList& value);
    void setMeshAOMixingMode(int value);
    void setMeshNormalMixingMode(int value);
    void setEnvironmentMapPath(const QString& value);
    void setEnvironmentMapChosenByUser(bool value);
    void setUserEnvironmentMapPaths(const QStringList& value);
    void setEnvironmentVisible(bool value);
    void setBackgroundGradientTopColor(const QColor& value);
    void setBackgroundGradientBottomColor(const QColor& value);
    // Wrapping comes before the comparison with the current value. With 0.25 stored, 1.25 wraps to
    // 0.25, equals the current value, and so nothing is stored or announced. With 0.5 stored, the
    // same call stores 0.25, and the getter then returns 0.25 rather than the 1.25 that was
    // passed.
    void setEnvironmentRotation(float value);
    void setEnvironmentLogExposure(float value);
    void setCameraFov(int value);
    void setCameraPerspectiveEnabled(bool value);
    void setShaderNumberOfSamples(int value);
    void setShaderDisplacementMode(int value);
    void setShaderDisplacementAmplitude(float value);
    void setShaderDisplacementQuality(float value);
    void setShaderUseMipmapsForAlpha(bool value);
    void setShaderDoubleSidedEnabled(bool value);
    void setShaderShadowsEnabled(bool value);
    void setShaderShadowsOpacity(float value);
    void setShaderShadowsNumberPerFrame(int value);
    void setMaterialWorkflowType(int value);
    void setMaterialNormalFormat(int value);
    void setRenderableCacheFolderPath(const QString& value);
    void setThumbnailCacheFolderPath(const QString& value);
    void setPrivacySendStatistics(bool value);
    void setAssetLoadLockerCacheSize(int value);
    void setDefaultMaterialsPath(const QString& value);
    void setExportPath(const QString& value);
    void setExportFormat(const QString& value);
    void setExportFilterId(const QByteArray& value);
    void setExportLog2Res(int value);
    void setExportUnselectedFilters(const QByteArrayList& value);
    void setExportFilterDisplayNames(const ExportFilterDisplayNames& value);
    void setExportCreateSubfolder(bool value);
    void setExportCreateSubfolderPerMaterial(bool value);
    void setSkipExistingFilesCheckExpirationTime(const QString& value);
    void setLatestIgnoredVersion(const QString& value);
    void setCheckUpdatesAtStartup(bool value);
    void setLastOpenedProjectId(const QByteArray& value);
    void setExportChannelEnablementStates(const ExportChannelEnablementStates& value);

public slots:
    // Announces every setting, so bindings re-read the values after a load or a reset.
    void emitAllValueChangedSignals();

signals:
    // The signals carry no value, so a handler reads the getter. One may arrive although nothing
    // changed, after a refused float or from emitAllValueChangedSignals(). A handler that writes
    // the current value back does not loop, since an equal value announces nothing; one that keeps
    // writing a NaN would loop, since each refusal is announced again.
    void viewportLogResolutionChanged();
    void textureOffsetChanged();
    void textureRotationChanged();
    void textureScaleChanged();
    void meshPathChanged();
    void meshChosenByUserChanged();
    void meshAOPathChanged();
    void meshNormalPathChanged();
    void userMeshPathsChanged();
    void meshAOMixingModeChanged();
    void meshNormalMixingModeChanged();
    void environmentMapPathChanged();
    void environmentMapChosenByUserChanged();
    void userEnvironmentMapPathsChanged();
    void environmentVisibleChanged();
    void backgroundGradientTopColorChanged();
    void backgroundGradientBottomColorChanged();
    void environmentRotationChanged();
    void environmentLogExposureChanged();
    void cameraFovChanged();
    void cameraPerspectiveEnabledChanged();
    void shaderNumberOfSamplesChanged();
    void shaderDisplacementModeChanged();
    void shaderDisplacementAmplitudeChanged();
    void shaderDisplacementQualityChanged();
    void shaderUseMipmapsForAlphaChanged();
    void shaderDoubleSidedEnabledChanged();
    void shaderShadowsEnabledChanged();
    void shaderShadowsOpacityChanged();
    // The NOTIFY signal of shaderShadowsNumberPerFrame, and the one name here that does not end in
    // Changed. Native connections and the property line must use it exactly as spelled.
    void shaderShadowsComputationNumberPerFrame();
    void materialWorkflowTypeChanged();
    void materialNormalFormatChanged();
    void renderableCacheFolderPathChanged();
    void thumbnailCacheFolderPathChanged();
    void privacySendStatisticsChanged();
    void assetLoadLockerCacheSizeChanged();
    void defaultMaterialsPathChanged();
    void exportPathChanged();
    void exportFormatChanged();
    void exportFilterIdChanged();
    void exportLog2ResChanged();
    void exportUnselectedFiltersChanged();
    void exportFilterDisplayNamesChanged();
    void latestIgnoredVersionChanged();
    void checkUpdatesAtStartupChanged();
    void exportCreateSubfolderChanged();
    void exportCreateSubfolderPerMaterialChanged();
    void skipExistingFilesCheckExpirationTimeChanged();
    void lastOpenedProjectIdChanged();
    void exportChannelEnablementStatesChanged();

private:
    // Gives a writable reference even from a const view, so getters and setters can share it. A
    // write made straight through it skips the setter's comparison, finite check and signal, so
    // keep such writes inside the setters. Fetch it anew for each access, because the controller's
    // current data object is the one that counts.
    UserSettingsDataObject& fields() const;

    std::unique_ptr<UserSettingsViewPrivate> d;
};

} // namespace Tev::Settings

// Lets QVariant carry the pointer. The macro specialises a Qt template, so it has to stand outside
// the namespace, with the fully qualified name.
Q_DECLARE_METATYPE(Tev::Settings::UserSettingsView*)
