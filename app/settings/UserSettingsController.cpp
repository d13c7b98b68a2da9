/*
 * Loads, checks, saves and resets the user settings, and holds the process-wide controller. A load
 * parses the file into a new data object, corrects its values and swaps it in; then the view is
 * pointed at the new object, its change signal is connected and the pre-configuration is
 * dispatched. Each change signal of a connected object runs a full synchronous save. A save turns
 * the object into text on the calling thread, numbers that text and writes it under a mutex, so
 * that pool and main-thread writes cannot leave an older document on disk.
 */
#include "settings/UserSettingsController.h"

#include "settings/SettingsLogger.h"
#include "settings/SettingsPaths.h"
#include "settings/UserSettingsControllerPrivate.h"

#include "data/serialization/DocumentNames.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/ObjectSerialization.h"
#include "data/serialization/SerializationNode.h"

#include "core/Exception.h"
#include "core/ScopedCallback.h"
#include "core/files/SafeSaveFile.h"
#include "core/messaging/MessagingService.h"
#include "core/async/AsyncEventDispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureInterface>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <type_traits>
#include <cmath>
#include <exception>
#include <mutex>

namespace Tev::Settings {

using Tev::Data::Serialization::Node;
using OrderedJson = nlohmann::ordered_json;

// Orders the writes of the settings file: a document taken earlier never
// replaces one taken later, whichever thread writes first.
struct SaveSequence {
    std::mutex mutex;          // held while a document is written
    quint64 taken = 0;         // documents taken, counted on the main thread
    quint64 written = 0;       // the newest document written
};

// The save sequence is shared because a pool write started by saveToDiskAsync keeps its own
// reference and may finish after this private part is gone.
UserSettingsControllerPrivate::UserSettingsControllerPrivate(const QString& fileName)
    : data(new UserSettingsDataObject())
    , view(std::make_unique<UserSettingsView>(data.get()))
    , fileName(fileName)
    , saves(std::make_shared<SaveSequence>())
{
}

UserSettingsControllerPrivate::~UserSettingsControllerPrivate()
{
    // The view forgets the object before it goes.
    if (view)
        view->setData(nullptr);
}

namespace {

const std::string& controllerTag()
{
    static const std::string tag = "UserSettingsController";
    return tag;
}

// The dispatcher's pool when there is a dispatcher, otherwise Qt's global pool, so the
// asynchronous calls also work without one.
QThreadPool* settingsPool()
{
    if (Tev::CrucBase::AsyncEventDispatcher_* dispatcher = Tev::Async::dispatcher())
        return dispatcher->threadPool();
    return QThreadPool::globalInstance();
}

// Reads and parses the file; the size is checked first so that a runaway
// file cannot take the process's memory.
Node loadDocument(const QUrl& url)
{
    const QFileInfo info(url.toLocalFile());
    // A file of exactly 16777216 bytes still passes; one byte more is refused. Anything that is
    // not a regular file skips this check and is left to Node::load.
    if (info.isFile() && info.size() > maximumSettingsFileSize) {
        Tev::Exception::throwIOException<1>(settingsLogger(), controllerTag(),
                                            "load(): file too large: " + url.toString().toStdString() + " ("
                                                + std::to_string(info.size()) + " bytes)");
    }
    return Node::load(url);
}

// Numbers that are not finite cannot be stored in JSON (they would be
// written as null and make the next load fail).
void checkFinite(const UserSettingsDataObject& object, const char* where)
{
    // Throws, so the first bad field ends the check and is the one named in the message. Both
    // directions use it: a load then keeps the previous settings, a save the old file.
    const auto fail = [where](const QString& name) {
        Tev::Exception::throwSettingsException<1>(settingsLogger(), controllerTag(),
                                                  std::string(where) + ": the setting " + name.toStdString()
                                                      + " is not a finite number");
    };
    for (const Tev::Data::Field<float>* field :
         {&object.textureRotation, &object.environmentRotation, &object.environmentLogExposure,
          &object.shaderDisplacementAmplitude, &object.shaderDisplacementQuality, &object.shaderShadowsOpacity}) {
        if (!std::isfinite(field->value()))
            fail(field->name());
    }
    for (const Tev::Data::Field<QVector2D>* field : {&object.textureOffset, &object.textureScale}) {
        if (!std::isfinite(field->value().x()) || !std::isfinite(field->value().y()))
            fail(field->name());
    }
}

// Every number of the file back inside the range the program offers for it,
// as it is read: the file is outside input, and a sample count of a billion
// would make the view loop for ever. The empty value that a key missing from
// the file gives (0) is left as it is.
void clampToRanges(UserSettingsDataObject& object, const QUrl& url)
{
    // Reports a correction in the log only; the load goes on with the bounded value.
    const auto said = [&url](const QString& name, double value, double bound) {
        settingsLogger().warning(controllerTag())
            << "load(): " << url.toString() << ": the setting " << name << " (" << value
            << ") is out of range; " << bound << " is used";
    };
    // A value of 0 is what a missing key reads as: it stays, as before.
    const auto clampNumber = [&said](auto& field, auto low, auto high) {
        using Number = std::decay_t<decltype(field.value())>;
        const Number value = field.value();
        // With the range 10 to 120 for cameraFov, 200 becomes 120 and 5 becomes 10, while 0 stays
        // 0 although it lies below the range.
        const Number bounded = value == Number(0) ? Number(0) : std::clamp<Number>(value, low, high);
        if (bounded != value) {
            said(field.name(), value, bounded);
            field = bounded;
        }
    };
    const auto clampVector = [&said](Tev::Data::Field<QVector2D>& field, float low, float high) {
        const QVector2D value = field.value();
        // Each component is bounded on its own: a textureScale of (0, 20) becomes (0, 16), the
        // zero being kept.
        const auto bound = [low, high](float part) { return part == 0.0f ? 0.0f : std::clamp(part, low, high); };
        const QVector2D bounded(bound(value.x()), bound(value.y()));
        if (bounded != value) {
            // One warning per vector, naming x if x was changed and y otherwise: a textureOffset
            // of (-2, 3) becomes (-1, 1) and the log shows only -2 and -1.
            said(field.name(), bounded.x() != value.x() ? value.x() : value.y(),
                 bounded.x() != value.x() ? bounded.x() : bounded.y());
            field = bounded;
        }
    };
    clampNumber(object.viewportLogResolution, -1, 12);
    clampVector(object.textureOffset, -1.0f, 1.0f);
    clampNumber(object.textureRotation, 0.0f, 1.0f);
    clampVector(object.textureScale, 0.1f, 16.0f);
    clampNumber(object.meshAOMixingMode, 0, 1);
    clampNumber(object.meshNormalMixingMode, 0, 1);
    clampNumber(object.environmentRotation, 0.0f, 1.0f);
    clampNumber(object.environmentLogExposure, -6.0f, 6.0f);
    clampNumber(object.cameraFov, 10, 120);
    clampNumber(object.shaderNumberOfSamples, 1, 64);
    clampNumber(object.shaderDisplacementMode, 0, 2);
    clampNumber(object.shaderDisplacementAmplitude, 0.0f, 1.0f);
    clampNumber(object.shaderDisplacementQuality, 0.0f, 1.0f);
    clampNumber(object.shaderShadowsOpacity, 0.0f, 1.0f);
    clampNumber(object.shaderShadowsNumberPerFrame, 1, 16);
    clampNumber(object.materialWorkflowType, 0, 1);
    clampNumber(object.materialNormalFormat, 0, 1);
    clampNumber(object.assetLoadLockerCacheSize, 0, 1000);
    clampNumber(object.exportLog2Res, -1, 13);
}

// Builds a complete, corrected object or throws; it touches no controller state, so the caller can
// still go back to its old object.
std::unique_ptr<UserSettingsDataObject, Tev::QObjectDeleteLater> objectFromDocument(Node& document, const QUrl& url)
{
    std::unique_ptr<UserSettingsDataObject, Tev::QObjectDeleteLater> object(new UserSettingsDataObject());
    try {
        Tev::Data::deserializeObjectFromSubnode(document, Tev::Data::Serialization::Names::crucivelObject(), *object,
                                                true);
    } catch (Tev::Exception::Data::SerializationException& error) {
        // Adds the file to the message, then rethrows the same exception for completeLoad to log.
        error.addContext(url.toString().toStdString());
        throw;
    }
    // Has to come before the clamping: a NaN compares false with both bounds, so std::clamp would
    // return it unchanged, and an infinity would quietly turn into a bound.
    checkFinite(*object, "load()");
    clampToRanges(*object, url);
    // Not connected yet: these writes save nothing.
    if (object->renderableCacheFolderPath.value().isEmpty())
        object->renderableCacheFolderPath = defaultRenderableCacheFolderPath();
    if (object->thumbnailCacheFolderPath.value().isEmpty())
        object->thumbnailCacheFolderPath = defaultThumbnailCacheFolderPath();
    return object;
}

// The file's text: the object form of the data module, with the members of
// "Fields" in the order of the key table. Each member is the field's own
// encoding.
QByteArray settingsDocument(const UserSettingsDataObject& object)
{
    checkFinite(object, "save()");
    OrderedJson fields = OrderedJson::object();
    // An ordered JSON object keeps insertion order, so this loop alone decides the order of the
    // members in the file.
    for (const QString& key : userSettingsKeys()) {
        Node holder;
        object.getField(key).serialize(holder);
        const QByteArray text = holder.toByteArray();
        const std::string name = key.toStdString();
        // The field writes itself as a member under its own name into a fresh node; the text is
        // parsed again and only that member's value is taken. If the field used another name than
        // the key, at() would throw and the save would fail.
        fields[name] = OrderedJson::parse(text.constData(), text.constData() + text.size()).at(name);
    }
    OrderedJson root = OrderedJson::object();
    // This reference points into the storage of root. An ordered object keeps its members in a
    // vector, so adding another key to root while the reference is in use could leave it dangling.
    OrderedJson& stored = root[Tev::Data::Serialization::Names::crucivelObject().toStdString()];
    stored[Tev::Data::Serialization::Names::className().toStdString()] = userSettingsClassName().toStdString();
    stored[Tev::Data::Serialization::Names::classVersion().toStdString()] =
        Tev::Data::getClassVersion(userSettingsClassName());
    stored[Tev::Data::Serialization::Names::fields().toStdString()] = std::move(fields);
    // Indent -1 gives compact text on one line, and non-ASCII characters are written as they are.
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character
    // instead of making dump throw.
    const std::string text = root.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), int(text.size()));
}

