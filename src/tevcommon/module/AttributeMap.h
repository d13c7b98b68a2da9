// The bag of text attributes of property and plug-in descriptions, with
// readers and writers of the attributes the system knows by name.
#pragma once

#include <string>
#include <unordered_map>

namespace Tev::Module {

enum ColorSpace { ColorSpaceLinear = 0, ColorSpaceGammaCorrected = 1, ColorSpaceSrgb = 2 };

class AttributeMap {
public:
    // A copy of the attribute text, "" when absent.
    std::string get(const std::string& name, bool* found = nullptr) const;
    void set(const std::string& name, const std::string& text);
    void remove(const std::string& name);
    bool contains(const std::string& name) const { return m_attributes.count(name) != 0; }
    std::size_t size() const { return m_attributes.size(); }

    // "linear" 0, "srgb" 2; anything else, or no attribute, reads as 1.
    ColorSpace colorSpace() const;
    // Codes outside 0 to 2 write nothing.
    void setColorSpace(int code);

    bool isReadOnly() const;
    void setReadOnly(bool readOnly);
    bool isVisible() const;
    void setVisible(bool visible);

private:
    std::unordered_map<std::string, std::string> m_attributes;
};

} // namespace Tev::Module
