/*
 * Turns a static table into shared, immutable node descriptions. The constructor walks the table
 * once from top to bottom, converts the C strings and input rows of each record to Qt values, and
 * hands the finished description to add(), which files it in the list and in two hash indexes. The
 * three containers share ownership of the same objects, so a lookup and a walk over the list reach
 * the same description. Lookups read the hashes without a lock, so calls to add() have to be over
 * before other threads start looking things up.
 */
#include "vgrdata/library/Functions.h"

#include "vgrdata/library/TypeEnum.h"

#include <iterator>
#include <utility>

namespace Tev::VGRData::Desc {

namespace {

// Type sets accepted by connectors and taken by template types.
constexpr uint32_t kInteger1To2 = Type::INTEGER1 | Type::INTEGER2;
// Sets are combined with a bitwise or. This one serves both connectors of ivector4, where shorter
// parts are joined to four components, such as 3 + 1 or 2 + 2.
constexpr uint32_t kInteger1To3 = kInteger1To2 | Type::INTEGER3;
// The iswizzle kinds accept this set, so even a single integer can be their source. Widening it
// also widens kNumbers, kValues and kValuesOrVoid, which are built on it.
constexpr uint32_t kInteger1To4 = kInteger1To3 | Type::INTEGER4;
// Template set of the six comparisons. They compare scalars, so no vector type belongs here, and
// their output is BOOLEAN whichever of the two types is taken.
constexpr uint32_t kInteger1OrFloat1 = Type::INTEGER1 | Type::FLOAT1;
// Accepted by both connectors of vector3, which is filled by a pair such as FLOAT2 and FLOAT1. The
// mask describes one connector at a time and says nothing about the sum of the components.
constexpr uint32_t kFloat1To2 = Type::FLOAT1 | Type::FLOAT2;
// Both connectors of vector4 take it. FLOAT4 is left out because a complete vector would leave no
// room for the other part.
constexpr uint32_t kFloat1To3 = kFloat1To2 | Type::FLOAT3;
// Vectors only, for mulscalar, dot and cross. A FLOAT1 is scaled with mul instead, whose set
// includes it.
constexpr uint32_t kFloat2To4 = Type::FLOAT2 | Type::FLOAT3 | Type::FLOAT4;
// Used by the float swizzles and by float-only mathematics such as floor, sin and lerp.
// kInteger1AndFloats and kNumbers include it, so a change here reaches div and add as well.
constexpr uint32_t kFloat1To4 = kFloat1To3 | Type::FLOAT4;
// Used by div, neg, mod and abs: the single integer is allowed, the integer vectors are not. An
// INTEGER2 can therefore go through add or mul, but not through div.
constexpr uint32_t kInteger1AndFloats = Type::INTEGER1 | kFloat1To4;
// Template set of add, sub, mul, min and max, eight types in all. Both connectors of these kinds
// are TEMPLATE and so share one type: an INTEGER1 has to pass through tofloat before it can be
// added to a FLOAT1.
constexpr uint32_t kNumbers = kInteger1To4 | kFloat1To4;
// What a variable or a connector of instance can carry. VOID is absent, so set cannot take a type
// that has no value to store.
constexpr uint32_t kValues = Type::BOOLEAN | kNumbers | Type::STRING | Type::PATH;
// Adds the case of no result, for the control kinds, passthrough and the output of instance. A
// step of sequence can thus be a node that yields nothing, such as if.
constexpr uint32_t kValuesOrVoid = kValues | Type::VOID;

// Set on cross, if and dowhile. The flag is merely stored with the description: these kinds still
// enter the list and both indexes, so findByIdentifier("dowhile") succeeds and a catalogue has to
// test the flag itself.
constexpr uint32_t kHidden = Function::kHiddenFromCatalogue;

// Tells how the value stored in a node is to be interpreted, without putting Qt objects into the
// table; hintAttributes() makes the attributes from it. Enum goes with the eight swizzles, Sampler
// with the two sampling kinds, None with the rest.
enum class Hint { None, Enum, Sampler };

// One connector as plain C data. Places of KindRow::inputs without an initialiser are zeroed by
// the language, and the constructor depends on that to find the end of the list.
struct InputRow {
    // Null marks an unused place and ends the list, so used rows must stand first and without a
    // gap: a connector after a null one would be dropped.
    const char* identifier;
    // May be an empty string, as for the connector of instance.
    const char* label;
    // A set of types, or TEMPLATE when the connector follows the type chosen for the node. One
    // kind can mix both: lerp has TEMPLATE for a and b, but a fixed FLOAT1 for x.
    uint32_t acceptedTypes;
    // Zero or kChainedInput. The flag stands on the first input of vector3, vector4, ivector3,
    // ivector4, sequence and instance. vector2 and ivector2 go without it, as their two scalars
    // already make up the whole vector.
    int32_t flags;
};

// One node kind, filled in by position. templateSet, dataType and flags have the same type and
// stand side by side, so swapping two of them in a row still compiles but changes the kind. The
// order also differs from the constructor of Function, which takes label and help before
// templateSet.
struct KindRow {
    // Key of findByType(). The numbers are unique and cover 0 to 85 but do not follow the rows:
    // const_float1 stands first with 21, and sequence has 0 near the end. An index into the list
    // is therefore no substitute for a lookup.
    uint32_t type;
    // Key of findByIdentifier(), unique within the table. A second row with the same identifier
    // would appear in the list but could not be found by name.
    const char* identifier;
    // The part before the slash is shared by related kinds, as in "Vector/Swizzle Float1".
    // instance and passthrough have no such part, so code that splits the label must cope with a
    // missing slash.
    const char* label;
    // A fixed type, TEMPLATE for a result of the chosen type, or a whole set. dot and the
    // comparisons are generic in their inputs but fixed in their output; instance names a set
    // because it has no template type to refer to.
    uint32_t outputType;
    // A row with TEMPLATE in its output or inputs needs a non-zero set here, because zero leaves
    // templateTypes empty and TEMPLATE would then have no types to stand for.
    uint32_t templateSet;
    // Type of the value kept in the node itself, not of its result; zero if it keeps none.
    // const_float2 keeps a FLOAT2, get_float2 keeps a STRING though it yields a FLOAT2, and
    // swizzle3 keeps an INTEGER3, one integer for each extracted coordinate.
    uint32_t dataType;
    uint32_t flags;
    Hint hint;
    // Three places are the most a row uses. lerp and ifelse fill them all and so have no null row
    // at the end. A fourth connector needs a larger array, and the loop in the constructor adapts
    // by itself.
    InputRow inputs[3];
    // Holds HTML markup and signs such as × and ≠ in UTF-8. Reading it as Latin-1 would garble
    // these signs, so it has to go through fromUtf8().
    const char* help;
};

// Catalogue order. Help texts are stored exactly as users have always seen
// them, spelling slips and stray blanks included.
const KindRow kKinds[] = {
    {21, "const_float1", "Constant/Float", Type::FLOAT1, 0, Type::FLOAT1, 0, Hint::None,
     {},
     "The <b>Float</b> function defines a constant floating value"},
    {22, "const_float2", "Constant/Float2", Type::FLOAT2, 0, Type::FLOAT2, 0, Hint::None,
     {},
     "The <b>Float2</b> function defines a constant two floating values vector"},
    {23, "const_float3", "Constant/Float3", Type::FLOAT3, 0, Type::FLOAT3, 0, Hint::None,
     {},
     "The <b>Float3</b> function defines a constant three floating values vector"},
    {24, "const_float4", "Constant/Float4", Type::FLOAT4, 0, Type::FLOAT4, 0, Hint::None,
     {},
     "The <b>Float4</b> function defines a constant four floating values vector"},
    {17, "const_int1", "Constant/Integer", Type::INTEGER1, 0, Type::INTEGER1, 0, Hint::None,
     {},
     "The <b>Integer</b> function defines a constant integer"},
    {18, "const_int2", "Constant/Integer2", Type::INTEGER2, 0, Type::INTEGER2, 0, Hint::None,
     {},
     "The <b>Integer2</b> function defines a constant two integers vector"},
    {19, "const_int3", "Constant/Integer3", Type::INTEGER3, 0, Type::INTEGER3, 0, Hint::None,
     {},
     "The <b>Integer3</b> function defines a constant three integers vector"},
    {20, "const_int4", "Constant/Integer4", Type::INTEGER4, 0, Type::INTEGER4, 0, Hint::None,
     {},
     "The <b>Integer4</b> function defines a constant four integers vector"},
    {16, "const_bool", "Constant/Boolean", Type::BOOLEAN, 0, Type::BOOLEAN, 0, Hint::None,
     {},
     "The <b>Boolean</b> function defines a constant boolean"},
    {15, "const_string", "Constant/String", Type::STRING, 0, Type::STRING, 0, Hint::None,
     {},
     "The <b>Path</b> function defines a constant string"},
    {26, "vector2", "Vector/Vector Float2", Type::FLOAT2, 0, 0, 0, Hint::None,
     {{"componentsin", "In", Type::FLOAT1, 0}, {"componentslast", "Last", Type::FLOAT1, 0}},
     "The <b>Vector Float2</b> function casts two floating values in a vector with two coordinates"},
    {27, "vector3", "Vector/Vector Float3", Type::FLOAT3, 0, 0, 0, Hint::None,
     {{"componentsin", "In", kFloat1To2, Function::kChainedInput}, {"componentslast", "Last", kFloat1To2, 0}},
     "The <b>Vector Float3</b> function casts two floating values into a vector with three coordinates"},
    {28, "vector4", "Vector/Vector Float4", Type::FLOAT4, 0, 0, 0, Hint::None,
     {{"componentsin", "In", kFloat1To3, Function::kChainedInput}, {"componentslast", "Last", kFloat1To3, 0}},
     "The <b>Vector Float4</b> function casts two floating values into a vector with four coordinates"},
    {29, "swizzle1", "Vector/Swizzle Float1", Type::FLOAT1, 0, Type::INTEGER1, 0, Hint::Enum,
     {{"vector", "Vector", kFloat1To4, 0}},
     "The <b>Swizzle Float1</b> function extracts a single specified coordinate from the input Vector"},
    {30, "swizzle2", "Vector/Swizzle Float2", Type::FLOAT2, 0, Type::INTEGER2, 0, Hint::Enum,
     {{"vector", "Vector", kFloat1To4, 0}},
     "The <b>Swizzle Float2</b> function extracts two specified coordinates from the input Vector"},
    {31, "swizzle3", "Vector/Swizzle Float3", Type::FLOAT3, 0, Type::INTEGER3, 0, Hint::Enum,
     {{"vector", "Vector", kFloat1To4, 0}},
     "The <b>Swizzle Float3</b> function extracts three specified coordinates from the input Vector"},
    {32, "swizzle4", "Vector/Swizzle Float4", Type::FLOAT4, 0, Type::INTEGER4, 0, Hint::Enum,
     {{"vector", "Vector", kFloat1To4, 0}},
     "The <b>Swizzle Float4</b> function extracts four specified coordinates from the input Vector"},
    {33, "ivector2", "Vector/Vector Integer2", Type::INTEGER2, 0, 0, 0, Hint::None,
     {{"componentsin", "In", Type::INTEGER1, 0}, {"componentslast", "Last", Type::INTEGER1, 0}},
     "The <b>Vector Integer2</b> function casts two integer values in a vector with two coordinates"},
    {34, "ivector3", "Vector/Vector Integer3", Type::INTEGER3, 0, 0, 0, Hint::None,
     {{"componentsin", "In", kInteger1To2, Function::kChainedInput}, {"componentslast", "Last", kInteger1To2, 0}},
     "The <b>Vector Integer3</b> function casts two integer values in a vector with three coordinates"},
    {35, "ivector4", "Vector/Vector Integer4", Type::INTEGER4, 0, 0, 0, Hint::None,
     {{"componentsin", "In", kInteger1To3, Function::kChainedInput}, {"componentslast", "Last", kInteger1To3, 0}},
     "The <b>Vector Integer4</b> function casts two integer values in a vector with four coordinates"},
    {36, "iswizzle1", "Vector/Swizzle Integer1", Type::INTEGER1, 0, Type::INTEGER1, 0, Hint::Enum,
     {{"vector", "Vector", kInteger1To4, 0}},
     "The <b>Swizzle Integer1</b> function extracts a single specified integer coordinate from the input Vector"},
    {37, "iswizzle2", "Vector/Swizzle Integer2", Type::INTEGER2, 0, Type::INTEGER2, 0, Hint::Enum,
     {{"vector", "Vector", kInteger1To4, 0}},
     "The <b>Swizzle Integer2</b> function extracts two specified integer coordinates from the input Vector"},
    {38, "iswizzle3", "Vector/Swizzle Integer3", Type::INTEGER3, 0, Type::INTEGER3, 0, Hint::Enum,
     {{"vector", "Vector", kInteger1To4, 0}},
     "The <b>Swizzle Integer3</b> function extracts three specified integer coordinates from the input Vector"},
    {39, "iswizzle4", "Vector/Swizzle Integer4", Type::INTEGER4, 0, Type::INTEGER4, 0, Hint::Enum,
     {{"vector", "Vector", kInteger1To4, 0}},
     "The <b>Swizzle Integer4</b> function extracts four specified integer coordinates from the input Vector"},
    {4, "set", "Variables/Set", Type::TEMPLATE, kValues, Type::STRING, 0, Hint::None,
     {{"value", "Value", Type::TEMPLATE, 0}},
     "Set"},
    {10, "get_float1", "Variables/Get Float", Type::FLOAT1, 0, Type::STRING, 0, Hint::None,
     {},
     "The <b>Get Float</b> function accesses a function's or graph's  floating value input(s)"},
    {11, "get_float2", "Variables/Get Float2", Type::FLOAT2, 0, Type::STRING, 0, Hint::None,
     {},
     "The <b>Get Float2</b> function accesses a function's or graph's two floating values vector input(s)"},
    {12, "get_float3", "Variables/Get Float3", Type::FLOAT3, 0, Type::STRING, 0, Hint::None,
     {},
     "The <b>Get Float3</b> function accesses a function's or graph's three floating values vector input(s)"},
    {13, "get_float4", "Variables/Get Float4", Type::FLOAT4, 0, Type::STRING, 0, Hint::None,
     {},
     "The <b>Get Float4</b> function accesses a function's or graph's four floating values vector input(s)"},
    {6, "get_integer1", "Variables/Get Integer", Type::INTEGER1, 0, Type::STRING, 0, Hint::None,
     {},
     "The <b>Get Integer</b> function accesses a function's or graph's integer input(s)"},
    {7, "get_integer2", "Variables/Get Integer2", Type::INTEGER2, 0, Type::STRING, 0, Hint::None,
     {},
     "The <b>Get Integer2</b> function accesses a function's or graph's two integers vector input(s)"},
    {8, "get_integer3", "Variables/Get Integer3", Type::INTEGER3, 0, Type::STRING, 0, Hint::None,
     {},
     "The <b>Get Integer3</b> function accesses a function's or graph's three integers vector input(s)"},
    {9, "get_integer4", "Variables/Get Integer4", Type::INTEGER4, 0, Type::STRING, 0, Hint::None,
     {},
     "The <b>Get Integer4</b> function accesses a function's or graph's four integers vector input(s)"},
    {5, "get_bool", "Variables/Get Boolean", Type::BOOLEAN, 0, Type::STRING, 0, Hint::None,
     {},
     "The <b>Get Boolean</b> function accesses a function's or graph's boolean input(s)"},
    {14, "get_string", "Variables/Get String", Type::STRING, 0, Type::STRING, 0, Hint::None,
     {},
     "The <b>Get String</b> function accesses a function's or graph's string input(s)"},
    {82, "samplelum", "Samplers/Sample Gray", Type::FLOAT1, 0, Type::INTEGER2, 0, Hint::Sampler,
     {{"pos", "Position", Type::FLOAT2, 0}},
     "Returns the grayscale pixel value of input image."},
    {83, "samplecol", "Samplers/Sample Color", Type::FLOAT4, 0, Type::INTEGER2, 0, Hint::Sampler,
     {{"pos", "Position", Type::FLOAT2, 0}},
     "Returns the color pixel value of input image."},
    {44, "tofloat", "Cast/To Float", Type::FLOAT1, 0, 0, 0, Hint::None,
     {{"value", "Value", Type::INTEGER1, 0}},
     "The <b>To Float</b> function converts integer to floating value"},
    {45, "tofloat2", "Cast/To Float2", Type::FLOAT2, 0, 0, 0, Hint::None,
     {{"value", "Value", Type::INTEGER2, 0}},
     "The <b>To Float2</b> function converts two integer values to floating point values"},
    {46, "tofloat3", "Cast/To Float3", Type::FLOAT3, 0, 0, 0, Hint::None,
     {{"value", "Value", Type::INTEGER3, 0}},
     "The <b>To Float3</b> function converts three integer values to floating point values"},
    {47, "tofloat4", "Cast/To Float4", Type::FLOAT4, 0, 0, 0, Hint::None,
     {{"value", "Value", Type::INTEGER4, 0}},
     "The <b>To Float4</b> function converts four integer values to floating point values"},
    {40, "toint1", "Cast/To Integer", Type::INTEGER1, 0, 0, 0, Hint::None,
     {{"value", "Value", Type::FLOAT1, 0}},
     "The <b>To Integer</b> function converts floating value to integer"},
    {41, "toint2", "Cast/To Integer2", Type::INTEGER2, 0, 0, 0, Hint::None,
     {{"value", "Value", Type::FLOAT2, 0}},
     "The <b>To Integer2</b> function converts two floating values to integers "},
    {42, "toint3", "Cast/To Integer3", Type::INTEGER3, 0, 0, 0, Hint::None,
     {{"value", "Value", Type::FLOAT3, 0}},
     "The <b>To Integer3</b> function converts three floating values to integers "},
    {43, "toint4", "Cast/To Integer4", Type::INTEGER4, 0, 0, 0, Hint::None,
     {{"value", "Value", Type::FLOAT4, 0}},
     "The <b>To Integer4</b> function converts four floating values to integers "},
    {48, "add", "Operator/Add", Type::TEMPLATE, kNumbers, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Add</b> function adds two same type values: a+b"},
    {49, "sub", "Operator/Subtraction", Type::TEMPLATE, kNumbers, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Subtraction</b> function substracts two same type values: a-b"},
    {50, "mul", "Operator/Multiplication", Type::TEMPLATE, kNumbers, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Multiplication</b> function multiplies two same type values: a × b"},
    {51, "mulscalar", "Operator/Scalar Multiplication", Type::TEMPLATE, kFloat2To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"scalar", "Scalar", Type::FLOAT1, 0}},
     "The <b>Scalar Multiplication</b> function multiplies first entry value by a floating value: a × scalar"},
    {52, "div", "Operator/Division", Type::TEMPLATE, kInteger1AndFloats, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Division</b> function divides two same type values: a/b"},
    {53, "neg", "Operator/Negation", Type::TEMPLATE, kInteger1AndFloats, 0, 0, Hint::None,
     {{"a", "Value", Type::TEMPLATE, 0}},
     "The <b>Negation</b> function returns the negation value of entry: -a"},
    {54, "mod", "Operator/Modulo", Type::TEMPLATE, kInteger1AndFloats, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "Divisor", Type::TEMPLATE, 0}},
     "The <b>Modulo</b> function returns modulo of entry value: mod(a,divisor)"},
    {55, "dot", "Operator/Dot Product", Type::FLOAT1, kFloat2To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Dot product</b> function returns dot product between two same type values: dot(a,b)"},
    {56, "cross", "Operator/Cross Product", Type::TEMPLATE, kFloat2To4, 0, kHidden, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Cross Product</b> function returns cross product between two same type values: cross(a,b)"},
    {57, "and", "Logical/And", Type::BOOLEAN, 0, 0, 0, Hint::None,
     {{"a", "A", Type::BOOLEAN, 0}, {"b", "B", Type::BOOLEAN, 0}},
     "The <b>And</b> function returns true if the two boolean entries values are true: a&b"},
    {58, "or", "Logical/Or", Type::BOOLEAN, 0, 0, 0, Hint::None,
     {{"a", "A", Type::BOOLEAN, 0}, {"b", "B", Type::BOOLEAN, 0}},
     "The <b>Or</b> function returns true if one of the two boolean entries values are true: a|b"},
    {59, "not", "Logical/Not", Type::BOOLEAN, 0, 0, 0, Hint::None,
     {{"a", "A", Type::BOOLEAN, 0}},
     "The <b>Not</b> function returns the negation boolean of entry: !x"},
    {60, "eq", "Comparison/Equal", Type::BOOLEAN, kInteger1OrFloat1, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Equal</b> function returns true if entries values are equal: a=b"},
    {61, "noteq", "Comparison/Not Equal", Type::BOOLEAN, kInteger1OrFloat1, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Not Equal</b> function returns true if entries values are different: a ≠ b"},
    {62, "gt", "Comparison/Greater", Type::BOOLEAN, kInteger1OrFloat1, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Greater</b> function returns true if first entry is greater than second entry: a>b"},
    {63, "gteq", "Comparison/Greater or Equal", Type::BOOLEAN, kInteger1OrFloat1, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Greater or Equal</b> function returns true if first entry is greater than second entry or equal: a ≥ b"},
    {64, "lr", "Comparison/Lower", Type::BOOLEAN, kInteger1OrFloat1, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Lower</b> function returns true if first entry is lower than second entry: a &lt b"},
    {65, "lreq", "Comparison/Lower or Equal", Type::BOOLEAN, kInteger1OrFloat1, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Lower or Equal</b> function returns true if first entry is lower than second entry or equal: a ≤ b"},
    {66, "abs", "Function/Absolute", Type::TEMPLATE, kInteger1AndFloats, 0, 0, Hint::None,
     {{"a", "XA", Type::TEMPLATE, 0}},
     "The <b>Absolute</b> function returns absolute value of entry value: abs(a)"},
    {67, "floor", "Function/Floor", Type::TEMPLATE, kFloat1To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}},
     "The <b>Floor</b> function returns the highest value lower or equal to the entry value: floor(a)"},
    {68, "ceil", "Function/Ceil", Type::TEMPLATE, kFloat1To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}},
     "The <b>Ceil</b> function returns the smallest value upper or equal to the entry value: ceil(a)"},
    {69, "cos", "Function/Cosine", Type::TEMPLATE, kFloat1To4, 0, 0, Hint::None,
     {{"a", "a", Type::TEMPLATE, 0}},
     "The <b>Cosine</b> function returns cosine value of entry value: cos(a)"},
    {70, "sin", "Function/Sine", Type::TEMPLATE, kFloat1To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}},
     "The <b>Sine</b> function returns sine value of entry value: sin(a)"},
    {75, "tan", "Function/Tangent", Type::TEMPLATE, kFloat1To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}},
     "The <b>Tangent</b> function returns the tangent value of entry value: tan(a)"},
    {76, "atan2", "Function/Arc Tangent 2", Type::FLOAT1, 0, 0, 0, Hint::None,
     {{"a", "A", Type::FLOAT2, 0}},
     "The <b>Arc Tangent 2</b> function returns the arc tangent value of the two floating value vector entry: arcTan2(xa,ya)"},
    {77, "cartesian", "Function/Cartesian", Type::FLOAT2, 0, 0, 0, Hint::None,
     {{"rho", "Rho", Type::FLOAT1, 0}, {"theta", "Theta", Type::FLOAT1, 0}},
     "The <b>Cartesian</b> function converts two polar cordinates to two carthesian coordinates: carth(rho,theta)"},
    {71, "sqrt", "Function/Square Root", Type::TEMPLATE, kFloat1To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}},
     "The <b>Square Root</b> function returns square root value of entry value: √¯ a"},
    {72, "log", "Function/Logarithm", Type::TEMPLATE, kFloat1To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}},
     "The <b>Logarithm</b> function returns the logarithmic value of entry value: log(a)"},
    {73, "exp", "Function/Exponential", Type::TEMPLATE, kFloat1To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}},
     "The <b>Exponential</b> function returns the exponential value of entry value: exp(a)"},
    {84, "log2", "Function/Logarithm base 2", Type::TEMPLATE, kFloat1To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}},
     "The <b>Log2</b> function returns the logarithmic value base 2 of entry value: log2(a)"},
    {74, "pow2", "Function/Pow2", Type::TEMPLATE, kFloat1To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}},
     "The <b>Pow2</b> function returns the pow 2 value of entry value: 2<sup><font size=\"+2\">a</font></sup>"},
    {78, "lerp", "Function/Linear Interpolation", Type::TEMPLATE, kFloat1To4, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}, {"x", "X", Type::FLOAT1, 0}},
     "The <b>Linear Interpolation</b> function returns the linear interpolation between two values in function of a floating value: (1-x)a+x × b"},
    {79, "min", "Function/Minimum", Type::TEMPLATE, kNumbers, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Minimum</b> function returns minimum value of entries values: min(a,b)"},
    {80, "max", "Function/Maximum", Type::TEMPLATE, kNumbers, 0, 0, Hint::None,
     {{"a", "A", Type::TEMPLATE, 0}, {"b", "B", Type::TEMPLATE, 0}},
     "The <b>Maximum</b> function returns maximum value of entries values: max(a,b)"},
    {81, "rand", "Function/Random", Type::FLOAT1, 0, 0, 0, Hint::None,
     {{"a", "A", Type::FLOAT1, 0}},
     "The <b>Rand</b> function generates a floating random value between 0 and the entry value (a)"},
    {0, "sequence", "Control/Sequence", Type::TEMPLATE, kValuesOrVoid, 0, 0, Hint::None,
     {{"seqin", "In", kValuesOrVoid, Function::kChainedInput}, {"seqlast", "Last", Type::TEMPLATE, 0}},
     "Sequence"},
    {1, "ifelse", "Control/If...Else", Type::TEMPLATE, kValuesOrVoid, 0, 0, Hint::None,
     {{"condition", "Condition", Type::BOOLEAN, 0}, {"ifpath", "If", Type::TEMPLATE, 0}, {"elsepath", "Else", Type::TEMPLATE, 0}},
     "The <b>If...Else</b> function returns the second value if the boolean entry is true else returns the third entry"},
    {2, "if", "Control/If", Type::VOID, 0, 0, kHidden, Hint::None,
     {{"condition", "Condition", Type::BOOLEAN, 0}, {"ifpath", "If", kValuesOrVoid, 0}},
     "The <b>If</b> function returns the second value if the boolean entry is true else returns false"},
    {3, "dowhile", "Control/Do While", Type::TEMPLATE, kValuesOrVoid, 0, kHidden, Hint::None,
     {{"condition", "Condition", Type::BOOLEAN, 0}, {"loop", "Loop", Type::TEMPLATE, 0}},
     "The <b>Do While</b> function creates a loop which is stopped when condition becomes false"},
    {25, "instance", "Instance", kValuesOrVoid, 0, Type::PATH, 0, Hint::None,
     {{"entries", "", kValues, Function::kChainedInput}},
     "The <b>Instance</b> function uses a function graph as an instance of this graph"},
    {85, "passthrough", "Dot", Type::TEMPLATE, kValuesOrVoid, 0, 0, Hint::None,
     {{"input", "Input", Type::TEMPLATE, 0}},
     "The <b>Dot</b> function is doing a passthrough (output=input)"},
};

