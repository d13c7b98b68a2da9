// Opening an asset in a project document: the document is cleared, pointed at
// the asset and its collection, and the asset is loaded in the background;
// only layer stacks, graph materials and renderable presets are documents.
// Main thread only.
#pragma once

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::CrucProject {

class Document;

namespace DocumentControl {

// Throws the CrucProject error (code 0) "Unsupported type of asset: ..." for
// any other asset, after the document was pointed at it.
void open(Document& document, const Tev::Assets::AssetReference* assetRef,
          const Tev::Assets::AssetReference* collectionRef);

} // namespace DocumentControl
} // namespace Tev::CrucProject