// Replaces the file through a save file: a failed write leaves the old file.
void writeSettingsFile(const QByteArray& text, const QUrl& url)
{
    const std::string urlText = url.toString().toStdString();
    // Never written through a link (a save file would follow one): the link
    // gives way to the settings, what it points to stays as it was.
    Tev::CrucBase::SafeSaveFile file(url.toLocalFile());
    file.setReplaceSymbolicLink(true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        Tev::Exception::throwIOException<0>(settingsLogger(), controllerTag(),
                                            "save(): cannot open file: " + urlText + " ("
                                                + file.errorString().toStdString() + ")");
    }
    // A short write throws without reaching commit, because the second operand is then not
    // evaluated; the old file stays in place.
    if (file.write(text) != text.size() || !file.commit()) {
        Tev::Exception::throwIOException<2>(settingsLogger(), controllerTag(),
                                            "save(): cannot commit file: " + urlText + " ("
                                                + file.errorString().toStdString() + ")");
    }
    // Asked only after a successful commit, so the user is not told of saved settings when the
    // write failed.
    if (file.replacesSymbolicLink()) {
        settingsLogger().warning(controllerTag())
            << "save(): " << urlText
            << " was a symbolic link: the settings were saved in its place and the file it pointed to was left unchanged";
        Tev::CrucBase::informUser(Tev::CrucBase::InformationType::Warning,
                                  "The settings file \"" + url.toLocalFile().toStdString()
                                      + "\" was a symbolic link. Your settings were saved in its place, as a file "
                                        "of their own; the file the link pointed to was left unchanged.");
    }
}

