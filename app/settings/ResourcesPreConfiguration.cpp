/*
 * Converts between a JSON file and a configuration made of a default materials path and a list of
 * linked folders. Reading runs from file to text, through a depth-limited parse, to checks of each
 * member; writing builds the JSON and commits it in one step at the end. Both parts are optional,
 * and an unset one is left out of the file. Reading also acts on the disk: linked folders that do
 * not exist are created.
 */
#include "settings/ResourcesPreConfiguration.h"

#include "settings/SettingsLogger.h"

#include "core/Exception.h"
#include "core/files/SafeSaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

namespace Tev::Settings {

using Json = nlohmann::json;

bool LinkedLocalFolder::operator==(const LinkedLocalFolder& other) const
{
    return path == other.path && displayName == other.displayName && recursive == other.recursive;
}

bool ResourcesPreConfiguration::operator==(const ResourcesPreConfiguration& other) const
{
    // Both members are optionals, so an unset folder list and a set but empty one are not equal.
    return defaultMaterialsPath == other.defaultMaterialsPath && linkedLocalFolders == other.linkedLocalFolders;
}

namespace {

// The tags and keys are function-local statics, built at first use, so they do not depend on the
// order in which static objects of different source files are built.
const std::string& fileTag()
{
    static const std::string tag = "ResourcePreConfiguration";
    return tag;
}

const std::string& readerTag()
{
    static const std::string tag = "ResourcesPreConfigurationReader";
    return tag;
}

const std::string& defaultMaterialsPathKey()
{
    static const std::string key = "defaultMaterialsPath";
    return key;
}

const std::string& linkedLocalFoldersKey()
{
    static const std::string key = "linkedLocalFolders";
    return key;
}

const std::string& displayNameKey()
{
    static const std::string key = "displayName";
    return key;
}

const std::string& pathKey()
{
    static const std::string key = "path";
    return key;
}

const std::string& recursiveKey()
{
    static const std::string key = "recursive";
    return key;
}

// A pre-configuration is three levels deep; deeper documents are refused while
// they are parsed, before a deep value could exhaust the stack when released.
constexpr int maximumDepth = 16;

// Derives from nothing, so it passes the typed handlers of readResourcesPreConfiguration and ends
// in the last one, as the internal exception of code 1.
struct TooDeep {};

std::string urlText(const QUrl& url)
{
    return url.toString().toStdString();
}

// Gives null both for a value that is not an object and for an absent name, so callers need one
// test. The pointer leads into the given value and holds only while that value lives unchanged.
const Json* member(const Json& value, const std::string& name)
{
    if (!value.is_object())
        return nullptr;
    const auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
}

QString readConfigurationFile(const QUrl& url)
{
    // A URL that is not a local file yields no path, so the open fails and is reported like any
    // other file that cannot be opened.
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Tev::Exception::throwIOException<0>(settingsLogger(), fileTag(),
                                            "Tev::Settings::`anonymous-namespace'::readConfigurationFile"
                                            "(): cannot open file: "
                                                + urlText(url) + " (" + file.errorString().toStdString() + ")");
    }
    // Checked before reading, so an oversized file is not loaded into memory. The length_error
    // reaches the caller as the internal exception of code 1.
    if (file.size() > maximumPreConfigurationFileSize)
        throw std::length_error("pre-configuration file too large");
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    // A byte order mark for UTF-16 or UTF-32 overrides the UTF-8 default.
    stream.setAutoDetectUnicode(true);
    const QString text = stream.readAll();
    file.close();
    return text;
}

// The file is one the user names on the command line, in any folder: it is
// written as every export is, never into a folder another user can change
// nor through another user's link.
void writeConfigurationFile(const QUrl& url, const QByteArray& text)
{
    Tev::CrucBase::SafeSaveFile file(url.toLocalFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        Tev::Exception::throwIOException<0>(settingsLogger(), fileTag(),
                                            "Tev::Settings::`anonymous-namespace'::writeConfigurationFile"
                                            "(): cannot open file: "
                                                + urlText(url) + " (" + file.errorString().toStdString() + ")");
    }
    // A file of another user's at that name stays his: in a folder all may
    // add to (as /tmp) the kernel keeps other users from renaming over it,
    // but not root, and the export would put its own file in his place.
    struct stat existing {};
    // lstat looks at a link itself and not at its target. With an effective user of 1000, a file
    // owned by 1001 is refused, one owned by 1000 or by root goes on, and so does a name at which
    // nothing exists yet.
    if (::lstat(QFile::encodeName(file.targetPath()).constData(), &existing) == 0 && existing.st_uid != ::geteuid()
        && existing.st_uid != 0) {
        file.cancelWriting();
        const QString reason = QCoreApplication::translate("ResourcesPreConfiguration",
                                                           "Refusing to write '%1': it is another user's file")
                                   .arg(url.toLocalFile());
        Tev::Exception::throwIOException<0>(settingsLogger(), fileTag(),
                                            "Tev::Settings::`anonymous-namespace'::writeConfigurationFile"
                                            "(): cannot open file: "
                                                + urlText(url) + " (" + reason.toStdString() + ")");
    }
    // A short write counts as a failure, and the test stops there, so incomplete text is not
    // committed.
    if (file.write(text) != text.size() || !file.commit()) {
        Tev::Exception::throwIOException<0>(settingsLogger(), fileTag(),
                                            "Tev::Settings::`anonymous-namespace'::writeConfigurationFile"
                                            "(): cannot commit file: "
                                                + urlText(url) + " (" + file.errorString().toStdString() + ")");
    }
}

// Only the path is required. A display name or recursive flag of the wrong type is skipped and the
// field keeps its default.
LinkedLocalFolder parseLinkedLocalConfig(const Json& value)
{
    LinkedLocalFolder folder;
    if (const Json* name = member(value, displayNameKey()); name && name->is_string())
        folder.displayName = name->get<std::string>();
    const Json* path = member(value, pathKey());
    if (!path || !path->is_string()) {
        Tev::Exception::throwIOException<5>(
            settingsLogger(), fileTag(),
            "Tev::Settings::`anonymous-namespace'::parseLinkedLocalConfig(): linked folder does not contain a valid path");
    }
    folder.path = path->get<std::string>();
    const QString localPath = QString::fromStdString(folder.path);
    // A missing folder is created along with its parents. If that fails, it is only logged and the
    // folder stays in the list.
    if (!QDir(localPath).exists() && !QDir().mkpath(localPath)) {
        settingsLogger().warning(readerTag()) << "Tev::Settings::`anonymous-namespace'::parseLinkedLocalConfig"
                                              << "(): Impossible to create pre-configured linked folder:"
                                              << folder.path;
    }
    if (const Json* recursive = member(value, recursiveKey()); recursive && recursive->is_boolean())
        folder.recursive = recursive->get<bool>();
    return folder;
}

void parseLinkedLocalFolders(const Json& value, ResourcesPreConfiguration& configuration)
{
    const Json* folders = member(value, linkedLocalFoldersKey());
    // A member that is not an array counts as absent and leaves the list unset, while an empty
    // array sets an empty list.
    if (!folders || !folders->is_array())
        return;
    std::vector<LinkedLocalFolder> list;
    // One bad element ends the whole read, but folders created for earlier elements stay on disk:
    // with a good first entry and a second without a path, the first folder exists after the
    // exception.
    for (const Json& element : *folders)
        list.push_back(parseLinkedLocalConfig(element));
    configuration.linkedLocalFolders = std::move(list);
}

void parseResourcesPreConfiguration(const Json& value, ResourcesPreConfiguration& configuration)
{
    const Json* path = member(value, defaultMaterialsPathKey());
    // Null is a given value and sets the path, whereas an absent member or one of another type
    // leaves it unset.
    if (path && path->is_null()) {
        configuration.defaultMaterialsPath = std::string();
    } else if (path && path->is_string()) {
        const std::string folder = path->get<std::string>();
        // Unlike a linked folder, a missing default folder is not created but refused.
        if (!QDir(QString::fromStdString(folder)).exists()) {
            Tev::Exception::throwSettingsException<0>(settingsLogger(), readerTag(),
                                                      "Invalid or inexistant path (" + folder
                                                          + ") for default materials folder");
        }
        configuration.defaultMaterialsPath = folder;
    }
    // Comes after the default path is checked, so a bad default path throws before any linked
    // folder is created.
    parseLinkedLocalFolders(value, configuration);
}

} // namespace

