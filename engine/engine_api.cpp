// The exported functions of the rendering engine library: the flat
// interface's names bound to the engine's calls.
#include "engine/SorbexEngine.h"

#include "engine/api_calls.h"

namespace api_routes {
using namespace sorbex;
} // namespace api_routes

#include "engine/api_exports.inc"