// Writes a taken document unless a later one is already on disk.
void writeDocument(SaveSequence& saves, quint64 number, const QByteArray& text, const QUrl& url)
{
    std::lock_guard<std::mutex> lock(saves.mutex);
    // Suppose the pool holds document 4 and a main-thread save writes document 5 first: when 4
    // gets its turn, 4 < 5 and it is dropped. The caller still sees success, as newer settings are
    // on disk.
    if (number < saves.written)
        return;
    writeSettingsFile(text, url);
    // Moved forward only after the write succeeded. When document 5 fails, a waiting document 4
    // may still be written.
    saves.written = number;
}

} // namespace

UserSettingsController::UserSettingsController()
    : UserSettingsController(std::make_unique<UserSettingsControllerPrivate>())
{
}

UserSettingsController::UserSettingsController(std::unique_ptr<UserSettingsControllerPrivate> privatePart)
    : d(std::move(privatePart))
{
    d->controller = this;
    // Connected before the load, since a failed load or a first start keeps this first object, and
    // its changes have to be saved too.
    connectData();
    loadFromDisk();
}

// Defined here, where the private type is complete, as the unique_ptr needs to delete it.
UserSettingsController::~UserSettingsController() = default;

void UserSettingsController::connectData()
{
    // The connection belongs to the object held at this moment, so it has to be made again after
    // each swap.
    connect(d->data.get(), &Tev::Data::SerializableData::changed, this, &UserSettingsController::onDataChanged);
}

