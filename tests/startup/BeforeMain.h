// What the registries, tables and module loggers of the linked modules hold
// when `main` starts, recorded once by the test program's `main` before it
// creates the application object or runs any registration.
#pragma once

#include "core/logging/Logger.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace Tev::StartupTest {

struct BeforeMain {
    // Of the class names and older names below, those the class registry knows.
    QStringList declaredClasses;
    QStringList resolvedAliases;
    // Of the variant-carried value types, those the variant serialiser writes.
    QStringList serialisedVariantTypes;
    // Of the node flavours, those the structurer registry holds.
    QStringList registeredStructurers;
    QString blendFolder;
    QString assetsBackupFolder;
    // Whether the planar images draw from the default pool, and its state.
    bool defaultAllocatorCurrent = false;
    std::string defaultAllocatorName;
    std::uint64_t defaultAllocatorLimit = 0;
    std::uint64_t defaultAllocatorUsed = 1;
    std::uint64_t defaultAllocatorPeak = 1;
    int graphicsDeviceCount = -1;
    // The categories of the module loggers that already had a sink.
    std::vector<std::string> boundLoggers;
    // What an unbound module logger delivered to a sink of the log registry.
    std::vector<std::string> unboundOutput;
    bool recorded = false;
};

// Every class name the modules of the program register at start-up.
const QStringList& registeredClassNames();
// Older class names that their modules' registrations alias to current ones.
const QStringList& aliasedClassNames();
// The value types the registrations give to the variant serialiser.
const QStringList& variantTypeNames();
// The flavours of the layer-stack nodes, under which their structurers are
// registered, in registration order.
const QStringList& nodeFlavours();

struct ModuleLogger {
    const char* category;
    Tev::Logger& (*logger)();
};
const std::vector<ModuleLogger>& moduleLoggers();

void recordBeforeMain();
const BeforeMain& beforeMain();

// The start-up registrations of the modules this program links, in the
// order the program's start-up runs them.
void runStartupRegistrations();

} // namespace Tev::StartupTest
