/*
 * Gives typed read and write access to the settings object, with a change signal for each setting.
 * Getters read straight from the data object's fields and the view keeps no copy, so the data
 * object is the only state. A setter goes through a store helper, which compares, assigns and
 * reports whether to announce, and the signal follows once the field has its final value. Float
 * and vector settings take a stricter path that keeps out numbers that are not finite, and the
 * environment rotation is also wrapped. When fields were changed without the setters,
 * emitAllValueChangedSignals() tells listeners to read everything again.
 */
#include "settings/UserSettingsView.h"

#include <cmath>

namespace Tev::Settings {

// The view's private part: only the way back to its view.
class UserSettingsViewPrivate : public QObject {
public:
    // Made without a QObject parent, because the view's unique_ptr is its owner; a parent would be
    // a second one.
    explicit UserSettingsViewPrivate(UserSettingsView* view)
        : view(view)
    {
    }
    // Does not own the view. The view owns this object and so outlives it, which keeps the pointer
    // valid.
    UserSettingsView* view;
};

namespace {

// Stores a value that differs from the field's; false when it is equal.
template <typename T>
bool store(Tev::Data::Field<T>& field, const T& value)
{
    // Writing back the value already held ends here, so two bound properties that update each
    // other come to rest after one round.
    if (field.value() == value)
        return false;
    // Assigned before the caller emits, so a slot that reads the getter sees the new value.
    field = value;
    return true;
}

// A number that is not finite would be written as null and make the whole
// file unreadable: it is never stored, but still announced.
bool storeFloat(Tev::Data::Field<float>& field, float value)
{
    // NaN is unequal to everything, itself included, so it always gets past this test and has to
    // be caught by the next one.
    if (field.value() == value)
        return false;
    if (std::isfinite(value))
        field = value;
    // True even when the value was refused. With a field at 1.0 and NaN passed in, the field stays
    // 1.0 and the signal makes a bound control read 1.0 again instead of keeping the bad input.
    return true;
}

bool storeVector(Tev::Data::Field<QVector2D>& field, const QVector2D& value)
{
    if (field.value() == value)
        return false;
    // Both components must be finite, or neither is taken: (0.5, infinity) leaves the old vector
    // whole and does not store the 0.5.
    if (std::isfinite(value.x()) && std::isfinite(value.y()))
        field = value;
    // As for floats, a refused vector is announced too, so listeners go back to the stored one.
    return true;
}

// Rotations above 1 keep their fractional part; negative ones count back from 1.
float wrappedRotation(float value)
{
    // Needs a finite value; the caller checks that. The result lies between 0 and 1, both
    // included. The variable is there only because modf demands a place for the whole part.
    float whole = 0.0f;
    // Exactly 1 is not wrapped and stays 1, while 1.25 gives 0.25 and 2 gives 0.
    if (value > 1.0f)
        return std::modf(value, &whole);
    // For example -0.25 gives 0.75 and -1.25 also gives 0.75. A whole negative number such as -1
    // has no fraction and gives 1, not 0.
    if (value < 0.0f)
        return 1.0f - std::modf(std::fabs(value), &whole);
    return value;
}

} // namespace

UserSettingsView::UserSettingsView(UserSettingsDataObject* data, QObject* parent)
    : DataListener(parent)
    , d(std::make_unique<UserSettingsViewPrivate>(this))
{
    // Runs after the private part exists, so anything setData() sets off finds a complete view.
    // The getters and setters may be used only once the data is set.
    setData(data);
}

// Defaulted here and not in the header because the unique_ptr needs the full
// UserSettingsViewPrivate to delete it, and that class is defined only in this file.
UserSettingsView::~UserSettingsView() = default;

// Asks for the data object on every call, so a replaced object is seen at once by all accessors.
// The result is writable although the method is const, which lets the setters share it with the
// getters. There is no null check.
UserSettingsDataObject& UserSettingsView::fields() const
{
    // The controller always keeps a data object behind its view.
    return *data();
}

// Like the getters below, returns the field as it stands, without clamping or a fallback. A value
// loaded from a file is seen just as the file had it.
int UserSettingsView::viewportLogResolution() const
{
    return fields().viewportLogResolution.value();
}

QVector2D UserSettingsView::textureOffset() const
{
    return fields().textureOffset.value();
}

float UserSettingsView::textureRotation() const
{
    return fields().textureRotation.value();
}

QVector2D UserSettingsView::textureScale() const
{
    return fields().textureScale.value();
}

QString UserSettingsView::meshPath() const
{
    return fields().meshPath.value();
}

bool UserSettingsView::meshChosenByUser() const
{
    return fields().meshChosenByUser.value();
}

QString UserSettingsView::meshAOPath() const
{
    return fields().meshAOPath.value();
}

QString UserSettingsView::meshNormalPath() const
{
    return fields().meshNormalPath.value();
}

// Returns a copy. Appending to it does not change the setting; the edited list has to be passed to
// setUserMeshPaths().
QStringList UserSettingsView::userMeshPaths() const
{
    return fields().userMeshPaths.value();
}

int UserSettingsView::meshAOMixingMode() const
{
    return fields().meshAOMixingMode.value();
}

int UserSettingsView::meshNormalMixingMode() const
{
    return fields().meshNormalMixingMode.value();
}

QString UserSettingsView::environmentMapPath() const
{
    return fields().environmentMapPath.value();
}

bool UserSettingsView::environmentMapChosenByUser() const
{
    return fields().environmentMapChosenByUser.value();
}

QStringList UserSettingsView::userEnvironmentMapPaths() const
{
    return fields().userEnvironmentMapPaths.value();
}

bool UserSettingsView::environmentVisible() const
{
    return fields().environmentVisible.value();
}

QColor UserSettingsView::backgroundGradientTopColor() const
{
    return fields().backgroundGradientTopColor.value();
}

QColor UserSettingsView::backgroundGradientBottomColor() const
{
    return fields().backgroundGradientBottomColor.value();
}

// Between 0 and 1 when it came through the setter. A value from a file has not been wrapped here
// and may lie outside that range.
float UserSettingsView::environmentRotation() const
{
    return fields().environmentRotation.value();
}

float UserSettingsView::environmentLogExposure() const
{
    return fields().environmentLogExposure.value();
}

int UserSettingsView::cameraFov() const
{
    return fields().cameraFov.value();
}

// Reads the field cameraPerspective; the view's name carries an extra "Enabled" that the stored
// key does not have.
bool UserSettingsView::cameraPerspectiveEnabled() const
{
    return fields().cameraPerspective.value();
}

int UserSettingsView::shaderNumberOfSamples() const
{
    return fields().shaderNumberOfSamples.value();
}

int UserSettingsView::shaderDisplacementMode() const
{
    return fields().shaderDisplacementMode.value();
}

float UserSettingsView::shaderDisplacementAmplitude() const
{
    return fields().shaderDisplacementAmplitude.value();
}

float UserSettingsView::shaderDisplacementQuality() const
{
    return fields().shaderDisplacementQuality.value();
}

bool UserSettingsView::shaderUseMipmapsForAlpha() const
{
    return fields().shaderUseMipmapsForAlpha.value();
}

bool UserSettingsView::shaderDoubleSidedEnabled() const
{
    return fields().shaderDoubleSidedEnabled.value();
}

bool UserSettingsView::shaderShadowsEnabled() const
{
    return fields().shaderShadowsEnabled.value();
}

float UserSettingsView::shaderShadowsOpacity() const
{
    return fields().shaderShadowsOpacity.value();
}

int UserSettingsView::shaderShadowsNumberPerFrame() const
{
    return fields().shaderShadowsNumberPerFrame.value();
}

int UserSettingsView::materialWorkflowType() const
{
    return fields().materialWorkflowType.value();
}

int UserSettingsView::materialNormalFormat() const
{
    return fields().materialNormalFormat.value();
}

QString UserSettingsView::renderableCacheFolderPath() const
{
    return fields().renderableCacheFolderPath.value();
}

QString UserSettingsView::thumbnailCacheFolderPath() const
{
    return fields().thumbnailCacheFolderPath.value();
}

bool UserSettingsView::privacySendStatistics() const
{
    return fields().privacySendStatistics.value();
}

int UserSettingsView::assetLoadLockerCacheSize() const
{
    return fields().assetLoadLockerCacheSize.value();
}

QString UserSettingsView::defaultMaterialsPath() const
{
    return fields().defaultMaterialsPath.value();
}

QString UserSettingsView::exportPath() const
{
    return fields().exportPath.value();
}

QString UserSettingsView::exportFormat() const
{
    return fields().exportFormat.value();
}

// Reads the field exportFilter, which is also the key in the file; "Id" exists only in the view's
// names.
QByteArray UserSettingsView::exportFilterId() const
{
    return fields().exportFilter.value();
}

// May be -1, which is the default, so check for it before using the value as an exponent or an
// index.
int UserSettingsView::exportLog2Res() const
{
    return fields().exportLog2Res.value();
}

QByteArrayList UserSettingsView::exportUnselectedFilters() const
{
    return fields().exportUnselectedFilters.value();
}

// An ordered list of pairs, not a map: looking up a filter means walking it, and nothing here
// prevents the same id from appearing twice.
ExportFilterDisplayNames UserSettingsView::exportFilterDisplayNames() const
{
    return fields().exportFilterDisplayNames.value();
}

bool UserSettingsView::exportCreateSubfolder() const
{
    return fields().exportCreateSubfolder.value();
}

bool UserSettingsView::exportCreateSubfolderPerMaterial() const
{
    return fields().exportCreateSubfolderPerMaterial.value();
}

QString UserSettingsView::skipExistingFilesCheckExpirationTime() const
{
    return fields().skipExistingFilesCheckExpirationTime.value();
}

QString UserSettingsView::latestIgnoredVersion() const
{
    return fields().latestIgnoredVersion.value();
}

bool UserSettingsView::checkUpdatesAtStartup() const
{
    return fields().checkUpdatesAtStartup.value();
}

QByteArray UserSettingsView::lastOpenedProjectId() const
{
    return fields().lastOpenedProjectId.value();
}

// A reset to defaults does not clear this list, so its entries survive one.
ExportChannelEnablementStates UserSettingsView::exportChannelEnablementStates() const
{
    return fields().exportChannelEnablementStates.value();
}

// The pattern for the plain setters: an equal value does nothing, a different one is stored and
// then announced. There is no range check, so the caller must pass a sensible number.
void UserSettingsView::setViewportLogResolution(int value)
{
    if (store(fields().viewportLogResolution, value))
        emit viewportLogResolutionChanged();
}

void UserSettingsView::setTextureOffset(const QVector2D& value)
{
    if (storeVector(fields().textureOffset, value))
        emit textureOffsetChanged();
}

// Not wrapped, unlike the environment rotation: 1.25 is stored as 1.25.
void UserSettingsView::setTextureRotation(float value)
{
    if (storeFloat(fields().textureRotation, value))
        emit textureRotationChanged();
}

void UserSettingsView::setTextureScale(const QVector2D& value)
{
    if (storeVector(fields().textureScale, value))
        emit textureScaleChanged();
}

// Changes only the path. meshChosenByUser is a separate setting with its own signal, and a caller
// that wants the two to agree must set both.
void UserSettingsView::setMeshPath(const QString& value)
{
    if (store(fields().meshPath, value))
        emit meshPathChanged();
}

void UserSettingsView::setMeshChosenByUser(bool value)
{
    if (store(fields().meshChosenByUser, value))
        emit meshChosenByUserChanged();
}

void UserSettingsView::setMeshAOPath(const QString& value)
{
    if (store(fields().meshAOPath, value))
        emit meshAOPathChanged();
}

void UserSettingsView::setMeshNormalPath(const QString& value)
{
    if (store(fields().meshNormalPath, value))
        emit meshNormalPathChanged();
}

// Replaces the whole list. Order counts in the comparison, so the same paths in another order are
// stored and announced as a change.
void UserSettingsView::setUserMeshPaths(const QStringList& value)
{
    if (store(fields().userMeshPaths, value))
        emit userMeshPathsChanged();
}

void UserSettingsView::setMeshAOMixingMode(int value)
{
    if (store(fields().meshAOMixingMode, value))
        emit meshAOMixingModeChanged();
}

void UserSettingsView::setMeshNormalMixingMode(int value)
{
    if (store(fields().meshNormalMixingMode, value))
        emit meshNormalMixingModeChanged();
}

// As with the mesh, the matching environmentMapChosenByUser flag is not touched here.
void UserSettingsView::setEnvironmentMapPath(const QString& value)
{
    if (store(fields().environmentMapPath, value))
        emit environmentMapPathChanged();
}

void UserSettingsView::setEnvironmentMapChosenByUser(bool value)
{
    if (store(fields().environmentMapChosenByUser, value))
        emit environmentMapChosenByUserChanged();
}

void UserSettingsView::setUserEnvironmentMapPaths(const QStringList& value)
{
    if (store(fields().userEnvironmentMapPaths, value))
        emit userEnvironmentMapPathsChanged();
}

void UserSettingsView::setEnvironmentVisible(bool value)
{
    if (store(fields().environmentVisible, value))
        emit environmentVisibleChanged();
}

// QColor's comparison also looks at the colour model, so the same shade given once as RGB and once
// as HSV counts as a change.
void UserSettingsView::setBackgroundGradientTopColor(const QColor& value)
{
    if (store(fields().backgroundGradientTopColor, value))
        emit backgroundGradientTopColorChanged();
}

void UserSettingsView::setBackgroundGradientBottomColor(const QColor& value)
{
    if (store(fields().backgroundGradientBottomColor, value))
        emit backgroundGradientBottomColorChanged();
}

// Does not use storeFloat(), because the value to store differs from the value passed in.
void UserSettingsView::setEnvironmentRotation(float value)
{
    // Compares with the value before wrapping. With 0.25 stored, passing 0.25 returns here, but
    // passing 1.25 goes on, stores 0.25 again and emits.
    if (fields().environmentRotation.value() == value)
        return;
    // The finite check must come before the wrapping: modf of infinity has a fraction of 0, so an
    // infinite input would otherwise turn into a valid-looking rotation.
    if (std::isfinite(value))
        fields().environmentRotation = wrappedRotation(value);
    // Emitted even if the field ends up unchanged, so that a control showing 1.25 reads back the
    // wrapped 0.25.
    emit environmentRotationChanged();
}

void UserSettingsView::setEnvironmentLogExposure(float value)
{
    if (storeFloat(fields().environmentLogExposure, value))
        emit environmentLogExposureChanged();
}

void UserSettingsView::setCameraFov(int value)
{
    if (store(fields().cameraFov, value))
        emit cameraFovChanged();
}

// Stores into cameraPerspective but announces under the view's longer name.
void UserSettingsView::setCameraPerspectiveEnabled(bool value)
{
    if (store(fields().cameraPerspective, value))
        emit cameraPerspectiveEnabledChanged();
}

void UserSettingsView::setShaderNumberOfSamples(int value)
{
    if (store(fields().shaderNumberOfSamples, value))
        emit shaderNumberOfSamplesChanged();
}

void UserSettingsView::setShaderDisplacementMode(int value)
{
    if (store(fields().shaderDisplacementMode, value))
        emit shaderDisplacementModeChanged();
}

void UserSettingsView::setShaderDisplacementAmplitude(float value)
{
    if (storeFloat(fields().shaderDisplacementAmplitude, value))
        emit shaderDisplacementAmplitudeChanged();
}

void UserSettingsView::setShaderDisplacementQuality(float value)
{
    if (storeFloat(fields().shaderDisplacementQuality, value))
        emit shaderDisplacementQualityChanged();
}

void UserSettingsView::setShaderUseMipmapsForAlpha(bool value)
{
    if (store(fields().shaderUseMipmapsForAlpha, value))
        emit shaderUseMipmapsForAlphaChanged();
}

void UserSettingsView::setShaderDoubleSidedEnabled(bool value)
{
    if (store(fields().shaderDoubleSidedEnabled, value))
        emit shaderDoubleSidedEnabledChanged();
}

void UserSettingsView::setShaderShadowsEnabled(bool value)
{
    if (store(fields().shaderShadowsEnabled, value))
        emit shaderShadowsEnabledChanged();
}

// Only checks that the number is finite. An opacity of 1.5 or -1 would be stored as given.
void UserSettingsView::setShaderShadowsOpacity(float value)
{
    if (storeFloat(fields().shaderShadowsOpacity, value))
        emit shaderShadowsOpacityChanged();
}

void UserSettingsView::setShaderShadowsNumberPerFrame(int value)
{
    // This signal does not end in "Changed" like the others. Connections must use this exact name.
    if (store(fields().shaderShadowsNumberPerFrame, value))
        emit shaderShadowsComputationNumberPerFrame();
}

void UserSettingsView::setMaterialWorkflowType(int value)
{
    if (store(fields().materialWorkflowType, value))
        emit materialWorkflowTypeChanged();
}

void UserSettingsView::setMaterialNormalFormat(int value)
{
    if (store(fields().materialNormalFormat, value))
        emit materialNormalFormatChanged();
}

// Only records the new folder; nothing is created, moved or deleted here.
void UserSettingsView::setRenderableCacheFolderPath(const QString& value)
{
    if (store(fields().renderableCacheFolderPath, value))
        emit renderableCacheFolderPathChanged();
}

void UserSettingsView::setThumbnailCacheFolderPath(const QString& value)
{
    if (store(fields().thumbnailCacheFolderPath, value))
        emit thumbnailCacheFolderPathChanged();
}

void UserSettingsView::setPrivacySendStatistics(bool value)
{
    if (store(fields().privacySendStatistics, value))
        emit privacySendStatisticsChanged();
}

void UserSettingsView::setAssetLoadLockerCacheSize(int value)
{
    if (store(fields().assetLoadLockerCacheSize, value))
        emit assetLoadLockerCacheSizeChanged();
}

// An empty path is stored like any other and is not replaced by the default.
// resetDefaultMaterialsPath() on the data object brings the default back, without passing through
// this setter.
void UserSettingsView::setDefaultMaterialsPath(const QString& value)
{
    if (store(fields().defaultMaterialsPath, value))
        emit defaultMaterialsPathChanged();
}

void UserSettingsView::setExportPath(const QString& value)
{
    if (store(fields().exportPath, value))
        emit exportPathChanged();
}

void UserSettingsView::setExportFormat(const QString& value)
{
    if (store(fields().exportFormat, value))
        emit exportFormatChanged();
}

void UserSettingsView::setExportFilterId(const QByteArray& value)
{
    if (store(fields().exportFilter, value))
        emit exportFilterIdChanged();
}

void UserSettingsView::setExportLog2Res(int value)
{
    if (store(fields().exportLog2Res, value))
        emit exportLog2ResChanged();
}

// QByteArrayList is another name for QList<QByteArray>, the field's type, which is why the
// template accepts both arguments.
void UserSettingsView::setExportUnselectedFilters(const QByteArrayList& value)
{
    if (store(fields().exportUnselectedFilters, value))
        emit exportUnselectedFiltersChanged();
}

// Both halves of each pair are compared, so a new display name for the same filter is enough to
// count as a change.
void UserSettingsView::setExportFilterDisplayNames(const ExportFilterDisplayNames& value)
{
    if (store(fields().exportFilterDisplayNames, value))
        emit exportFilterDisplayNamesChanged();
}

void UserSettingsView::setExportCreateSubfolder(bool value)
{
    if (store(fields().exportCreateSubfolder, value))
        emit exportCreateSubfolderChanged();
}

void UserSettingsView::setExportCreateSubfolderPerMaterial(bool value)
{
    if (store(fields().exportCreateSubfolderPerMaterial, value))
        emit exportCreateSubfolderPerMaterialChanged();
}

void UserSettingsView::setSkipExistingFilesCheckExpirationTime(const QString& value)
{
    if (store(fields().skipExistingFilesCheckExpirationTime, value))
        emit skipExistingFilesCheckExpirationTimeChanged();
}

void UserSettingsView::setLatestIgnoredVersion(const QString& value)
{
    if (store(fields().latestIgnoredVersion, value))
        emit latestIgnoredVersionChanged();
}

void UserSettingsView::setCheckUpdatesAtStartup(bool value)
{
    if (store(fields().checkUpdatesAtStartup, value))
        emit checkUpdatesAtStartupChanged();
}

void UserSettingsView::setLastOpenedProjectId(const QByteArray& value)
{
    if (store(fields().lastOpenedProjectId, value))
        emit lastOpenedProjectIdChanged();
}

// Takes the complete list of channels, not an addition to it; entries left out are gone. Flipping
// one flag makes the lists differ and so triggers the signal.
void UserSettingsView::setExportChannelEnablementStates(const ExportChannelEnablementStates& value)
{
    if (store(fields().exportChannelEnablementStates, value))
        emit exportChannelEnablementStatesChanged();
}

// Emits without comparing, for use after the fields were changed without the setters. The values
// must be in place before the call: a slot run by the first signal may already read any other
// setting. Each of the 50 settings has a line here, and a new one needs its own, or its listeners
// keep the old value.
void UserSettingsView::emitAllValueChangedSignals()
{
    emit viewportLogResolutionChanged();
    emit textureOffsetChanged();
    emit textureRotationChanged();
    emit textureScaleChanged();
    emit meshPathChanged();
    emit meshChosenByUserChanged();
    emit meshAOPathChanged();
    emit meshNormalPathChanged();
    emit userMeshPathsChanged();
    emit meshAOMixingModeChanged();
    emit meshNormalMixingModeChanged();
    emit environmentMapPathChanged();
    emit environmentMapChosenByUserChanged();
    emit userEnvironmentMapPathsChanged();
    emit environmentVisibleChanged();
    emit backgroundGradientTopColorChanged();
    emit backgroundGradientBottomColorChanged();
    emit environmentRotationChanged();
    emit environmentLogExposureChanged();
    emit cameraFovChanged();
    emit cameraPerspectiveEnabledChanged();
    emit shaderNumberOfSamplesChanged();
    emit shaderDisplacementModeChanged();
    emit shaderDisplacementAmplitudeChanged();
    emit shaderDisplacementQualityChanged();
    emit shaderUseMipmapsForAlphaChanged();
    emit shaderDoubleSidedEnabledChanged();
    emit shaderShadowsEnabledChanged();
    emit shaderShadowsOpacityChanged();
    // The one signal in this list without the "Changed" ending, the same one
    // setShaderShadowsNumberPerFrame() emits.
    emit shaderShadowsComputationNumberPerFrame();
    emit materialWorkflowTypeChanged();
    emit materialNormalFormatChanged();
    emit renderableCacheFolderPathChanged();
    emit thumbnailCacheFolderPathChanged();
    emit privacySendStatisticsChanged();
    emit assetLoadLockerCacheSizeChanged();
    emit defaultMaterialsPathChanged();
    emit exportPathChanged();
    emit exportFormatChanged();
    emit exportFilterIdChanged();
    emit exportLog2ResChanged();
    emit exportUnselectedFiltersChanged();
    emit exportFilterDisplayNamesChanged();
    // From here the order departs from the key table, so listeners should not rely on the signals
    // arriving in file order.
    emit latestIgnoredVersionChanged();
    emit checkUpdatesAtStartupChanged();
    emit exportCreateSubfolderChanged();
    emit exportCreateSubfolderPerMaterialChanged();
    emit skipExistingFilesCheckExpirationTimeChanged();
    emit lastOpenedProjectIdChanged();
    emit exportChannelEnablementStatesChanged();
}

} // namespace Tev::Settings
