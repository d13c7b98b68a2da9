/*
 * Anchors construction and destruction; destroying the object also deletes its module.
 */
#include "livelink/LinkApplication.h"

namespace Tev::Link::Qt {

LinkApplication::LinkApplication(QObject* parent) : QObject(parent)
{
}

LinkApplication::~LinkApplication() = default;

} // namespace Tev::Link::Qt
