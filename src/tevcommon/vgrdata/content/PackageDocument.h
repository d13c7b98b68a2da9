// Reading a whole package document from bytes: the caller gets a complete
// package or, on any reader error, nothing but the error code and message.
#pragma once

#include "vgrdata/content/Package.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace Tev::VGRData::Content {

struct PackageReadError {
    int code = 0;
    QString message;
};

std::unique_ptr<Package> readPackageDocument(const QByteArray& bytes, PackageReadError& error);
// The document as written to a package file: declaration and one line.
QByteArray writePackageDocument(Package& package);

} // namespace Tev::VGRData::Content