void UserSettingsController::onDataChanged()
{
    saveToDisk();
}

QUrl UserSettingsController::settingsFileUrl() const
{
    // Resolved anew on each call, so a changed file name takes effect with the next load or save.
    // An absolute name is used as it is.
    QString path = d->fileName;
    if (QFileInfo(path).isRelative())
        path = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).absoluteFilePath(path);
    return QUrl::fromLocalFile(path);
}

// The main-thread half of both loads. It calls readDocument once, inside the try block, so a
// reader that throws is logged here and the settings stay as they were.
bool UserSettingsController::completeLoad(const std::function<Node()>& readDocument)
{
    // Fires when the function is left, after the dispatch below, so listeners find the
    // pre-configuration already applied.
    const Tev::Core::ScopedCallback finished([this] { emit loadingFinished(); });
    bool loaded = false;
    try {
        const QUrl url = settingsFileUrl();
        Node document = readDocument();
        // The old object is held until this block ends, so the view still has a live object until
        // setData below. If building the new one fails, the handler puts the old one back.
        std::unique_ptr<UserSettingsDataObject, Tev::QObjectDeleteLater> previous = std::move(d->data);
        try {
            d->data = objectFromDocument(document, url);
        } catch (...) {
            d->data = std::move(previous);
            throw;
        }
        // The view has to point at the new object before it announces the values, or listeners
        // would read the old ones. Connecting only now means that filling the object from the file
        // triggered no save.
        d->view->setData(d->data.get());
        connectData();
        d->view->emitAllValueChangedSignals();
        loaded = true;
    } catch (const std::exception& error) {
        settingsLogger().error(controllerTag()) << "Error while reading settings : " << error.what();
    } catch (...) {
        settingsLogger().error(controllerTag()) << "Error while reading settings : unknown error";
    }
    // Reached after a failed load too. Coming after the swap, an applied materials path lands in
    // the object now in use and overrides the one from the file.
    dispatchResourcesPreConfiguration(this);
    return loaded;
}

bool UserSettingsController::loadFromDisk()
{
    const QUrl url = settingsFileUrl();
    if (!QFileInfo::exists(url.toLocalFile()))
        return completeFirstStart(url);
    return completeLoad([url] { return loadDocument(url); });
}

bool UserSettingsController::completeFirstStart(const QUrl& url)
{
    // Nothing was ever saved: not an error, the defaults are the user's
    // settings. The rest is what a failed load does.
    const Tev::Core::ScopedCallback finished([this] { emit loadingFinished(); });
    settingsLogger().info(controllerTag()) << "No settings file yet, the defaults are used: " << url.toString();
    // An applied materials path changes the connected object, and that change is what first
    // creates the settings file here.
    dispatchResourcesPreConfiguration(this);
    return false;
}

Tev::Async::AsyncOperation<bool> UserSettingsController::loadFromDiskAsync()
{
    auto result = std::make_shared<QFutureInterface<bool>>();
    result->reportStarted();
    const QFuture<bool> future = result->future();
    // The path is resolved on the calling thread; the pool works on this copy and does not touch
    // the controller.
    const QUrl url = settingsFileUrl();
    QPointer<UserSettingsController> self(this);
    // The result is reported by a call queued to the main thread, so blocking the main thread on
    // the returned future would keep it from ever finishing.
    QtConcurrent::run(settingsPool(), [self, result, url] {
        if (!QFileInfo::exists(url.toLocalFile())) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, result, url] {
                    // The controller may be destroyed while the pool works. The pointer is tested
                    // on the main thread, where the controller lives, and the future is finished
                    // with false if it is gone.
                    if (self)
                        self->completeFirstStart(url);
                    result->reportResult(false);
                    result->reportFinished();
                },
                Qt::QueuedConnection);
            return;
        }
        auto document = std::make_shared<Node>();
        // An exception must not leave the pool task: it is carried over and rethrown inside
        // completeLoad, so that it is logged like one from loadFromDisk.
        std::exception_ptr failure;
        try {
            *document = loadDocument(url);
        } catch (...) {
            failure = std::current_exception();
        }
        // The swap, the signals and the pre-configuration belong to the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, document, failure] {
                bool loaded = false;
                if (self) {
                    loaded = self->completeLoad([document, failure] {
                        if (failure)
                            std::rethrow_exception(failure);
                        // Moves the parsed document out, which is fine for a reader that is called
                        // once.
                        return std::move(*document);
                    });
                }
                result->reportResult(loaded);
                result->reportFinished();
            },
            Qt::QueuedConnection);
    });
    return Tev::Async::AsyncOperation<bool>(std::make_shared<Tev::Async::AsyncController>(), future);
}

