// What a frame does when it first meets a function node, function type by
// function type: refuse it, make it a constant, choose its instruction, alias
// it, or schedule the node it needs first (a branch, a value, a body).
#include "cooker/functions/FuncGraphEvaluator.h"

#include "bytecode/Instruction.h"
#include "cooker/Context.h"
#include "cooker/functions/ConstantFolding.h"
#include "cooker/HandleImpl.h"
#include "image/core/DebugListener.h"
#include "vgrdata/library/Function.h"

#include <QCoreApplication>

namespace Tev::Cooker::Detail {

namespace {

const char kSourceFile[] = "cookerdetailbytecode";

QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// Builds one indented detail line of a report: a label "Url:" with value "a" gives a line break,
// three spaces and "Url: a".
QString line3(const char* label, const QString& value)
{
    return QStringLiteral("\n   ") + tr(label) + QLatin1Char(' ') + value;
}

ParamValue zeroOf(uint32_t type)
{
    // Supplies the value of a constant node that has no data. The int32 default covers booleans
    // and single integers; for a type not listed it fails the type check in walkInputs, which
    // makes the node invalid.
    switch (type) {
    case TypeString: return std::string();
    case TypeInteger2: return std::array<int32_t, 2>{};
    case TypeInteger3: return std::array<int32_t, 3>{};
    case TypeInteger4: return std::array<int32_t, 4>{};
    case TypeFloat1: return 0.0f;
    case TypeFloat2: return std::array<float, 2>{};
    case TypeFloat3: return std::array<float, 3>{};
    case TypeFloat4: return std::array<float, 4>{};
    default: return int32_t(0);
    }
}

// Whether the parameter belongs to the data of an FX-map node, where image
// samples are allowed whatever the parameter's name.
bool inFxMapData(const IntermStruct* structure)
{
    return findOwner<FxMapDatasStruct>(structure) != nullptr;
}

// Whether a call of `function` from `table` is already open further out.
bool callsItself(const NodeResultTable* table, const FunctionStruct* function)
{
    // Starts at the calling table itself, so direct recursion is found as well as a loop through
    // other functions. Two calls side by side are not on one chain and both pass.
    for (const NodeResultTable* current = table; current != nullptr; current = current->callerTable)
        if (current->function == function)
            return true;
    return false;
}

} // namespace

// Decides how a node is compiled. On return the frame is finished, or it waits in another state
// for the child that scheduleChild chose. Validity is assumed at the start and withdrawn by
// whichever later step fails.
void EvalFrame::visitFirst(FuncGraphEvaluator& evaluator)
{
    BytecodeGenerator& generator = evaluator.generator();
    NodeResult& own = result();
    // The node was written through another connection; its register is shared and no second
    // instruction is emitted.
    if (own.reg != kNoRegister) {
        state = Finished;
        return;
    }
    opcode = -1;
    own.valid = 1;
    own.type = node->type;
    inputIndex = 0;
    allConstant = true;

    const Tev::VGRData::Desc::Function* function = node->function;
    if (function == nullptr) {
        Tev::debugError("Cooker/FuncGraph: Unknown function", kSourceFile, __LINE__);
        invalidate();
        return;
    }
    if (node->data) {
        uint32_t allowed = function->dataType;
        // A resource path may also be held as plain text, so the text kind is accepted with it.
        if ((allowed & TypeResourcePath) != 0)
            allowed |= TypeString;
        // Must come before the visits below, which read the data with std::get and would throw on
        // an alternative they do not expect.
        if ((node->data->kind & allowed) == 0) {
            Tev::debugError("Cooker/FuncGraph: Invalid additional data", kSourceFile, __LINE__);
            invalidate();
            return;
        }
    }

    const uint32_t type = function->type;
    switch (type) {
    case 0: // sequence
        if (node->connections.empty()) {
            invalidate();
            return;
        }
        generator.features |= BytecodeProgram::SequenceOrSample;
        opcode = Bytecode::OpSequence;
        walkInputs(evaluator);
        return;
    case 1: { // ifelse
        FuncNodeStruct* condition = node->findInput("condition");
        if (condition != nullptr) {
            scheduleChild(evaluator, condition, TypeBoolean, ChooseBranch);
            return;
        }
        // With no condition connected there is nothing to wait for, so the branch is chosen in
        // this same step, and a null child leads to the else path.
        child = nullptr;
        state = ChooseBranch;
        chooseBranch(evaluator);
        return;
    }
    case 2: // if
    case 3: // dowhile
        invalidate();
        return;
    case 4: visitSet(evaluator); return;
    case 25: visitInstance(evaluator); return;
    case 81: // rand
        // There is no instruction to run at cook time, so the node becomes the constant 0. At
        // render time it is never folded, even though it has no unknown arguments.
        if (generator.cookTime()) {
            setConstant(0.0f);
        } else {
            generator.flags |= BytecodeGenerator::RandomUsed;
            opcode = Bytecode::OpRand;
        }
        walkInputs(evaluator);
        return;
    case 82: // samplelum
    case 83: // samplecol
        visitSample(evaluator, type);
        return;
    case 84: // log2
        generator.features |= BytecodeProgram::Log2;
        opcode = Bytecode::OpLog2;
        walkInputs(evaluator);
        return;
    case 85: // passthrough
        if (node->connections.empty()) {
            invalidate();
            return;
        }
        // The node takes over the result of its first connection and writes nothing itself.
        scheduleChild(evaluator, node->connections.front().source, node->type, CopyPassthrough);
        return;
    default: break;
    }
    if (type >= 5 && type <= 14) {
        visitGet(evaluator);
    } else if (type >= 15 && type <= 24) {
        // The constant is set first, so walkInputs skips the inputs and just checks the value's
        // type.
        setConstant(node->data ? node->data->value : zeroOf(node->type));
        walkInputs(evaluator);
    } else if ((type >= 29 && type <= 32) || (type >= 36 && type <= 39)) {
        visitSwizzle(evaluator, type);
    } else if ((type >= 26 && type <= 28) || (type >= 33 && type <= 35) || (type >= 40 && type <= 80)) {
        // Every id admitted here has an opcode in the table, so walkInputs does not meet -1 for
        // these nodes.
        opcode = opcodeOfFunctionType(type);
        walkInputs(evaluator);
    } else {
        invalidate();
    }
}

void EvalFrame::chooseBranch(FuncGraphEvaluator& evaluator)
{
    // The else path is the default for a missing or invalid condition as well as for a false one.
    const char* branch = "elsepath";
    if (child != nullptr) {
        const NodeResult& condition = table->resultOf(*child);
        if (condition.valid) {
            if (!condition.isConstant) {
                // The outcome is not known yet, so the inputs are walked from the first one and an
                // instruction is written. The condition is looked up again there, but if it has a
                // register it is not compiled twice.
                opcode = Bytecode::OpIfElse;
                walkInputs(evaluator);
                return;
            }
            if (std::get<int32_t>(condition.value) != 0)
                branch = "ifpath";
        }
    }
    FuncNodeStruct* selected = node->findInput(branch);
    if (selected == nullptr) {
        invalidate();
        return;
    }
    // With a known condition just the selected branch is visited, so the other one adds no
    // instructions.
    scheduleChild(evaluator, selected, node->type, CopyBranch);
}

void EvalFrame::visitSwizzle(FuncGraphEvaluator& evaluator, uint32_t functionType)
{
    if (evaluator.generator().cookTime()) {
        // Folded from the node's data.
        walkInputs(evaluator);
        return;
    }
    int32_t indices[4] = {0, 1, 2, 3};
    const bool single = functionType == 29 || functionType == 36;
    // The width follows from the id's place in its family: 31 gives 31 - 29 + 1 = 3, and 38 gives
    // 38 - 36 + 1 = 3.
    const unsigned count = single ? 1u : unsigned(functionType - (functionType >= 36 ? 36 : 29) + 1);
    if (node->data) {
        const ParamValue& data = node->data->value;
        if (single) {
            indices[0] = std::get<int32_t>(data);
        } else if (count == 2) {
            const auto& pair = std::get<std::array<int32_t, 2>>(data);
            std::copy(pair.begin(), pair.end(), indices);
        } else if (count == 3) {
            const auto& triple = std::get<std::array<int32_t, 3>>(data);
            std::copy(triple.begin(), triple.end(), indices);
        } else {
            const auto& quadruple = std::get<std::array<int32_t, 4>>(data);
            std::copy(quadruple.begin(), quadruple.end(), indices);
        }
    }
    // Each index keeps its own two bits, so an index above 3 selects the same
    // component the folding does instead of spilling into its neighbour.
    uint32_t selector = 0;
    // Indices {2, 1} give 2 | (1 << 2) = 6. Positions beyond `count` stay 0 here, while the
    // folding fills them with their own index.
    for (unsigned i = 0; i < count; ++i)
        selector |= (uint32_t(indices[i]) & 3u) << (2 * i);
    // Must precede walkInputs, which may emit the instruction before it returns. If the node folds
    // instead, this word goes unused, because foldNode derives its own selector from the data.
    immediate.push(uint16_t(selector));
    opcode = Bytecode::OpSwizzle;
    walkInputs(evaluator);
}

void EvalFrame::visitSample(FuncGraphEvaluator& evaluator, uint32_t functionType)
{
    BytecodeGenerator& generator = evaluator.generator();
    const NodeResultTable& top = evaluator.topLevel();
    // The name and owner tested are those of the top-level parameter, so a sample inside a called
    // function follows the parameter being compiled.
    const bool allowed = !generator.cookTime() &&
                         (top.paramName == "perpixel" || top.paramName == "function" || inFxMapData(top.param));
    if (!allowed) {
        // Where sampling is not allowed the node still yields a value: zero in the shape of its
        // output, one float for 82 and four for 83.
        setConstant(functionType == 82 ? ParamValue(0.0f) : ParamValue(std::array<float, 4>{}));
        walkInputs(evaluator);
        return;
    }
    generator.features |= BytecodeProgram::SequenceOrSample;
    std::array<int32_t, 2> sampler{0, 0};
    if (node->data)
        sampler = std::get<std::array<int32_t, 2>>(node->data->value);
    immediate.push(uint16_t(sampler[0]));
    // The second word is pushed only when it is not zero, and the feature bit records that the
    // program contains one. {3, 0} pushes the single word 3; {3, 1} pushes 3 and then 1.
    if (sampler[1] != 0) {
        generator.features |= BytecodeProgram::SampleSecondWord;
        immediate.push(uint16_t(sampler[1]));
    }
    opcode = functionType == 82 ? Bytecode::OpSampleLum : Bytecode::OpSampleCol;
    walkInputs(evaluator);
}

void EvalFrame::visitSet(FuncGraphEvaluator& evaluator)
{
    // At render time this writes a store instruction; at cook time it evaluates the value first
    // and updates the variable in storeVariable. Missing data, a failed lookup and a type mismatch
    // are reported, whereas a node without a connection just becomes invalid.
    BytecodeGenerator& generator = evaluator.generator();
    const QString paramName = QString::fromStdString(table->paramName);
    if (!node->data) {
        evaluator.report(Errors::Warning, tr("Empty variable:") + line3("Parameter Name:", paramName) +
                                              line3("From Graph:", table->graphUrl));
        invalidate();
        return;
    }
    if (node->connections.empty()) {
        invalidate();
        return;
    }
    const std::string& name = std::get<std::string>(node->data->value);
    const QString setLayout = line3("Variable Name:", QString::fromStdString(name)) +
                              line3("Parameter Name:", paramName) + line3("From Graph:", table->graphUrl);
    if (generator.scopes() == nullptr) {
        Tev::debugError("Cooker/FuncGraph: No variable scope", kSourceFile, __LINE__);
        invalidate();
        return;
    }
    VariableEntry* variable = ParametersBaseStruct::variable(*generator.scopes(), name, node->type);
    if (variable == nullptr) {
        evaluator.report(Errors::Warning, tr("Can't set parent variable:") + setLayout);
        invalidate();
        return;
    }
    if (variable->type != node->type) {
        evaluator.report(Errors::Warning, tr("Variable type mismatch:") + setLayout);
        invalidate();
        return;
    }
    if (!generator.cookTime()) {
        // The instruction refers to the variable by slot, and its name is not written.
        immediate.push(variable->slot);
        opcode = Bytecode::OpStoreVariable;
        walkInputs(evaluator);
        return;
    }
    scheduleChild(evaluator, node->connections.front().source, node->type, StoreVariable);
}

void EvalFrame::storeVariable(FuncGraphEvaluator& evaluator)
{
    // Reached when the connected value had the wrong type or closed a cycle, in which case the
    // variable keeps its value.
    if (child == nullptr) {
        invalidate();
        return;
    }
    const NodeResult& value = table->resultOf(*child);
    if (value.valid && value.isConstant) {
        // The set node itself yields the value it stores, so a node connected to it reads the same
        // constant.
        setConstant(value.value);
        const std::string& name = std::get<std::string>(node->data->value);
        // The frame holds no pointer to the entry while the child is compiled, so the variable is
        // looked up again by the same name and type.
        if (VariableEntry* variable =
                ParametersBaseStruct::variable(*evaluator.generator().scopes(), name, node->type)) {
            variable->value = value.value;
            variable->compilerWord = 1;
        }
    }
    walkInputs(evaluator);
}

void EvalFrame::visitInstance(FuncGraphEvaluator& evaluator)
{
    // Data that is not a text yields an empty url, which is reported below like an unknown
    // function.
    const std::string* text = node->data ? std::get_if<std::string>(&node->data->value) : nullptr;
    const QString url = text != nullptr ? QString::fromStdString(*text) : QString();
    const FunctionMap& functions = evaluator.generator().functions();
    const auto found = functions.find(url);
    FunctionStruct* function = found != functions.end() ? found->second.get() : nullptr;
    const QString layout = line3("Url:", url) + line3("Parameter Name:", QString::fromStdString(table->paramName)) +
                           line3("From Graph:", table->graphUrl);
    // The types are bit masks: the function is accepted when its output shares a bit with the
    // node's type.
    if (url.isEmpty() || function == nullptr || !function->graph || (function->type & node->type) == 0) {
        evaluator.report(Errors::Error, tr("Unknown or invalid function:") + layout);
        invalidate();
        return;
    }
    if (function->graph->root == nullptr) {
        invalidate();
        return;
    }
    // Without this test a recursive function would open new tables and frames without end;
    // isActive cannot catch it, since each call has its own table.
    if (callsItself(table, function)) {
        evaluator.report(Errors::Error, tr("Function calls itself:") + layout);
        invalidate();
        return;
    }
    // A table per call keeps the results of two calls of one function apart, so the body is
    // compiled anew for each. The frame owns it until ReturnFromCall has copied the result out.
    ownedCallee = NodeResultTable::derived(*table, *function->graph);
    // These links must be in place before the body runs, because callsItself follows them from
    // calls nested inside it.
    ownedCallee->function = function;
    ownedCallee->callerNode = node;
    ownedCallee->callerTable = table;
    calleeTable = ownedCallee.get();
    // The child belongs to the callee's table, not to this frame's, so ReturnFromCall reads it
    // through calleeTable. A body root of an unsuitable type leaves the child null and the call
    // invalid.
    scheduleChild(evaluator, *calleeTable, function->graph->root, node->type, ReturnFromCall);
}

} // namespace Tev::Cooker::Detail
