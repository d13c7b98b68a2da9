/*
 * Turns the command-line options into at most one stored request and lets the consumers and
 * start-up work with it. Parsing calls the setter, which in apply mode reads the file before the
 * request is stored. Each dispatch then passes the same configuration object to one consumer, to
 * read in apply mode or to fill in export mode. An export has to be written after the last
 * dispatch, since the write saves whatever the object holds at that moment.
 */
#include "settings/ResourcesPreConfigurationRequest.h"

#include "settings/SettingsLogger.h"

#include "core/Exception.h"

#include <QCommandLineParser>

#include <memory>

namespace Tev::Settings {

ResourcesPreConfigurationConsumer::~ResourcesPreConfigurationConsumer() = default;

namespace {

std::unique_ptr<ResourcesPreConfigurationRequest>& processRequest()
{
    static std::unique_ptr<ResourcesPreConfigurationRequest> request;
    return request;
}

} // namespace

bool parseResourcesPreConfigurationOptions(const QCommandLineParser& parser)
{
    static const QString applyOptions[] = {QStringLiteral("resources-config-file"),
                                           QStringLiteral("resources-config-file-silent")};
    for (const QString& option : applyOptions) {
        if (parser.isSet(option)) {
            // The second entry is the silent one, so the order of the array matters: with both
            // options set, the loop takes the first and the request does not ask to quit.
            const bool silent = option == applyOptions[1];
            try {
                setResourcesPreConfigurationRequest(true, silent, QUrl::fromLocalFile(parser.value(option)));
            } catch (const Tev::Exception::BaseException&) {
                // Logged when thrown; start-up ends instead of starting without the request.
                return false;
            }
            return true;
        }
    }
    static const QString exportOption = QStringLiteral("export-resources-config-file");
    // Export mode reads no file at this point and asks to quit afterwards.
    if (parser.isSet(exportOption))
        setResourcesPreConfigurationRequest(false, true, QUrl::fromLocalFile(parser.value(exportOption)));
    return true;
}

void setResourcesPreConfigurationRequest(bool applyMode, bool quitAfterwards, const QUrl& url)
{
    std::unique_ptr<ResourcesPreConfigurationRequest>& current = processRequest();
    // The first request wins: a second call returns before its file is even read.
    if (current)
        return;
    auto request = std::make_unique<ResourcesPreConfigurationRequest>();
    request->applyMode = applyMode;
    request->quitAfterwards = quitAfterwards;
    request->url = url;
    if (applyMode)
        request->configuration = readResourcesPreConfiguration(url);
    // Stored only once the file has been read, so an exception above leaves the process without a
    // request.
    current = std::move(request);
}

ResourcesPreConfigurationRequest* resourcesPreConfigurationRequest()
{
    return processRequest().get();
}

void releaseResourcesPreConfigurationRequest()
{
    processRequest().reset();
}

void dispatchResourcesPreConfiguration(ResourcesPreConfigurationConsumer* consumer)
{
    // The request stays in place after a dispatch, so further consumers can be served.
    ResourcesPreConfigurationRequest* request = resourcesPreConfigurationRequest();
    if (!request || !consumer)
        return;
    if (request->applyMode)
        consumer->applyPreConfiguration(request->configuration);
    else
        consumer->exportPreConfiguration(request->configuration);
}

bool writeRequestedPreConfiguration(const ResourcesPreConfigurationRequest& request)
{
    const std::string path = request.url.toLocalFile().toStdString();
    try {
        writeResourcesPreConfiguration(request.configuration, request.url);
        return true;
    } catch (const std::exception& error) {
        settingsLogger().error("main") << "Failed to export the resources configuration file <" << path
                                       << "> because: " << error.what();
    } catch (...) {
        settingsLogger().error("main") << "Failed to export the resources configuration file <" << path << ">.";
    }
    return false;
}

bool isApplyMode(const ResourcesPreConfigurationRequest& request)
{
    return request.applyMode;
}

bool quitAfterwards(const ResourcesPreConfigurationRequest& request)
{
    return request.quitAfterwards;
}

} // namespace Tev::Settings
