// Cook-time evaluation of a function-graph node whose arguments are all known,
// on the same opcode semantics the engine's interpreter runs, so that a folded
// value and a rendered one never differ.
#pragma once

#include "cooker/functions/Bytecode.h"

#include <vector>

namespace Tev::Cooker::Detail {

// The opcode a function type id compiles to; -1 for the ids that write no
// instruction of their own (constants, gets, instance, passthrough, if,
// dowhile) and for unknown ids.
int opcodeOfFunctionType(uint32_t functionType);

// Folds `node` into `result` when its function folds for its output type and
// every argument it reads is absent or constant; true when it did. A fold
// sets `isConstant` and `value` only. `arguments` are in input order, null for
// an absent input.
bool foldNode(const FuncNodeStruct& node, const std::vector<NodeResult*>& arguments, NodeResult& result);

} // namespace Tev::Cooker::Detail