ResourcesPreConfiguration readResourcesPreConfiguration(const QUrl& url)
{
    ResourcesPreConfiguration configuration;
    try {
        const QString text = readConfigurationFile(url);
        // The text was decoded by the stream, so the parser gets UTF-8 whatever encoding the file
        // had.
        const QByteArray utf8 = text.toUtf8();
        // Only start events open a new level, so only they are checked. The outermost value has
        // depth 0, a folder list inside it 1 and its entries 2; sixteen nested levels pass and the
        // seventeenth throws.
        const Json::parser_callback_t bounded = [](int depth, Json::parse_event_t event, Json&) {
            if (depth >= maximumDepth
                && (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start))
                throw TooDeep();
            return true;
        };
        const Json value = Json::parse(utf8.constData(), utf8.constData() + utf8.size(), bounded);
        // Holds for null, {} and [], which all give a configuration with nothing set. A file with
        // no text at all is a parse error instead.
        if (value.empty())
            return configuration;
        parseResourcesPreConfiguration(value, configuration);
    } catch (const Json::parse_error& error) {
        // The order of the handlers matters: syntax errors get the file's name and the parser's
        // message, the project's own exceptions go on unchanged, and whatever remains is turned
        // into the internal exception.
        Tev::Exception::throwIOException<5>(settingsLogger(), fileTag(),
                                            "Tev::Settings::readResourcesPreConfiguration(): error while reading file: "
                                                + urlText(url) + ", " + error.what());
    } catch (const Tev::Exception::BaseException&) {
        // The open and member-check errors, already logged.
        throw;
    } catch (...) {
        Tev::Exception::throwInternalException<1>(
            settingsLogger(), fileTag(),
            "Tev::Settings::readResourcesPreConfiguration(): unknown error while reading file: " + urlText(url));
    }
    return configuration;
}

void writeResourcesPreConfiguration(const ResourcesPreConfiguration& configuration, const QUrl& url)
{
    // Starts as null and becomes an object with the first key. If neither part is set, the file
    // holds just "null", which the reader takes as nothing set.
    Json value;
    if (configuration.defaultMaterialsPath)
        value[defaultMaterialsPathKey()] = *configuration.defaultMaterialsPath;
    if (configuration.linkedLocalFolders) {
        Json folders = Json::array();
        for (const LinkedLocalFolder& folder : *configuration.linkedLocalFolders) {
            Json entry = Json::object();
            entry[pathKey()] = folder.path;
            // An unset name is left out, so it is unset again when read back; the recursive flag
            // is written for each folder.
            if (folder.displayName)
                entry[displayNameKey()] = *folder.displayName;
            entry[recursiveKey()] = folder.recursive;
            folders.push_back(std::move(entry));
        }
        value[linkedLocalFoldersKey()] = std::move(folders);
    }
    // Texts that are not valid UTF-8 are written with replacement characters
    // rather than failing the whole export.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    writeConfigurationFile(url, QByteArray(text.data(), int(text.size())));
}

} // namespace Tev::Settings
