#include "vgrdata/content/Dictionary.h"

#include "vgrdata/content/ContentLogger.h"

namespace Tev::VGRData::DictionaryDetail {

void warn(Warning warning, const std::string& key)
{
    std::string text;
    switch (warning) {
    case DuplicateKey:
        text = "Duplicate identifier '" + key + "'";
        break;
    case UnknownKey:
        text = "Unknown identifier '" + key + "'";
        break;
    case DuplicateRenamedKey:
        text = "Duplicate renamed identifier '" + key + "'";
        break;
    case UnknownRenamedKey:
        text = "Unknown renamed identifier '" + key + "'";
        break;
    case RenameOnDeletedObject:
        text = "Rename identifier on deleted object";
        break;
    }
    Tev::VGRData::Content::contentLogger().warning("Dictionary")
        << text << " (src/tevcommon/vgrdata/include/vgrdata/dictionary)";
}

} // namespace Tev::VGRData::DictionaryDetail
