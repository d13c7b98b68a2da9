/*
 * Keeps a project's documents in a vector indexed by workspace tab, with one lookup that only
 * reads and one that fills gaps with null and creates the document asked for.
 */
#include "assets/projects/Session.h"

#include "assets/projects/Document.h"

namespace Tev::CrucProject {

using Tev::Data::SerializableFieldBase;

Session::Session(QObject* parent)
    : SerializableData(true, parent)
    , documents(this, QStringLiteral("documents"), SerializableFieldBase::SendEvent)
{
}

Session::~Session() = default;

Document* Session::documentAt(int index) const
{
    if (index < 0 || std::size_t(index) >= documents.size())
        return nullptr;
    return documents.at(std::size_t(index));
}

Document* Session::document(int index)
{
    // Has to come before the loop: -1 cast to std::size_t is the largest value, and the padding
    // would never reach it.
    if (index < 0)
        return nullptr;
    while (documents.size() <= std::size_t(index))
        documents.append(nullptr);
    Document* entry = documents.at(std::size_t(index));
    if (!entry) {
        entry = new Document(this);
        documents.set(index, entry);
    }
    return entry;
}

} // namespace Tev::CrucProject
