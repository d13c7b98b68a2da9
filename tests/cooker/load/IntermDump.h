// A JSON picture of what the front end built, for comparison with golden files.
#pragma once

#include "cooker/HandleImpl.h"

#include <QJsonObject>

namespace Tev::Cooker::Test {

QJsonObject dumpGraph(const Detail::GraphStruct& graph);
// The loaded graphs, resources and the error entries of the context.
QJsonObject dumpHandle(const Detail::HandleImpl& handle);

} // namespace Tev::Cooker::Test
