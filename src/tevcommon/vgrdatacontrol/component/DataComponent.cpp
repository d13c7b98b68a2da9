/*
 * Defines the interface's destructor out of line; it releases nothing itself.
 */
#include "vgrdatacontrol/component/DataComponent.h"

namespace Tev::VGRDataControl {

DataComponent::~DataComponent() = default;

} // namespace Tev::VGRDataControl
