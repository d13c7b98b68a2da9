// How a parameter takes its value from its node's parent: the code stored
// unchanged in a parameter's "relativeTo" (all bits set there: none stored).
#pragma once

#include <cstdint>

namespace Tev::VGRDataControl {

enum InheritanceMethod : uint32_t {
    // The description's own default applies; nothing is inherited.
    InheritanceMethodAbsolute = 0,
    // The default of an inheritable parameter when its node has no linked
    // parameters set.
    InheritanceMethodInherited = 1,
    // The default of an inheritable parameter when its node has a linked
    // parameters set.
    InheritanceMethodInheritedLinked = 2
};

} // namespace Tev::VGRDataControl
