/*
 * Holds the single list behind a pointer that instance() fills when it finds it empty and
 * release() clears, so a call after release() builds a fresh object.
 */
#include "vgrdata/library/OutputComponents.h"

#include <memory>

namespace Tev::VGRData::Desc {

namespace {
std::unique_ptr<OutputComponents>& storage()
{
    static std::unique_ptr<OutputComponents> theInstance;
    return theInstance;
}
} // namespace

OutputComponents::OutputComponents()
    : m_entries{QStringLiteral("RGBA"), QStringLiteral("RGB"), QStringLiteral("R"),
                QStringLiteral("G"),    QStringLiteral("B"),   QStringLiteral("A")}
{
}

OutputComponents* OutputComponents::instance()
{
    auto& held = storage();
    if (!held)
        held.reset(new OutputComponents());
    return held.get();
}

void OutputComponents::release()
{
    // Pointers obtained earlier from instance() dangle after this.
    storage().reset();
}

} // namespace Tev::VGRData::Desc
