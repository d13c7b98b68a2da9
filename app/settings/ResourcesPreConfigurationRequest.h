// The one resources pre-configuration request of a process, made from the
// command line: in apply mode it carries what the file holds and hands it to
// each consumer; in export mode the consumers fill it and start-up writes it.
// Created, dispatched and released on the main thread.
#pragma once

#include "settings/ResourcesPreConfiguration.h"

#include <QObject>
#include <QUrl>

class QCommandLineParser;

namespace Tev::Settings {

// Something that owns part of the setup a pre-configuration covers.
class ResourcesPreConfigurationConsumer {
public:
    virtual ~ResourcesPreConfigurationConsumer();
    virtual void applyPreConfiguration(const ResourcesPreConfiguration& configuration) = 0;
    virtual void exportPreConfiguration(ResourcesPreConfiguration& configuration) = 0;
};

struct ResourcesPreConfigurationRequest {
    ResourcesPreConfiguration configuration;
    bool applyMode = false;
    bool quitAfterwards = false;
    QUrl url;
};

// Reads the options "resources-config-file", "resources-config-file-silent"
// and "export-resources-config-file" of an already parsed parser (the first
// apply option set wins; export only without an apply option) and makes the
// request. In apply mode the file is read at once; a file that cannot be read
// (its error logged) leaves no request and gives false, so that start-up ends.
// Otherwise returns true.
bool parseResourcesPreConfigurationOptions(const QCommandLineParser& parser);

// Makes the process-wide request unless one exists; in apply mode the file is
// read first.
void setResourcesPreConfigurationRequest(bool applyMode, bool quitAfterwards, const QUrl& url);
// The process-wide request, or null.
ResourcesPreConfigurationRequest* resourcesPreConfigurationRequest();
void releaseResourcesPreConfigurationRequest();

// Hands the request's configuration to the consumer's apply or export; does
// nothing without a request.
void dispatchResourcesPreConfiguration(ResourcesPreConfigurationConsumer* consumer);

// Writes the request's configuration to its file; false after logging why not.
bool writeRequestedPreConfiguration(const ResourcesPreConfigurationRequest& request);

bool isApplyMode(const ResourcesPreConfigurationRequest& request);
bool quitAfterwards(const ResourcesPreConfigurationRequest& request);

} // namespace Tev::Settings

Q_DECLARE_INTERFACE(Tev::Settings::ResourcesPreConfigurationConsumer, "Settings::ResourcesPreConfigurationConsumer")
