// The resources pre-configuration: a small JSON file, prepared outside the
// program, that names the default materials folder and the local folders to
// link into the asset library; read (creating missing linked folders) and
// written here.
#pragma once

#include <QUrl>

#include <optional>
#include <string>
#include <vector>

namespace Tev::Settings {

struct LinkedLocalFolder {
    std::string path;
    std::optional<std::string> displayName;
    bool recursive = false;

    bool operator==(const LinkedLocalFolder& other) const;
    bool operator!=(const LinkedLocalFolder& other) const { return !(*this == other); }
};

// Each part is absent (leave that setup alone) or present, possibly empty: an
// empty default materials path resets the folder to its default, an empty
// folder list removes every linked folder.
struct ResourcesPreConfiguration {
    std::optional<std::string> defaultMaterialsPath;
    std::optional<std::vector<LinkedLocalFolder>> linkedLocalFolders;

    bool operator==(const ResourcesPreConfiguration& other) const;
    bool operator!=(const ResourcesPreConfiguration& other) const { return !(*this == other); }
};

// Files larger than this are refused before they are read.
constexpr qint64 maximumPreConfigurationFileSize = 16 * 1024 * 1024;

// Reads the local file of `url`. Missing linked folders are created on the
// way (a folder that cannot be created is logged and kept). Throws the typed
// exceptions of the settings module, logged as they are thrown.
ResourcesPreConfiguration readResourcesPreConfiguration(const QUrl& url);
// Replaces the local file of `url` with the compact JSON of the
// configuration; the old file stays whole when writing fails.
void writeResourcesPreConfiguration(const ResourcesPreConfiguration& configuration, const QUrl& url);

} // namespace Tev::Settings
