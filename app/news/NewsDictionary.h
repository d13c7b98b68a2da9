// Named dictionaries of variables to which the conditions of news records
// refer ("driver", "os", "appInfo" or a name from the feed). Plain data,
// handled through std::shared_ptr; not synchronised.
#pragma once

#include <string>
#include <unordered_map>

namespace Tevqt::News {

struct Variable {
    std::string value;
    std::string description;
};

class Dictionary {
public:
    explicit Dictionary(std::string name);
    virtual ~Dictionary();

    const std::string& name() const { return m_name; }
    const std::string& description() const { return m_description; }
    const std::unordered_map<std::string, Variable>& variables() const { return m_variables; }

    // An empty value removes the name; any other value stores the variable.
    void setVariable(const std::string& name, const Variable& variable);
    // The stored variable, or an empty one for a name that is not stored.
    const Variable& variable(const std::string& name) const;
    bool hasVariable(const std::string& name) const;
    void clearVariables();

protected:
    void setDescription(std::string description) { m_description = std::move(description); }

private:
    std::string m_name;
    std::unordered_map<std::string, Variable> m_variables;
    Variable m_emptyVariable;
    std::string m_description;
};

// One video adapter's driver.
class DriverInfo : public Dictionary {
public:
    enum Key { Manufacturer = 0, Date = 1, Description = 2, Version = 3, ReleaseVersion = 4 };

    DriverInfo();

    static const char* keyName(int key);
    const Variable& keyVariable(int key) const;
    void setKeyVariable(int key, const Variable& variable);
};

// The operating system, filled from QSysInfo when made.
class OSDict : public Dictionary {
public:
    enum Key {
        Name = 0,
        Version = 1,
        BuildAbi = 2,
        BuildCpuArchitecture = 3,
        CurrentCpuArchitecture = 4,
        KernelType = 5,
        KernelVersion = 6,
        MachineHostName = 7,
        PrettyProductName = 8,
        ProductType = 9,
        ProductVersion = 10,
    };
    enum System { Win = 0, Mac = 1, Linux = 2 };

    OSDict();

    static const char* keyName(int key);
    static const char* dictionaryName();
    static const char* systemName(int system);
    static System currentSystem();
    static const char* currentSystemName();
    static int windowsVersion();
    static std::string windowsVersionText();
};

// The running application's version and names, filled by the caller.
class AppInfoDict : public Dictionary {
public:
    enum Key {
        Major = 0,
        Minor = 1,
        Patch = 2,
        Stage = 3,
        Revision = 4,
        Version = 5,
        Organization = 6,
        Application = 7,
    };

    AppInfoDict();

    static const char* keyName(int key);
    static const char* dictionaryName();
    const Variable& keyVariable(int key) const;
    void setKeyVariable(int key, const Variable& variable);
};

} // namespace Tevqt::News