// Builds a fresh attribute set for each call, with one valueInterpretation entry or none.
Attributes hintAttributes(Hint hint)
{
    // Without a default label, compilers that check switches over enums can report a new Hint that
    // has no case here.
    switch (hint) {
    case Hint::Enum: return Attributes{{QStringLiteral("valueInterpretation"), QStringLiteral("enum")}};
    case Hint::Sampler: return Attributes{{QStringLiteral("valueInterpretation"), QStringLiteral("sampler")}};
    case Hint::None: break;
    }
    // Reached for None, so such a description lacks the valueInterpretation key altogether instead
    // of holding an empty value.
    return {};
}

} // namespace

// Leaves 86 descriptions in the list and, as no key occurs twice in the table, 86 entries in each
// index. The order of the rows becomes the order of entries(), so moving a row moves the kind in
// the catalogue.
Functions::Functions()
{
    // Makes room for the whole table at once, so the vector does not reallocate during the loop.
    // The count is taken from the table and follows when a row is added.
    m_entries.reserve(std::size(kKinds));
    for (const KindRow& row : kKinds) {
        // Declared inside the loop because it is moved from below; each row thus starts with an
        // empty list.
        Items inputs;
        // The array bound matters for lerp, whose three connectors leave no null identifier to
        // stop at. For add the loop breaks at the third place, and for const_bool at the first,
        // which gives an empty list.
        for (const InputRow& input : row.inputs) {
            if (!input.identifier)
                break;
            // fromUtf8() makes its own copy of the text, so the description does not point into
            // the table.
            inputs.push_back(Function::input(QString::fromUtf8(input.identifier), input.acceptedTypes, input.flags,
                                             QString::fromUtf8(input.label)));
        }
        // The object is const from the start, so holders of the pointer cannot alter what others
        // read. Row 48, for example, becomes "add" with output TEMPLATE, the single mask kNumbers
        // in templateTypes, no stored value, two inputs and no attributes.
        add(std::make_shared<const Function>(QString::fromUtf8(row.identifier), row.type, row.outputType,
                                             QString::fromUtf8(row.label), QString::fromUtf8(row.help),
                                             row.templateSet, row.dataType, std::move(inputs),
                                             hintAttributes(row.hint), row.flags));
    }
}

