/*
 * Holds named sets of variables and fills one with facts about the running system. Dictionary
 * stores a variable under its name; the derived classes add fixed names held in tables, and
 * tableName() turns a numeric key into a name and guards the index. Reads and writes by key pass
 * through the same name lookup, so a value set by key is also found by name. An empty value means
 * absent: setVariable() erases instead of storing it.
 */
#include "news/NewsDictionary.h"

#include <QString>
#include <QSysInfo>

#include <iterator>

namespace Tevqt::News {

namespace {

template <std::size_t N>
const char* tableName(const char* const (&table)[N], int key, const char* other)
{
    // The key is checked against both ends, so 5 in the five-entry driver table gives the fallback
    // rather than reading past the end.
    return key >= 0 && key < static_cast<int>(N) ? table[key] : other;
}

const char* const driverKeys[] = {"manufacturer", "date", "description", "version", "releaseVersion"};
const char* const osKeys[] = {"name",
                              "version",
                              "build_abi",
                              "build_cpu_architecture",
                              "current_cpu_architecture",
                              "kernel_type",
                              "kernel_version",
                              "machine_host_name",
                              "pretty_product_name",
                              "product_type",
                              "product_version"};
const char* const appInfoKeys[] = {"major", "minor", "patch", "stage", "revision", "version", "organization", "application"};
const char* const systemNames[] = {"win", "mac", "linux"};

} // namespace

Dictionary::Dictionary(std::string name)
    : m_name(std::move(name))
{
}

Dictionary::~Dictionary() = default;

void Dictionary::setVariable(const std::string& name, const Variable& variable)
{
    // Erasing also drops the description, so hasVariable() can stand for "has a value".
    if (variable.value.empty())
        m_variables.erase(name);
    else
        m_variables[name] = variable;
}

// Looks up without inserting, so asking for an unknown name leaves the dictionary unchanged. The
// reference may point into the stored variables; do not keep it across a change to them.
const Variable& Dictionary::variable(const std::string& name) const
{
    const auto it = m_variables.find(name);
    return it != m_variables.end() ? it->second : m_emptyVariable;
}

bool Dictionary::hasVariable(const std::string& name) const
{
    return m_variables.count(name) != 0;
}

void Dictionary::clearVariables()
{
    m_variables.clear();
}

DriverInfo::DriverInfo()
    : Dictionary("driver")
{
}

const char* DriverInfo::keyName(int key)
{
    return tableName(driverKeys, key, "");
}

const Variable& DriverInfo::keyVariable(int key) const
{
    return variable(keyName(key));
}

void DriverInfo::setKeyVariable(int key, const Variable& variable)
{
    setVariable(keyName(key), variable);
}

// The values are read once, at construction. dictionaryName() is static and so can be called
// before the base class exists.
OSDict::OSDict()
    : Dictionary(dictionaryName())
{
    setDescription("Dictionary that contains data about current operating system. See Qt doc web page: "
                   "https://doc.qt.io/qt-5/qsysinfo.html");
    std::string systems;
    for (std::size_t i = 0; i < std::size(systemNames); ++i) {
        if (i > 0)
            systems += ';';
        systems += systemNames[i];
    }
    setVariable(keyName(Name), {currentSystemName(), "Available values: " + systems});
    // windowsVersionText() is empty because windowsVersion() is 0, so setVariable() erases and
    // "version" ends up absent, along with this description.
    setVariable(keyName(Version),
                {windowsVersionText(), "Integer that represent the current os version. See QSysInfo::WindowsVersion, "
                                       "and QSysInfo::MacintoshVersion."});
    // A fact that Qt returns as empty text leaves its variable absent.
    const auto fill = [this](Key key, const QString& value) { setVariable(keyName(key), {value.toStdString(), {}}); };
    fill(BuildAbi, QSysInfo::buildAbi());
    fill(BuildCpuArchitecture, QSysInfo::buildCpuArchitecture());
    fill(CurrentCpuArchitecture, QSysInfo::currentCpuArchitecture());
    fill(KernelType, QSysInfo::kernelType());
    fill(KernelVersion, QSysInfo::kernelVersion());
    fill(MachineHostName, QSysInfo::machineHostName());
    fill(PrettyProductName, QSysInfo::prettyProductName());
    fill(ProductType, QSysInfo::productType());
    fill(ProductVersion, QSysInfo::productVersion());
}

const char* OSDict::keyName(int key)
{
    return tableName(osKeys, key, "unknown");
}

const char* OSDict::dictionaryName()
{
    return "os";
}

const char* OSDict::systemName(int system)
{
    return tableName(systemNames, system, "");
}

OSDict::System OSDict::currentSystem()
{
#if defined(Q_OS_WIN)
    return Win;
#elif defined(Q_OS_MACOS)
    return Mac;
#else
    // Every platform other than Windows and macOS counts as Linux.
    return Linux;
#endif
}

const char* OSDict::currentSystemName()
{
    return systemName(currentSystem());
}

int OSDict::windowsVersion()
{
    // QSysInfo has no Windows version number outside Windows.
    return 0;
}

std::string OSDict::windowsVersionText()
{
    const int version = windowsVersion();
    // 0 means no version and becomes empty text, not "0", which would be stored as a real value.
    return version > 0 ? std::to_string(version) : std::string();
}

AppInfoDict::AppInfoDict()
    : Dictionary(dictionaryName())
{
    // No variable is set here; the dictionary starts empty and its owner fills it, for example
    // through setKeyVariable().
    setDescription("Dictionary that contains data about the current application.");
}

const char* AppInfoDict::keyName(int key)
{
    return tableName(appInfoKeys, key, "");
}

const char* AppInfoDict::dictionaryName()
{
    return "appInfo";
}

const Variable& AppInfoDict::keyVariable(int key) const
{
    return variable(keyName(key));
}

void AppInfoDict::setKeyVariable(int key, const Variable& variable)
{
    setVariable(keyName(key), variable);
}

} // namespace Tevqt::News
