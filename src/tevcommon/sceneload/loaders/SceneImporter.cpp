/*
 * Stores the borrowed device pointer and a copy of the format key for derived importers.
 */
#include "sceneload/loaders/SceneImporter.h"

namespace Tev::SceneLoad {

SceneImporter::SceneImporter(QIODevice* device, const QByteArray& format) : m_device(device), m_format(format) {}

SceneImporter::~SceneImporter() = default;

} // namespace Tev::SceneLoad