bool UserSettingsController::saveToDisk()
{
    const QUrl url = settingsFileUrl();
    try {
        const QByteArray text = settingsDocument(*d->data);
        // The number is taken after the text was built, so settings that cannot be stored use
        // none. The call waits if a pool write holds the mutex.
        writeDocument(*d->saves, ++d->saves->taken, text, url);
        return true;
    } catch (const std::exception& error) {
        settingsLogger().error(controllerTag()) << "Error while writing settings : " << error.what();
    }
    return false;
}

Tev::Async::AsyncOperation<bool> UserSettingsController::saveToDiskAsync()
{
    const QUrl url = settingsFileUrl();
    QByteArray document;
    quint64 number = 0;
    bool taken = false;
    try {
        // Built on the calling thread because the data object belongs to it; the pool gets only
        // the finished text and its number, and later changes do not affect them.
        document = settingsDocument(*d->data);
        number = ++d->saves->taken;
        taken = true;
    } catch (const std::exception& error) {
        settingsLogger().error(controllerTag()) << "Error while writing settings : " << error.what();
    }
    // The task captures the sequence and not the controller, so it can finish after the controller
    // is gone.
    std::shared_ptr<SaveSequence> saves = d->saves;
    const QFuture<bool> future = QtConcurrent::run(settingsPool(), [saves, number, taken, document, url] {
        // No document could be built: the failure is already logged, and the future just delivers
        // false.
        if (!taken)
            return false;
        try {
            writeDocument(*saves, number, document, url);
            return true;
        } catch (const std::exception& error) {
            settingsLogger().error(controllerTag()) << "Error while writing settings : " << error.what();
        }
        return false;
    });
    return Tev::Async::AsyncOperation<bool>(std::make_shared<Tev::Async::AsyncController>(), future);
}

void UserSettingsController::resetSettings()
{
    if (d->data)
        d->data->resetToDefaults();
    // Announced through the view for all settings, whether or not the reset changed them.
    d->view->emitAllValueChangedSignals();
}

QString UserSettingsController::settingsFilePath() const
{
    return d->fileName;
}

void UserSettingsController::setSettingsFilePath(const QString& path)
{
    if (path == d->fileName)
        return;
    // Neither loads nor saves: the settings in memory stay, and the new file is used from the next
    // load or save on.
    d->fileName = path;
    emit settingsFilePathChanged();
}

UserSettingsView* UserSettingsController::settings() const
{
    return d->view.get();
}

void UserSettingsController::applyPreConfiguration(const ResourcesPreConfiguration& configuration)
{
    // Three cases: an absent path leaves the setting alone, an empty one resets it, and any other
    // text is stored as given. Since the object is connected, the change is also saved to the
    // settings file.
    if (!configuration.defaultMaterialsPath)
        return;
    if (configuration.defaultMaterialsPath->empty())
        d->data->resetDefaultMaterialsPath();
    else
        d->data->defaultMaterialsPath = QString::fromStdString(*configuration.defaultMaterialsPath);
}

void UserSettingsController::exportPreConfiguration(ResourcesPreConfiguration& configuration)
{
    // Fills only the part this controller owns; the linked folders are left untouched in the
    // shared configuration.
    configuration.defaultMaterialsPath = d->data->defaultMaterialsPath.value().toStdString();
}

// The controller is a direct member, so making the holder also runs the first load, and destroying
// the holder destroys the controller.
struct UserSettingsSingleton::Private {
    UserSettingsSingleton* holder = nullptr;
    UserSettingsController controller;
};

namespace {
// The controller of the first holder alive; the holder and its controller are
// made and released on the main thread.
UserSettingsController*& processController()
{
    static UserSettingsController* controller = nullptr;
    return controller;
}
} // namespace

UserSettingsSingleton::UserSettingsSingleton()
    : d(std::make_unique<Private>())
{
    d->holder = this;
    // Set after the controller is built, so controller() does not yet return it during its first
    // load. A second holder has a controller of its own, which is not published while the first is
    // registered.
    if (!processController())
        processController() = &d->controller;
}

UserSettingsSingleton::~UserSettingsSingleton()
{
    // Runs before the private part is destroyed, so the pointer is cleared while the controller
    // still exists. A holder that was not registered leaves the pointer alone.
    if (processController() == &d->controller)
        processController() = nullptr;
}

UserSettingsController* UserSettingsSingleton::controller()
{
    return processController();
}

} // namespace Tev::Settings