// The pointer must not be null, as it is dereferenced at once. Each index decides for itself: a
// later description with a new identifier but type 48 would be found by that identifier, while
// findByType(48) would still return "add".
void Functions::add(FunctionSPtr function)
{
    // QHash::insert() replaces the value of an existing key, so without this test the last
    // description would win.
    if (!m_byIdentifier.contains(function->identifier))
        m_byIdentifier.insert(function->identifier, function);
    // Zero is an ordinary key here, the one of sequence, and must not be treated as "no type".
    if (!m_byType.contains(function->type))
        m_byType.insert(function->type, function);
    // Has to be the last step: the move leaves function empty, and reading its identifier or type
    // afterwards would dereference a null pointer.
    m_entries.push_back(std::move(function));
}

FunctionSPtr Functions::findByIdentifier(const QString& identifier) const
{
    // value() returns a default-constructed pointer for a missing key and does not insert the key,
    // so a failed lookup leaves the hash unchanged. "add" is found, "Add" is not.
    return m_byIdentifier.value(identifier);
}

FunctionSPtr Functions::findByType(uint32_t type) const
{
    // Callers have to test the pointer, not the number: with the built-in table 0 gives sequence,
    // whereas 86 gives an empty pointer.
    return m_byType.value(type);
}

} // namespace Tev::VGRData::Desc
