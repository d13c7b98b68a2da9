/*
 * Hands out one cached provider, built on demand from the attached library's entry point; a change
 * of library or threshold drops the cache, so the next request builds a fresh one.
 */
#include "scenegraph/TangentSpaceLibrary.h"

namespace Tev::SceneLoad {

TangentSpaceLibrary::LibraryHandle::LibraryHandle(const QString& fileName) : QLibrary(fileName)
{
    // A failed load or an unresolved symbol leaves m_entry null, which isEntryResolved() reports.
    if (load())
        m_entry = reinterpret_cast<TangentSpaceEntry>(resolve(entryPointName));
}

TangentSpaceLibrary& TangentSpaceLibrary::instance()
{
    static TangentSpaceLibrary holder;
    return holder;
}

QSharedPointer<TangentSpaceProvider> TangentSpaceLibrary::provider()
{
    if (m_provider)
        return m_provider;
    if (!m_library || !m_library->isEntryResolved())
        return {};
    m_provider = QSharedPointer<TangentSpaceProvider>::create();
    m_provider->entry = m_library->entry();
    m_provider->angularThreshold = m_angularThreshold;
    return m_provider;
}

bool TangentSpaceLibrary::setLibrary(const QSharedPointer<LibraryHandle>& library)
{
    // Two resolved handles with the same file name count as one library: the current handle and
    // provider stay, and the result is false.
    if (m_library && library && m_library->isEntryResolved() && library->isEntryResolved()
        && libraryFileName(m_library) == libraryFileName(library))
        return false;
    m_library = library;
    m_provider.reset();
    return true;
}

void TangentSpaceLibrary::setAngularThreshold(float threshold)
{
    // NaN compares unequal to everything, itself included, so it always counts as a change.
    if (threshold == m_angularThreshold)
        return;
    m_angularThreshold = threshold;
    // Providers already handed out keep their old threshold.
    m_provider.reset();
}

QString TangentSpaceLibrary::libraryFileName(const QSharedPointer<LibraryHandle>& library)
{
    if (!library || !library->isEntryResolved())
        return QString();
    return library->fileName();
}

} // namespace Tev::SceneLoad
