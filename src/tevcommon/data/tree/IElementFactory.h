// A component that creates document elements a container does not know by
// itself; the XML object reader asks these factories in list order.
#pragma once

#include <QStringRef>

#include <memory>

namespace Tev::Data {

class BaseObject;

class IElementFactory {
public:
    virtual ~IElementFactory() = default;
    // A new object without parent that container can hold, or null.
    virtual std::unique_ptr<BaseObject> createElement(BaseObject* container, const QStringRef& name) = 0;
};

} // namespace Tev::Data
