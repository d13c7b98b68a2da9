// Writing one package as a project XML file. Every value of a field marked
// as a file path or URL passes two filters on its way out: an existing file
// is stored relative to the package file's folder (as the path rules say),
// then a path inside an alias folder becomes "<alias>://<rest>" and any
// other path takes the form the path rules give. Synchronous, on the
// caller's thread.
#pragma once

#include "core/urls/UrlAliases.h"

#include <QString>

namespace Tev::VGRData::Content {
class Package;
}

namespace Tev::VGRDataControl {

// Empty rules stand for both modes 0: every path relative to the package
// file's folder. True when the file was written; the file is written to a
// temporary file beside the target and renamed over it, so a failed save
// leaves the previous file as it was.
bool savePackage(Tev::VGRData::Content::Package& package, const QString& path, const Tev::Core::UrlAliases& aliases,
                 const Tev::Core::FilePathMgrSPtr& rules = {});
// The same with rules that are never empty.
bool writePackageFile(Tev::VGRData::Content::Package& package, const QString& path,
                      const Tev::Core::UrlAliases& aliases, const Tev::Core::FilePathMgrSPtr& rules);

} // namespace Tev::VGRDataControl
