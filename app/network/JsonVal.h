// The parsed JSON value that the JSON requests hand to their callers, known to
// Qt's meta-type system so that it travels in queued signals.
#pragma once

#include <QMetaType>

#include <json/value.h>

namespace Tev::NetUtils {

using JsonVal = Json::Value;

} // namespace Tev::NetUtils

Q_DECLARE_METATYPE(Tev::NetUtils::JsonVal)
