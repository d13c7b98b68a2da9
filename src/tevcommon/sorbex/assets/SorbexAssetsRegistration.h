// The engine-service module's type registration: the archive, filter and
// material asset classes with their class versions, older names, the
// document updater of version-100 graph assets and their asset types. Runs
// once, whoever calls it first; call it at start-up.
#pragma once

namespace Tev::Data::Serialization {
class Node;
}

namespace Tev::Sorbex {

void registerSorbexTypes();

// Version-100 graph assets stored "urlInPackage" under another class name.
void graphAsset100To200(Tev::Data::Serialization::Node& object);

} // namespace Tev::Sorbex
