/*
 * Words the warnings of the key dictionaries and instantiates the Dictionary template for the
 * content lists in use. The template reports an inconsistency through warn and carries on, so the
 * text is the only trace of it.
 */
#include "vgrdata/content/Dictionary.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Package.h"

namespace Tev::VGRData {

namespace DictionaryDetail {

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
    // The key is left out because the renamed element was not found in the list; rename passes an
    // empty string here.
    case RenameOnDeletedObject:
        text = "Rename identifier on deleted object";
        break;
    }
    // The enumerator's value goes along as the line number, so UnknownKey for uid 42 gives
    // "Unknown identifier '42'" with 136.
    Tev::debugWarning(text.c_str(), "src/tevcommon/vgrdata/include/vgrdata/dictionary", int32_t(warning));
}

} // namespace DictionaryDetail

// The content lists that are indexed by key.
template class Dictionary<Tev::Data::ContainerList<Content::CompNode>>;
// A list type of its own, hence a separate dictionary class: attachedTo on one type does not
// recognise a dictionary built for the other.
template class Dictionary<Content::CompNodes>;
template class Dictionary<Tev::Data::ContainerList<Content::Connection>>;
template class Dictionary<Tev::Data::ContainerList<Content::FxMapData>>;
template class Dictionary<Tev::Data::ContainerList<Content::GraphOutput>>;
template class Dictionary<Tev::Data::ContainerList<Content::ParamInput>>;
template class Dictionary<Tev::Data::ContainerList<Content::FuncNode>>;
template class Dictionary<Tev::Data::ContainerList<Content::Parameter>>;
template class Dictionary<Tev::Data::ContainerList<Content::RootOutput>>;
template class Dictionary<Tev::Data::ContainerList<Content::CompOutput>>;
template class Dictionary<Tev::Data::ContainerList<Content::FxMapNode>>;
template class Dictionary<Tev::Data::ContainerList<Content::GUIObject>>;
template class Dictionary<Tev::Data::ContainerList<Content::Dependency>>;
template class Dictionary<Tev::Data::ContainerList<Content::FxMapGraph>>;
template class Dictionary<Tev::Data::ContainerList<Content::ParamsArray>>;
template class Dictionary<Tev::Data::ContainerList<Content::ParamsArrayCell>>;

} // namespace Tev::VGRData
