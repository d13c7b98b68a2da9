// The rewrites that bring the stored objects of older asset-database documents
// to the current class versions, each from one version to the next. Each
// works on the object node's "Fields" and does nothing without them; a member
// of the wrong kind throws the serialization error.
#pragma once

namespace Tev::Data::Serialization {
class Node;
}

namespace Tev::Assets::Upgraders {

using Node = Tev::Data::Serialization::Node;

void assetDatabase100To200(Node& object);
// Adds the empty "metaDataList".
void assetDatabase200To300(Node& object);
// "referenceURL" and "referenceHash" become "referenceID" and "externalFileUrl".
void assetReference100To200(Node& object);
// Builds "debugInfo" from "assetTypeName" and "externalFileUrl".
void assetReference200To300(Node& object);
// "assetURL" becomes an embedded version-200 "assetRef".
void metaData100To200(Node& object);
// Metadata items, 100 to 200: a library of this version left out a text as
// its source's by leaving it empty, and read every empty text the user had
// not edited as its source's: such an item is marked "sameAsSource".
void metaDataItem100To200(Node& object);
// The collection classes, 100 to 200: "assetURL", "assetType" and the own
// reference's "referenceBackupURL" move to the asset's current members.
void collection100To200(Node& object);
// Linked collections, 200 to 300: the filter is always "material".
void linkedCollection200To300(Node& object);

} // namespace Tev::Assets::Upgraders
