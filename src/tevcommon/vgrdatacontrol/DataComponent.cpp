/*
 * Gives the abstract interface's destructor its one out-of-line definition.
 */
#include "vgrdatacontrol/DataComponent.h"

namespace Tev::VGRDataControl {

DataComponent::~DataComponent() = default;

} // namespace Tev::VGRDataControl
