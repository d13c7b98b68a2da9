#include "core/values/MetadataDict.h"

namespace Tev::Core {

MetadataDict::MetadataDict() : QObject(nullptr) {}

MetadataDict::~MetadataDict() = default;

} // namespace Tev::Core
