// The interface of plug-in objects held by values of type Plugin; each one
// holds the shared description of its node kind.
#pragma once

#include <memory>
#include <string>

namespace Tev::Module {

class PluginDesc;

class Plugin {
public:
    virtual ~Plugin();
    // The plug-in's own text form, copied as is by the value printer.
    virtual std::string text() const = 0;

    const std::shared_ptr<const PluginDesc>& description() const { return m_desc; }

protected:
    explicit Plugin(std::shared_ptr<const PluginDesc> desc);

private:
    std::shared_ptr<const PluginDesc> m_desc;
};

using PluginSPtr = std::shared_ptr<Plugin>;

} // namespace Tev::Module
