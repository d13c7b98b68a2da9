// A change of one document object, prepared for a modification command: the
// function to run, a watched target and copies of the argument values.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/SecuredObject.h"

#include <tuple>
#include <utility>

namespace Tev::Data {

class ModificationContext;

class DataModificationBase {
public:
    virtual ~DataModificationBase() = default;
    virtual bool apply(ModificationContext& context) = 0;
};

// F is called as F(Target&, ModificationContext&, Args...) and reports
// success. The function receives the stored copies themselves, so it may
// write results into them for the caller to read back from the command. A
// target that died or left the loaded documents fails.
template <class F, class Target, class... Args>
class DataModificationFactory : public DataModificationBase {
public:
    DataModificationFactory(F function, Target& target, Args... values)
        : m_target(&target), m_function(std::move(function)), m_values(std::move(values)...)
    {
    }

    // A null target is taken as it is: the modification then fails.
    DataModificationFactory(F function, const SecuredPtr<Target>& target, Args... values)
        : m_target(target), m_function(std::move(function)), m_values(std::move(values)...)
    {
    }

    bool apply(ModificationContext& context) override
    {
        Target* target = m_target.get();
        if (!target || !target->isAttachedToRoot())
            return false;
        return std::apply([this, target, &context](Args&... values) { return bool(m_function(*target, context, values...)); },
                          m_values);
    }

    const std::tuple<Args...>& arguments() const { return m_values; }

private:
    SecuredPtr<Target> m_target;
    F m_function;
    std::tuple<Args...> m_values;
};

} // namespace Tev::Data
