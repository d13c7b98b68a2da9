// Uids and identifiers of graph package content: the uid rule (time plus a
// process-wide counter, stepped on while taken), the identifier character
// rule, cleaning a wanted name against a name-exists test, and identifiers
// unique among the siblings that one package URL addresses. Called while
// graph data is edited, on the main thread.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace Tev::VGRDataControl {

using UidClock = std::function<std::int64_t()>;
using UidTakenTest = std::function<bool(unsigned int)>;
using NameExistsTest = std::function<bool(QString&)>;
using ObjectBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

// Seconds since 1970 by default; tests pin it. An empty clock restores the
// system clock.
void setUidClock(UidClock clock);
// Sets the shared counter's next value (its start value is 4087006863).
void setUidCounter(unsigned int value);
// Reads the clock and the counter, advances the counter, returns their sum.
unsigned int nextUidSeed();
// A uid that is neither 0 nor taken by `taken`: the seed, stepped on by the
// low byte of a further seed while taken.
unsigned int drawUid(const UidTakenTest& taken);
// A uid that no object of the object's package bears.
unsigned int generateUid(Tev::Data::BaseObject* object);

const QString& identifierSymbols();
QString sanitizeIdentifier(const QString& text);
QString cleanIdentifier(const QString& name, const QString& fallback, const NameExistsTest& nameExists);
QString makeUniqueName(const QString& name, const NameExistsTest& nameExists);
// Empty when nothing can be given (empty wanted name, parent in no package).
QString uniqueIdentifier(const ObjectBox& parent, const QString& wanted, const ObjectBox& self = {});
QString uniqueIdentifierInPackage(const ObjectBox& object, const QString& wanted);
// The same, then numbered on while another element of the object's list
// (graph outputs, graph inputs: named inside their graph, outside the
// package URLs) holds it.
QString uniqueIdentifierAmongSiblings(const ObjectBox& object, const QString& wanted);
// 0: stored unchanged, 1: would be changed, 2: empty or nothing to give.
int checkIdentifier(const ObjectBox& object, const QString& wanted);

} // namespace Tev::VGRDataControl
