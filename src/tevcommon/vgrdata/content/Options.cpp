#include "vgrdata/content/Options.h"

#include <cmath>
#include <clocale>
#include <cstdio>

namespace Tev::VGRData::Content {

std::unique_ptr<Option> Option::create(const std::string& name, const std::string& value)
{
    auto option = std::make_unique<Option>();
    assignDetached(option->name, name);
    assignDetached(option->value, value);
    return option;
}

std::unique_ptr<Option> Option::createFromFloat(const std::string& name, float value)
{
    // "%g" is locale-dependent for the decimal point; it is replaced below so
    // the stored text is the same under every locale.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", double(value));
    std::string text(buffer);
    const char point = std::localeconv()->decimal_point[0];
    if (point != '.') {
        for (char& c : text) {
            if (c == point)
                c = '.';
        }
    }
    return create(name, text);
}

} // namespace Tev::VGRData::Content
