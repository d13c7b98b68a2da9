/*
 * Walks a function graph depth first without recursion and turns each node it reaches into a
 * constant, an instruction or an invalid result. The loop in run steps the top frame; a frame that
 * needs another node records it as pending, and run pushes it once the step has returned. When
 * that child is popped, the parent resumes in its saved state and reads the child's result from
 * the table. compileFunctionGraph drives one such walk and then adapts the root's value to the
 * type the parameter expects.
 */
#include "cooker/functions/FuncGraphEvaluator.h"

#include "bytecode/Instruction.h"
#include "cooker/functions/ConstantFolding.h"
#include "cooker/Context.h"
#include "cooker/HandleImpl.h"
#include "image/core/DebugListener.h"
#include "vgrdata/library/Function.h"
#include "vgrdata/library/Parameter.h"

#include <QCoreApplication>

namespace Tev::Cooker::Detail {

namespace {

const char kSourceFile[] = "cookerdetailbytecode";
// Parameter flag: a grey value stands for opacity, not for a grey colour.
constexpr uint32_t kAlphaParameter = 0x00800000u;

bool isFoldableType(uint32_t type)
{
    // Texts are listed although foldNode has no row for them: such a node stays unfolded without
    // the unknown-type report.
    switch (type) {
    case TypeBoolean:
    case TypeInteger1:
    case TypeInteger2:
    case TypeInteger3:
    case TypeInteger4:
    case TypeFloat1:
    case TypeFloat2:
    case TypeFloat3:
    case TypeFloat4:
    case TypeString: return true;
    default: return false;
    }
}

// The type an input asks of the node connected to it.
uint32_t requestedType(const FuncNodeStruct& node, uint32_t acceptedTypes, const FuncNodeStruct& connected)
{
    // A plain input mask is used as it stands. If the output is templated too, the input must
    // match the node's own type; otherwise the connected type is kept where the first template
    // mask contains it, and a type outside the mask gives 0.
    if ((acceptedTypes & kTemplateType) == 0)
        return acceptedTypes;
    if ((node.function->outputType & kTemplateType) != 0)
        return node.type;
    return node.function->templateTypes.empty() ? 0 : node.function->templateTypes.front() & connected.type;
}

} // namespace

// Graph, url and parameter are copied so that reports from a function body still name the place of
// the call, while the results are sized for the body's own nodes. The caller links and the
// function are left for visitInstance to set.
std::unique_ptr<NodeResultTable> NodeResultTable::derived(const NodeResultTable& from, const FuncGraphStruct& graph)
{
    auto table = std::make_unique<NodeResultTable>();
    table->graph = from.graph;
    table->graphUrl = from.graphUrl;
    table->param = from.param;
    table->paramName = from.paramName;
    table->results.resize(graph.nodes.size());
    return table;
}

// ---- Frames ----

bool EvalFrame::step(FuncGraphEvaluator& evaluator)
{
    switch (state) {
    case FirstVisit: visitFirst(evaluator); break;
    case ChooseBranch: chooseBranch(evaluator); break;
    case CopyBranch:
    case CopyPassthrough:
        if (child != nullptr)
            result() = table->resultOf(*child);
        else
            result().valid = 0;
        state = Finished;
        break;
    case StoreVariable: storeVariable(evaluator); break;
    case ReturnFromCall:
        // The result must be copied out before the reset, which destroys the table that holds it.
        takeCalleeResult();
        calleeTable = nullptr;
        ownedCallee.reset();
        break;
    case ReturnFromCaller: takeCalleeResult(); break;
    case TakeChild: takeChild(evaluator); break;
    default: state = Finished; break;
    }
    return state != Finished;
}

void EvalFrame::takeCalleeResult()
{
    if (child != nullptr && calleeTable != nullptr)
        result() = calleeTable->resultOf(*child);
    else
        result().valid = 0;
    state = Finished;
}

void EvalFrame::invalidate()
{
    result().valid = 0;
    state = Finished;
}

void EvalFrame::setConstant(ParamValue value)
{
    // Type and validity are not touched here; visitFirst has set them, and walkInputs checks the
    // value against the node's type.
    NodeResult& own = result();
    own.value = std::move(value);
    own.isConstant = 1;
}

void EvalFrame::scheduleChild(FuncGraphEvaluator& evaluator, NodeResultTable& inTable, FuncNodeStruct* target,
                              uint32_t requestedTypes, int32_t nextState)
{
    // The state advances even when no child is accepted, so the next step runs with a null child
    // and treats the input as absent.
    state = nextState;
    child = nullptr;
    if (target == nullptr || ((target->type & requestedTypes) == 0 && requestedTypes != kVoidType))
        return;
    if (evaluator.isActive(&inTable, target)) {
        // A graph whose connections loop back: the input reads as absent.
        Tev::debugError("Cooker/FuncGraph: Cyclic connection", kSourceFile, __LINE__);
        return;
    }
    child = target;
    // A target that already has a register is not pushed again; its stored result is reused.
    if (inTable.resultOf(*target).reg == kNoRegister)
        evaluator.setPendingPush(&inTable, target);
}

void EvalFrame::takeChild(FuncGraphEvaluator& evaluator)
{
    NodeResult* argument = nullptr;
    if (child != nullptr) {
        NodeResult& childResult = table->resultOf(*child);
        if (childResult.valid)
            argument = &childResult;
    }
    // One entry goes in per input, null included, because instructions and folding identify
    // arguments by position. An absent argument leaves allConstant true.
    arguments.push_back(argument);
    if (argument != nullptr && !argument->isConstant)
        allConstant = false;
    ++inputIndex;
    walkInputs(evaluator);
}

void EvalFrame::walkInputs(FuncGraphEvaluator& evaluator)
{
    BytecodeGenerator& generator = evaluator.generator();
    NodeResult& own = result();
    // A node that is constant already, through setConstant or an earlier visit, skips its inputs
    // and goes on to the type check below.
    if (!own.isConstant) {
        const auto& inputs = node->function->inputs;
        while (inputIndex < inputs.size()) {
            const auto& input = inputs[inputIndex];
            const QByteArray name = input.identifier.toUtf8();
            FuncNodeStruct* connected = node->findInput(name.constData());
            if (connected == nullptr) {
                arguments.push_back(nullptr);
                ++inputIndex;
                continue;
            }
            scheduleChild(evaluator, connected, requestedType(*node, uint32_t(input.value), *connected), TakeChild);
            // Leaves after one connected input; takeChild stores the argument, advances inputIndex
            // and calls back in here.
            return;
        }
        // At cook time folding is tried even with unknown arguments, since a vector may be full
        // before it reaches them; foldNode makes the final decision.
        if (allConstant || generator.cookTime()) {
            if (isFoldableType(node->type))
                foldNode(*node, arguments, own);
            else if (node->type != kVoidType)
                Tev::debugError("Cooker/FuncGraph: Unknown output type", kSourceFile, 2212);
        }
    }
    if (generator.cookTime() || own.isConstant) {
        const uint32_t held = valueTypeOfAlternative(own.value);
        // A boolean is held as an int32, so its value reports TypeInteger1 and needs the second
        // test.
        own.valid = held == node->type || (node->type == TypeBoolean && held == TypeInteger1);
    } else if (opcode < 0) {
        Tev::debugError("Cooker/FuncGraph: No instruction for node", kSourceFile, __LINE__);
        own.valid = 0;
    } else {
        own.reg = generator.emitInstruction(uint8_t(opcode), node->type, arguments, immediate);
    }
    state = Finished;
}

// ---- Evaluator ----

FuncGraphEvaluator::FuncGraphEvaluator(BytecodeGenerator& generator) : m_generator(generator)
{
    m_frames.reserve(32);
}

bool FuncGraphEvaluator::isActive(const NodeResultTable* table, const FuncNodeStruct* node) const
{
    // The table is part of the key: the same body node in two different calls is not a cycle.
    for (const EvalFrame& frame : m_frames)
        if (frame.table == table && frame.node == node)
            return true;
    return false;
}

void FuncGraphEvaluator::report(int32_t level, const QString& message) const
{
    m_generator.context().errors().addError(Errors::Entry(level, Errors::FunctionGraph, message));
}

void FuncGraphEvaluator::push(NodeResultTable* table, FuncNodeStruct* node)
{
    EvalFrame& frame = m_frames.emplace_back();
    frame.table = table;
    frame.node = node;
    frame.arguments.reserve(4);
}

NodeResult* FuncGraphEvaluator::run(const FuncGraphStruct& graph, uint32_t acceptedTypes)
{
    m_topLevel.graph = findOwnerGraph(&graph);
    m_topLevel.graphUrl = m_topLevel.graph != nullptr ? m_topLevel.graph->url : QString();
    m_topLevel.param = findOwnerParam(&graph);
    m_topLevel.paramName = m_topLevel.param != nullptr && m_topLevel.param->desc != nullptr
                               ? m_topLevel.param->desc->identifier.toStdString()
                               : std::string();
    // Arguments hold pointers into this vector, so it must not be resized during the walk.
    m_topLevel.results.assign(graph.nodes.size(), NodeResult());

    FuncNodeStruct* root = graph.root;
    if (root == nullptr || ((root->type & acceptedTypes) == 0 && acceptedTypes != kVoidType))
        return nullptr;
    push(&m_topLevel, root);
    while (!m_frames.empty()) {
        // A step must not push by itself: growing m_frames could move the frame whose method is
        // still running. The pending pair is cleared before the push so that it is not pushed
        // twice.
        if (m_frames.back().step(*this)) {
            if (m_pendingNode != nullptr) {
                NodeResultTable* table = m_pendingTable;
                FuncNodeStruct* node = m_pendingNode;
                setPendingPush(nullptr, nullptr);
                push(table, node);
            }
        } else {
            m_frames.pop_back();
        }
    }
    // Points into m_topLevel, so it lives as long as the evaluator. A failed root is returned as
    // well, which is why the caller tests `valid`.
    return &m_topLevel.resultOf(*root);
}

// ---- One parameter ----

namespace {

uint16_t writeConstant(BytecodeGenerator& generator, uint32_t type, ParamValue value)
{
    NodeResult constant;
    constant.valid = 1;
    constant.isConstant = 1;
    constant.type = type;
    constant.value = std::move(value);
    return generator.emitConstant(constant);
}

} // namespace

int compileFunctionGraph(BytecodeGenerator& generator, const FuncGraphStruct& graph, uint32_t acceptedTypes,
                         uint32_t expectedType)
{
    if (graph.root == nullptr)
        return 0;
    // A text is evaluated at cook time even in a render-time compile. StringEvaluation records
    // that the cook-time flag was switched on here, so the code after the run clears it again,
    // whereas a generator already at cook time keeps its flag.
    if (!generator.cookTime() && expectedType == TypeString)
        generator.flags |= BytecodeGenerator::StringEvaluation | BytecodeGenerator::CookTimeEvaluation;
    else
        generator.flags &= uint8_t(~BytecodeGenerator::StringEvaluation);

    FuncGraphEvaluator evaluator(generator);
    NodeResult* root = evaluator.run(graph, acceptedTypes);
    if ((generator.flags & BytecodeGenerator::StringEvaluation) != 0) {
        generator.flags &= uint8_t(~BytecodeGenerator::CookTimeEvaluation);
        // A text that read a graph input follows that input at render time.
        if (root != nullptr)
            root->isConstant = generator.dependencies().empty() ? 1 : 0;
    }
    if (root == nullptr || !root->valid)
        return 0;

    const uint32_t type = graph.root->type;
    const ParamStruct* param = evaluator.topLevel().param;
    const bool alpha = param != nullptr && param->desc != nullptr && (param->desc->flags & kAlphaParameter) != 0;
    if (root->isConstant) {
        if ((type & expectedType) != 0) {
            generator.constantResult = root->value;
        } else if (expectedType == TypeFloat4) {
            // A constant 0.25 becomes {1, 1, 1, 0.25} for an opacity parameter and {0.25, 0.25,
            // 0.25, 1} otherwise. std::get throws if the root is not a single float, so the
            // accepted types must rule that out.
            const float m = std::get<float>(root->value);
            generator.constantResult = alpha ? std::array<float, 4>{1.0f, 1.0f, 1.0f, m}
                                             : std::array<float, 4>{m, m, m, 1.0f};
        } else {
            const auto c = std::get<std::array<float, 4>>(root->value);
            // {0.2, 0.4, 0.6, 0.5} gives 0.5 for opacity and 1.2 / 3 = 0.4 for grey.
            generator.constantResult = alpha ? c[3] : ((c[1] + c[0]) + c[2]) / 3.0f;
        }
        return 1;
    }
    if ((type & expectedType) != 0)
        return 2;

    NodeResult written;
    written.valid = 1;
    if (expectedType == TypeFloat4) {
        // The constant is written before the instruction that uses it, because the caller takes
        // the last instruction as the parameter's value.
        written.reg = writeConstant(generator, TypeFloat1, 1.0f);
        NodeResult* one = &written;
        const std::vector<NodeResult*> arguments =
            alpha ? std::vector<NodeResult*>{one, one, one, root} : std::vector<NodeResult*>{root, root, root, one};
        generator.emitInstruction(Bytecode::OpFloat4FromScalars, TypeFloat4, arguments, ImmediateData());
    } else if (alpha) {
        ImmediateData fourth;
        // Index 3 in the lowest two bits selects the fourth component.
        fourth.push(3);
        generator.emitInstruction(Bytecode::OpSwizzle, TypeFloat1, {root}, fourth);
    } else {
        const float third = 1.0f / 3.0f;
        // The dot product yields the mean of the first three components; the zero weight drops the
        // fourth.
        written.reg = writeConstant(generator, TypeFloat4, std::array<float, 4>{third, third, third, 0.0f});
        generator.emitInstruction(Bytecode::OpDot, TypeFloat1, {root, &written}, ImmediateData());
    }
    return 2;
}

} // namespace Tev::Cooker::Detail
