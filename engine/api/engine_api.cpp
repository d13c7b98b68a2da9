// The exported functions of the rendering engine library: the flat
// interface's names bound to the engine's calls.
#include "engine/api/SorbexEngine.h"

#include "engine/api/api_calls.h"

namespace api_routes {
using namespace sorbex;
} // namespace api_routes

#include "engine/api/api_exports.inc"
