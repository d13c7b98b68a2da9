// What the name read by a get node stands for, in a fixed order: an input
// already resolved in this table, an engine variable, a variable of the
// scope chain, an input of the calling instance node, or a graph input,
// possibly through the instance whose sub-graph the graph is.
#include "cooker/functions/FuncGraphEvaluator.h"

#include "bytecode/Instruction.h"
#include "cooker/Context.h"
#include "cooker/resolve/cookerdetailhandlebackendimpl.h"
#include "vgrdata/library/Function.h"
#include "vgrdata/library/StaticVariables.h"

#include <QCoreApplication>

#include <cmath>
#include <optional>

namespace Tev::Cooker::Detail {

namespace {

// These two values mark a tile component as unset. visitStaticVariable takes a tile as unset only
// when both components hold the same marker, so a pair that mixes the two is passed on unchanged.
constexpr int32_t kUnsetTile = 0x7FFFFFFF;
constexpr int32_t kUnsetTileToo = int32_t(0x80000001u);

QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// The break comes first, so a message begins with its headline and each call adds one line below
// it. Only the label is translated. For example an indent of three spaces, "Node ID:" and "7"
// append a new line reading "   Node ID: 7".
QString line(const char* indent, const char* label, const QString& value)
{
    return QLatin1String("\n") + QLatin1String(indent) + tr(label) + QLatin1Char(' ') + value;
}

// The compositing node whose parameter holds the structure.
CompNodeStruct* enclosingCompNode(const IntermStruct* structure)
{
    // The result may be null, and both callers test it before use.
    return findOwner<CompNodeStruct>(structure);
}

// Whether a graph input's engine type suits the get function reading it.
bool ioTypeSuits(uint32_t ioType, uint32_t functionType)
{
    // An integer input, type 4, suits two readers, Get Bool (5) and Get Integer (6); every other
    // listed type suits exactly one. A type without a case suits any reader, so no mismatch is
    // reported for it.
    switch (ioType) {
    case 0: return functionType == 10;
    case 1: return functionType == 11;
    case 2: return functionType == 12;
    case 3: return functionType == 13;
    case 4: return functionType == 5 || functionType == 6;
    case 8: return functionType == 7;
    case 9: return functionType == 8;
    case 10: return functionType == 9;
    case 6: return functionType == 14;
    default: return true;
    }
}

QString ioTypeName(uint32_t ioType)
{
    switch (ioType) {
    case 0: return tr("Float");
    case 1: return tr("Float2");
    case 2: return tr("Float3");
    case 3: return tr("Float4");
    case 4: return tr("Integer");
    case 8: return tr("Integer2");
    case 9: return tr("Integer3");
    case 10: return tr("Integer4");
    default: return tr("Unknown");
    }
}

std::array<float, 2> sizeOfLog2(const std::array<int32_t, 2>& log2)
{
    // A log2 pair of {10, 8} becomes {1024.0, 256.0}. The result is a float pair because $size is
    // a two-component float.
    return {std::exp2(float(log2[0])), std::exp2(float(log2[1]))};
}

} // namespace

// The headline arrives translated and the labels are translated in line. All arguments but the
// last are strings, so the compiler can't catch two of them being swapped; keep the order when
// calling.
QString formatTypedVariableError(const QString& text, const QString& name, const QString& typeName,
                                 const QString& accessor, const QString& paramName, const QString& graphUrl,
                                 uint32_t nodeUid)
{
    const char* indent = "      ";
    return text + line(indent, "Variable Name:", name) + line(indent, "Of Type:", typeName) +
           line(indent, "Accessed By:", accessor) + line(indent, "While Evaluating Parameter:", paramName) +
           line(indent, "In Graph:", graphUrl) + line(indent, "Node ID:", QString::number(nodeUid));
}

// The variant for names that were not found or may not be read here, where there is no type to
// show.
QString formatVariableError(const QString& text, const QString& name, const QString& accessor,
                            const QString& paramName, const QString& graphUrl, uint32_t nodeUid)
{
    const char* indent = "      ";
    return text + line(indent, "Variable Name:", name) + line(indent, "Accessed By:", accessor) +
           line(indent, "While Evaluating Parameter:", paramName) + line(indent, "In Graph:", graphUrl) +
           line(indent, "Node ID:", QString::number(nodeUid));
}

QString functionTypeName(uint32_t functionType)
{
    // The names are indexed by function type minus 5, so type 10 takes entry 5, "Get Float". The
    // range test below must grow together with this table.
    static const char* const kNames[] = {"Get Bool",   "Get Integer", "Get Integer2", "Get Integer3", "Get Integer4",
                                         "Get Float",  "Get Float2",  "Get Float3",   "Get Float4",   "Get String"};
    if (functionType >= 5 && functionType <= 14)
        return tr(kNames[functionType - 5]);
    return tr("Unknown");
}

QString valueTypeName(uint32_t valueType)
{
    // Whole values are compared, not single bits. A mask that joins several types therefore has no
    // case and reads as Unknown in messages.
    switch (valueType) {
    case TypeBoolean: return tr("Boolean");
    case TypeInteger1: return tr("Integer");
    case TypeInteger2: return tr("Integer2");
    case TypeInteger3: return tr("Integer3");
    case TypeInteger4: return tr("Integer4");
    case TypeFloat1: return tr("Float");
    case TypeFloat2: return tr("Float2");
    case TypeFloat3: return tr("Float3");
    case TypeFloat4: return tr("Float4");
    default: return tr("Unknown");
    }
}

// A get ends in one of four ways: it is invalidated, it copies a known result, it receives a
// constant or an opcode with immediates, or it schedules another node whose result it will return.
// The lookups run in order and the first that recognises the name decides, even when it then
// fails.
void EvalFrame::visitGet(FuncGraphEvaluator& evaluator)
{
    BytecodeGenerator& generator = evaluator.generator();
    NodeResult& own = result();
    const QString paramName = QString::fromStdString(table->paramName);
    // Without data there is no name to look up, and the next step would dereference a null
    // pointer.
    if (!node->data) {
        evaluator.report(Errors::Warning, tr("Empty variable:") + line("   ", "Parameter Name:", paramName) +
                                              line("   ", "From Graph:", table->graphUrl) +
                                              line("   ", "Node ID:", QString::number(node->uid)));
        invalidate();
        return;
    }
    // The node's value must hold a string; std::get throws for any other alternative.
    const std::string name = std::get<std::string>(node->data->value);
    const QString qName = QString::fromStdString(name);
    const QString accessor = functionTypeName(node->function->type);

    // Names are filed here by the caller lookup below and by resolveGraphInput, so a second get of
    // the same input shares the first one's result instead of evaluating its source again.
    const auto bound = table->inputResults.find(name);
    if (bound != table->inputResults.end()) {
        const NodeResult& known = *bound->second;
        // A result still being computed is no answer yet.
        if (!(known.valid && !known.isConstant && known.reg == kNoRegister)) {
            // A known result that is not valid is copied too, so a further get of a failed input
            // does not report the failure a second time.
            own = known;
            state = Finished;
            return;
        }
    }

    // A negative index means the name is no engine variable. Since this test precedes the scopes
    // and the graph inputs, an engine name hides a variable or input with the same name.
    const int staticIndex = Tev::VGRData::Desc::StaticVariables::instance()->indexOf(qName);
    if (staticIndex >= 0) {
        visitStaticVariable(evaluator, name, staticIndex);
        return;
    }

    if (generator.scopes() != nullptr) {
        if (VariableEntry* variable = ParametersBaseStruct::variable(*generator.scopes(), name, 0)) {
            // The types must be equal here, while visitStaticVariable accepts any overlap of the
            // two masks.
            if (variable->type != node->type) {
                evaluator.report(Errors::Error,
                                 formatTypedVariableError(tr("Variable type mismatch:"), qName,
                                                          valueTypeName(variable->type), accessor, paramName,
                                                          table->graphUrl, node->uid));
                invalidate();
                return;
            }
            // At cook time the variable's present value is built in as a constant, and a
            // compilerWord of 0 makes the get invalid without a message. Otherwise the program
            // itself reads the variable's slot.
            if (generator.cookTime()) {
                if (variable->compilerWord == 0) {
                    invalidate();
                    return;
                }
                setConstant(variable->value);
            } else {
                immediate.push(variable->slot);
                opcode = Bytecode::OpReadVariable;
            }
            // Each path that sets a constant or an opcode goes on to walkInputs, after the
            // constant, opcode and immediates are in place. Paths that invalidate the node return
            // without it.
            walkInputs(evaluator);
            return;
        }
    }

    // With a calling node, the connections of that node are the last place searched: a name
    // missing there is an error of the graph and does not fall through to the graph inputs.
    if (table->callerNode != nullptr) {
        const auto& connections = table->callerNode->connections;
        // The binary search needs the connections sorted by name in the order of textLess. In an
        // unsorted list an existing name could be missed.
        auto it = std::lower_bound(connections.begin(), connections.end(), name.c_str(),
                                   [](const FuncConnection& c, Text key) { return textLess(c.name, key); });
        // lower_bound yields the first name that is not less than the key, which may be a
        // different one, so equality has to be tested as well.
        if (it == connections.end() || !textEqual(it->name, name.c_str())) {
            evaluator.report(Errors::Warning, formatVariableError(tr("Input or variable not found:"), qName, accessor,
                                                                  paramName, table->graphUrl, node->uid));
            invalidate();
            return;
        }
        // The result is filed before it is computed. Until it has a register or a constant, the
        // check at the top of this method passes over it. The map holds its address, so the result
        // must not move while the table is in use.
        table->inputResults[name] = &own;
        // The connection's source is a node of the calling graph, so it must be evaluated with the
        // caller's table, where that graph's own names are bound.
        calleeTable = table->callerTable;
        scheduleChild(evaluator, *calleeTable, it->source, node->type, ReturnFromCaller);
        return;
    }

    // The source stays null when no compositing node encloses the get or that node has no input
    // value of this name. The name is then looked up directly among the graph inputs.
    CompNodeStruct* source = nullptr;
    if (CompNodeStruct* owner = enclosingCompNode(node)) {
        if (const InputValueEntry* value = owner->inputValues.find(name.c_str())) {
            if (value->valueType != node->type) {
                evaluator.report(Errors::Error,
                                 formatTypedVariableError(tr("Input value type mismatch:"), qName,
                                                          valueTypeName(value->valueType), accessor, paramName,
                                                          table->graphUrl, node->uid));
                invalidate();
                return;
            }
            // The last argument tells resolveGraphInput that the read goes through an input value,
            // so an input shown as a pin is accepted although no source node is given.
            if (value->boundInput != nullptr) {
                // The value of a cooked graph's own input: read that input.
                if (resolveGraphInput(evaluator, value->boundInput, nullptr, true))
                    walkInputs(evaluator);
                return;
            }
            // This may be null for an input value with nothing connected. The name is then treated
            // as a direct read, which is refused if the graph input is shown as a pin.
            source = owner->findInputSource(name.c_str());
        }
    }
    // A false return covers both failure and a scheduled child. In neither case may the inputs be
    // walked now, as the node has no constant or opcode yet.
    if (resolveGraphInput(evaluator, name, source, false))
        walkInputs(evaluator);
}

// The index must come from a successful indexOf, since it is used on the entries without a range
// test.
void EvalFrame::visitStaticVariable(FuncGraphEvaluator& evaluator, const std::string& name, int index)
{
    BytecodeGenerator& generator = evaluator.generator();
    const auto& variable = Tev::VGRData::Desc::StaticVariables::instance()->entries()[size_t(index)];
    // An engine variable may offer several types in one mask. One shared bit with the node's type
    // is enough.
    if ((variable.type & node->type) == 0) {
        evaluator.report(Errors::Error, formatTypedVariableError(tr("Static variable type mismatch:"),
                                                                 QString::fromStdString(name),
                                                                 valueTypeName(variable.type),
                                                                 functionTypeName(node->function->type),
                                                                 QString::fromStdString(table->paramName),
                                                                 table->graphUrl, node->uid));
        invalidate();
        return;
    }
    if (name == "$tiling") {
        // Only a tiling known at cook time can stand in a program.
        CompNodeStruct* owner = generator.node();
        if (owner == nullptr || !owner->inheritedValues) {
            invalidate();
            return;
        }
        const InheritedValue& tiling = (*owner->inheritedValues)["tiling"];
        // A tiling given by a program has no value yet, so the get becomes invalid.
        if (tiling.program) {
            invalidate();
            return;
        }
        setConstant(std::get<int32_t>(tiling.value));
        walkInputs(evaluator);
        return;
    }
    if (name == "$uvtile") {
        // A tile of {0x7FFFFFFF, 0x7FFFFFFF} becomes {0, 0}, while {0x7FFFFFFF, 3} stays as it is.
        std::array<int32_t, 2> tile = generator.context().uvTile;
        if ((tile[0] == kUnsetTile && tile[1] == kUnsetTile) || (tile[0] == kUnsetTileToo && tile[1] == kUnsetTileToo))
            tile = {0, 0};
        setConstant(tile);
        walkInputs(evaluator);
        return;
    }
    if (name == "$inheritedsizelog2" || name == "$size" || name == "$sizelog2") {
        visitSizeVariable(evaluator, name, variable.engineNumber);
        return;
    }
    if (!generator.cookTime()) {
        // The normal format is read like a graph input, with its dependency number in place of an
        // input's uid. The same number is recorded as a dependency, as resolveGraphInput does for
        // real inputs.
        if (name == "$normalformat") {
            immediate.push32(kNormalFormatDependency);
            immediate.alignment = 2;
            generator.addDependency(kNormalFormatDependency);
            opcode = Bytecode::OpGraphInput;
        } else {
            // The other engine variables are read by their engine number. Of these only $time also
            // records a dependency.
            immediate.push(uint16_t(variable.engineNumber));
            if (name == "$time")
                generator.addDependency(kTimeDependency);
            opcode = Bytecode::OpStaticVariable;
        }
    }
    walkInputs(evaluator);
}

// The same names have two meanings. In a parameter other than "outputsize" they give the size of
// the node itself. Within "outputsize" that size is what is being computed, so they give the
// inherited size instead.
void EvalFrame::visitSizeVariable(FuncGraphEvaluator& evaluator, const std::string& name, int32_t engineIndex)
{
    BytecodeGenerator& generator = evaluator.generator();
    const QString sizeLayout = line("   ", "From Graph:", table->graphUrl);
    if (table->paramName != "outputsize") {
        if (name == "$inheritedsizelog2") {
            evaluator.report(Errors::Error,
                             tr("$inheritedsizelog2 must be only used in 'outputsize' parameters :") + sizeLayout);
            invalidate();
            return;
        }
        // A size fixed at cook time is a constant; otherwise the engine reads
        // it, except at cook time where the default size stands.
        std::optional<std::array<int32_t, 2>> fixed;
        // Only an "outputsize" without a program has a value to read here. With a program the
        // optional stays empty and the size is left to the engine or the default.
        if (CompNodeStruct* owner = enclosingCompNode(node); owner != nullptr && owner->inheritedValues) {
            const InheritedValue& size = (*owner->inheritedValues)["outputsize"];
            if (!size.program)
                fixed = std::get<std::array<int32_t, 2>>(size.value);
        }
        if (fixed || generator.cookTime()) {
            // A fixed size wins over the default at cook time too. The default {8, 8} gives {8.0,
            // 8.0} for $sizelog2 and {256.0, 256.0} for $size.
            const std::array<int32_t, 2> log2 = fixed.value_or(std::array<int32_t, 2>{8, 8});
            if (name == "$sizelog2")
                setConstant(std::array<float, 2>{float(log2[0]), float(log2[1])});
            else
                setConstant(sizeOfLog2(log2));
        } else {
            immediate.push(uint16_t(engineIndex));
            opcode = Bytecode::OpStaticVariable;
        }
        walkInputs(evaluator);
        return;
    }

    // The inherited size can come from two places: a value stored in the generator, or a register
    // of the resumed result. The register counts as usable when its number does not exceed the
    // generator's count, and it serves only outside cook time.
    const bool inheritedSet = (generator.flags & BytecodeGenerator::InheritedValueSet) != 0;
    const bool resumedUsable = generator.resumedResult() <= generator.count();
    if (!inheritedSet && (generator.cookTime() || !resumedUsable)) {
        evaluator.report(Errors::Error, tr("No inheritance (absolute):") + sizeLayout);
        invalidate();
        return;
    }
    if (generator.cookTime() || !resumedUsable) {
        // The test above has already rejected the case without a stored value, so inheritedValue
        // is set here. It must hold a pair of integers, or std::get throws.
        const auto log2 = std::get<std::array<int32_t, 2>>(generator.inheritedValue);
        if (name == "$inheritedsizelog2")
            setConstant(log2);
        else if (name == "$sizelog2")
            setConstant(std::array<float, 2>{float(log2[0]), float(log2[1])});
        else
            setConstant(sizeOfLog2(log2));
        walkInputs(evaluator);
        return;
    }
    NodeResult& own = result();
    // The register already holds the integer log2 pair, so it is handed on and no instruction is
    // needed.
    if (name == "$inheritedsizelog2") {
        own.reg = generator.resumedResult();
        state = Finished;
        return;
    }
    // emitInstruction takes its operands as node results, so the bare register is wrapped in a
    // temporary one.
    NodeResult resumed;
    resumed.valid = 1;
    resumed.reg = generator.resumedResult();
    // The integer pair is converted to floats, which is already the answer for $sizelog2. For
    // $size a power of two follows: {9, 8} becomes {9.0, 8.0} and then {512.0, 256.0}.
    uint16_t reg = generator.emitInstruction(Bytecode::OpConvert, TypeFloat2, {&resumed}, ImmediateData());
    if (name == "$size") {
        NodeResult converted;
        converted.valid = 1;
        converted.reg = reg;
        reg = generator.emitInstruction(Bytecode::OpPow2, TypeFloat2, {&converted}, ImmediateData());
    }
    // The instructions have been emitted directly, so the frame finishes at once and does not pass
    // through walkInputs.
    own.reg = reg;
    state = Finished;
}

// Returns true when a constant or an opcode is set and the caller should walk the inputs, false
// when the node was invalidated or a child was scheduled. Each turn of the loop looks at one graph
// and may climb from an inlined sub-graph to the graph holding its instance. The name is taken by
// value because it can change on the way.
bool EvalFrame::resolveGraphInput(FuncGraphEvaluator& evaluator, std::string name, CompNodeStruct* source,
                                  bool viaNodeInput)
{
    BytecodeGenerator& generator = evaluator.generator();
    // The graph in which the current name is looked up, with its URL for messages. Both move
    // outwards together; the graph may be null, which counts as not found.
    GraphStruct* visible = table->graph;
    QString visibleUrl = table->graphUrl;
    const QString paramName = QString::fromStdString(table->paramName);
    const QString accessor = functionTypeName(node->function->type);
    bool firstPass = true;
    for (;;) {
        if (source != nullptr) {
            // A node the back end bypassed reads what stands for it.
            while (source->replacement != nullptr)
                source = source->replacement;
            // The check uses the node that finally stands for the source, after the replacements
            // have been followed, and it is made again on each level.
            if (source->valueType != node->type) {
                evaluator.report(Errors::Error, formatTypedVariableError(tr("Input value connection type mismatch:"),
                                                                         QString::fromStdString(name),
                                                                         valueTypeName(source->valueType), accessor,
                                                                         paramName, visibleUrl, node->uid));
                invalidate();
                return false;
            }
            if (source->kind != CompNodeStruct::InputBridge) {
                // Another node's value reaches programs through its value slot,
                // which only exists at render time.
                if (generator.cookTime() || source->valueSlot < 0) {
                    invalidate();
                    return false;
                }
                // The slot goes into a 16-bit immediate, so slot numbers must stay below 65536. A
                // negative one, meaning no slot, was refused above.
                immediate.push(uint16_t(source->valueSlot));
                opcode = Bytecode::OpReadSlot;
                generator.flags |= BytecodeGenerator::ValueSlotRead;
                return true;
            }
            // A bridge shares its uid with the graph input it represents. That input's identifier
            // can differ from the name the node used, so the search goes on with the identifier.
            if (const ParamInputStruct* bridged = visible != nullptr ? visible->findInputByUid(source->uid) : nullptr)
                if (bridged->identifier != nullptr)
                    name = bridged->identifier;
            // This stays set for all further levels, so inputs shown as pins are accepted there as
            // well.
            viaNodeInput = true;
        }

        const QString qName = QString::fromStdString(name);
        ParamInputStruct* input = visible != nullptr ? visible->findInputByIdentifier(name.c_str()) : nullptr;
        if (input == nullptr) {
            evaluator.report(Errors::Warning, formatVariableError(tr("Input or variable not found:"), qName, accessor,
                                                                  paramName, visibleUrl, node->uid));
            invalidate();
            return false;
        }
        // An input that takes connections is read through the node's input
        // value, never directly.
        if (!viaNodeInput && input->showAsPin != 0) {
            evaluator.report(Errors::Warning,
                             formatVariableError(tr("Numeric input of a graph get without connection to an input "
                                                    "value of the node:"),
                                                 qName, accessor, paramName, visibleUrl, node->uid));
            invalidate();
            return false;
        }
        if (!ioTypeSuits(input->ioType, node->function->type)) {
            evaluator.report(Errors::Error,
                             formatTypedVariableError(tr("Variable type mismatch:"), qName, ioTypeName(input->ioType),
                                                      accessor, paramName, visibleUrl, node->uid));
            invalidate();
            return false;
        }

        // An input of an inlined sub-graph takes its value from the instance: first a parameter
        // set there, then a connection, and last the input's own default.
        if (visible->inlinedIn && visible->inlinedIn->instance != nullptr) {
            CompNodeStruct* instance = visible->inlinedIn->instance;
            GraphStruct* outer = visible->inlinedIn->parent;
            const QString outerUrl = outer != nullptr ? outer->url : QString();
            if (const ParamPtr* parameter = instance->parameters.find(name.c_str()); parameter && *parameter) {
                if ((*parameter)->kind == KindFunctionGraph) {
                    const auto* graph = std::get_if<FuncGraphSPtr>(&(*parameter)->value);
                    // get_if returns null if the value holds something other than a function
                    // graph. An empty graph or one without a root has no result to return either.
                    if (graph == nullptr || !*graph || (*graph)->root == nullptr) {
                        invalidate();
                        return false;
                    }
                    // The parameter's function belongs to the instance, so its names refer to the
                    // outer graph, and the derived table is pointed there. ownedCallee keeps the
                    // table alive while the child runs, since calleeTable is only a plain pointer.
                    ownedCallee = NodeResultTable::derived(*table, **graph);
                    ownedCallee->graph = outer;
                    ownedCallee->graphUrl = outerUrl;
                    // The result is filed under the name only while the search is still in the
                    // table's own graph. After a climb the name may be an identifier of an outer
                    // graph and could clash with a different input of this one.
                    if (firstPass)
                        table->inputResults[name] = &result();
                    calleeTable = ownedCallee.get();
                    scheduleChild(evaluator, *calleeTable, (*graph)->root, node->type, ReturnFromCall);
                    return false;
                }
                setConstant((*parameter)->value);
                return true;
            }
            if (const InputConnection* connection = instance->findInput(name.c_str())) {
                // The search continues one level up from the connection's source. With no source
                // node but an outer graph, the next turn looks for the same name in that graph.
                source = connection->source;
                visible = outer;
                visibleUrl = outerUrl;
                firstPass = false;
                if (source == nullptr && visible == nullptr)
                    break;
                continue;
            }
            break;
        }

        if ((generator.flags & BytecodeGenerator::StringEvaluation) != 0 && node->type == TypeString) {
            // The dependency is recorded although the value is built in as a constant. An input
            // without a default counts as an empty string.
            generator.addDependency(input->uid);
            setConstant(input->defaultValue ? input->defaultValue->value : ParamValue(std::string()));
            return true;
        }
        if (!generator.cookTime()) {
            // For a graph that is not inlined, the program reads the input by its uid at run time,
            // and the input is recorded as something the program depends on.
            generator.addDependency(input->uid);
            immediate.push32(input->uid);
            immediate.alignment = 2;
            opcode = Bytecode::OpGraphInput;
            return true;
        }
        break;
    }

    // The input's own default stands for it.
    const ParamInputStruct* input = visible != nullptr ? visible->findInputByIdentifier(name.c_str()) : nullptr;
    // Reached at cook time, or when the instance neither sets nor connects the input. Without a
    // default the get becomes invalid and no message is reported.
    if (input != nullptr && input->defaultValue) {
        setConstant(input->defaultValue->value);
        return true;
    }
    invalidate();
    return false;
}

} // namespace Tev::Cooker::Detail
