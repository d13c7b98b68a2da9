// Compiles the function graph of one parameter into a bytecode generator: a
// depth-first walk from the root on an explicit stack of frames, one per node
// being compiled, with one result per node and evaluation table so that each
// node is written at most once. Nodes whose inputs are all known are folded.
// One compile, one thread.
#pragma once

#include "cooker/functions/Bytecode.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tev::Cooker::Detail {

class FuncGraphEvaluator;

// The results of one evaluated function graph: the top-level graph, or the
// body of one instance call.
struct NodeResultTable {
    std::vector<NodeResult> results;
    NodeResultTable* callerTable = nullptr;
    FuncNodeStruct* callerNode = nullptr;
    // Names already bound to a result of this table; resolved once per table.
    std::map<std::string, NodeResult*> inputResults;
    GraphStruct* graph = nullptr;
    QString graphUrl;
    ParamStruct* param = nullptr;
    std::string paramName;
    FunctionStruct* function = nullptr;

    NodeResult& resultOf(const FuncNodeStruct& node) { return results[size_t(node.index)]; }
    // A table for the body of `graph`, seeing what `from` sees.
    static std::unique_ptr<NodeResultTable> derived(const NodeResultTable& from, const FuncGraphStruct& graph);
};

struct EvalFrame {
    enum State : int32_t {
        Finished = 0,
        FirstVisit = 1,
        ChooseBranch = 2,
        CopyBranch = 3,
        StoreVariable = 4,
        ReturnFromCall = 5,
        ReturnFromCaller = 6,
        TakeChild = 7,
        CopyPassthrough = 8,
    };

    NodeResultTable* table = nullptr;
    FuncNodeStruct* node = nullptr;
    // The table of an instance call (owned while the call runs), or the
    // caller's table when a get node is answered by the calling node.
    NodeResultTable* calleeTable = nullptr;
    std::unique_ptr<NodeResultTable> ownedCallee;
    int32_t state = FirstVisit;
    int32_t opcode = -1;
    ImmediateData immediate;
    std::vector<NodeResult*> arguments;
    uint32_t inputIndex = 0;
    bool allConstant = true;
    FuncNodeStruct* child = nullptr;

    NodeResult& result() { return table->resultOf(*node); }

    // Performs the next step; false once the frame is finished.
    bool step(FuncGraphEvaluator& evaluator);
    void walkInputs(FuncGraphEvaluator& evaluator);
    void takeChild(FuncGraphEvaluator& evaluator);
    // `child` becomes `target` when its output suits `requestedTypes`, and is
    // compiled first unless it was written already.
    void scheduleChild(FuncGraphEvaluator& evaluator, NodeResultTable& inTable, FuncNodeStruct* target,
                       uint32_t requestedTypes, int32_t nextState);
    void scheduleChild(FuncGraphEvaluator& evaluator, FuncNodeStruct* target, uint32_t requestedTypes,
                       int32_t nextState)
    {
        scheduleChild(evaluator, *table, target, requestedTypes, nextState);
    }
    void takeCalleeResult();
    void invalidate();

    // Node visits.
    void visitFirst(FuncGraphEvaluator& evaluator);
    void chooseBranch(FuncGraphEvaluator& evaluator);
    void visitGet(FuncGraphEvaluator& evaluator);
    bool resolveGraphInput(FuncGraphEvaluator& evaluator, std::string name, CompNodeStruct* source,
                           bool viaNodeInput);

private:
    void visitSwizzle(FuncGraphEvaluator& evaluator, uint32_t functionType);
    void visitSample(FuncGraphEvaluator& evaluator, uint32_t functionType);
    void visitSet(FuncGraphEvaluator& evaluator);
    void visitInstance(FuncGraphEvaluator& evaluator);
    void visitStaticVariable(FuncGraphEvaluator& evaluator, const std::string& name, int index);
    void visitSizeVariable(FuncGraphEvaluator& evaluator, const std::string& name, int32_t engineIndex);
    void storeVariable(FuncGraphEvaluator& evaluator);
    void setConstant(ParamValue value);
};

class FuncGraphEvaluator {
public:
    explicit FuncGraphEvaluator(BytecodeGenerator& generator);
    FuncGraphEvaluator(const FuncGraphEvaluator&) = delete;
    FuncGraphEvaluator& operator=(const FuncGraphEvaluator&) = delete;

    // The root's result, or null when the root's output is not accepted.
    NodeResult* run(const FuncGraphStruct& graph, uint32_t acceptedTypes);

    BytecodeGenerator& generator() { return m_generator; }
    const NodeResultTable& topLevel() const { return m_topLevel; }
    void setPendingPush(NodeResultTable* table, FuncNodeStruct* node)
    {
        m_pendingTable = table;
        m_pendingNode = node;
    }
    // Whether `node` has a frame on the stack for `table` (a cycle in the graph).
    bool isActive(const NodeResultTable* table, const FuncNodeStruct* node) const;
    // Instance calls currently open: a called function that is already among
    // them calls itself.
    bool isCalling(const FunctionStruct* function) const;

    // Pushes a report of the function-graph category.
    void report(int32_t level, const QString& message) const;

private:
    void push(NodeResultTable* table, FuncNodeStruct* node);

    BytecodeGenerator& m_generator;
    std::vector<EvalFrame> m_frames;
    NodeResultTable m_topLevel;
    NodeResultTable* m_pendingTable = nullptr;
    FuncNodeStruct* m_pendingNode = nullptr;
};

// Compiles the function graph of one parameter: 0 when nothing usable came
// out, 1 when the value is a constant (in the generator's constantResult), 2
// when the generator's last instruction computes it.
int compileFunctionGraph(BytecodeGenerator& generator, const FuncGraphStruct& graph, uint32_t acceptedTypes,
                         uint32_t expectedType);

// Report texts of the function-graph compiler.
QString formatTypedVariableError(const QString& text, const QString& name, const QString& typeName,
                                 const QString& accessor, const QString& paramName, const QString& graphUrl,
                                 uint32_t nodeUid);
QString formatVariableError(const QString& text, const QString& name, const QString& accessor,
                            const QString& paramName, const QString& graphUrl, uint32_t nodeUid);
QString functionTypeName(uint32_t functionType);
QString valueTypeName(uint32_t valueType);

} // namespace Tev::Cooker::Detail
