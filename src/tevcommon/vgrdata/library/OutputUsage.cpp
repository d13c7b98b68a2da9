/*
 * Keeps usage names in one list, seeded from a table of built-in names and extended by addEntry(),
 * which signals each addition. indexOf() turns a name into a position and name() turns it back;
 * entries are only appended, so a position keeps its meaning until release().
 */
#include "vgrdata/library/OutputUsage.h"

#include <memory>

namespace Tev::VGRData::Desc {

namespace {
std::unique_ptr<OutputUsage>& storage()
{
    static std::unique_ptr<OutputUsage> theInstance;
    return theInstance;
}

// The order fixes the positions: "diffuse" is 0 and "panorama" is 35. The count must match
// kBuiltInCount, as missing names would leave null pointers at the end.
const char* const kBuiltInUsages[OutputUsage::kBuiltInCount] = {
    "diffuse",        "baseColor",       "opacity",         "emissive",        "ambient",
    "ambientOcclusion", "mask",          "normal",          "bump",            "height",
    "displacement",   "specular",        "specularLevel",   "specularColor",   "glossiness",
    "roughness",      "anisotropyLevel", "anisotropyAngle", "transmissive",    "reflection",
    "refraction",     "coatWeight",      "coatSpecularLevel", "coatColor",     "coatRoughness",
    "coatNormal",     "environment",     "IOR",             "scattering",      "scattering0",
    "scattering1",    "scattering2",     "scattering3",     "any",             "metallic",
    "panorama"};
} // namespace

OutputUsage::OutputUsage()
{
    m_entries.reserve(kBuiltInCount);
    for (const char* usage : kBuiltInUsages)
        m_entries.append(QString::fromLatin1(usage));
}

OutputUsage* OutputUsage::instance()
{
    auto& held = storage();
    if (!held)
        held.reset(new OutputUsage());
    return held.get();
}

void OutputUsage::release()
{
    // Names added at run time are lost here: the next instance() starts again from the built-in
    // ones.
    storage().reset();
}

bool OutputUsage::contains(const QString& name) const
{
    return m_entries.contains(name, Qt::CaseSensitive);
}

bool OutputUsage::indexOf(const QString& name, int& position) const
{
    const int found = m_entries.indexOf(name);
    if (found < 0)
        return false;
    // Written only on a match, so the caller's variable keeps its old value when the name is
    // absent.
    position = found;
    return true;
}

const QString& OutputUsage::name(int position) const
{
    return m_entries.at(position);
}

void OutputUsage::addEntry(const QString& name)
{
    m_entries.append(name);
    // Emitted after the append, so directly connected slots already find the name in the list.
    emit entryAdded(name);
}

} // namespace Tev::VGRData::Desc
