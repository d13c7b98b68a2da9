/*
 * Passes calls from Qt code on to the registry, which holds all the link state; this object keeps
 * none. An application's createModule must succeed before registerApplication, and registration
 * must precede init.
 */
#include "livelink/LinkModule.h"

#include "livelink/Framework.h"
#include "livelink/LinkApplication.h"

#include "link/SorbexLink.h"

namespace Tev::Link::Qt {

LinkModule::LinkModule(QObject* parent) : QObject(parent)
{
}

bool LinkModule::init(const QString& name)
{
    // The temporary UTF-8 bytes live until the call returns, so the pointer is valid during init
    // only.
    return Framework::init(name.toUtf8().constData());
}

bool LinkModule::registerApplication(LinkApplication* application)
{
    return application && application->module() && Framework::registerApplication(application->module());
}

bool LinkModule::openDefaultTcp(uint* context)
{
    return Framework::openDefaultTcp(context);
}

bool LinkModule::openTcp(quint16 port, uint* context)
{
    return Framework::openTcp(port, context);
}

bool LinkModule::broadcastTcp()
{
    return Framework::broadcastTcp();
}

bool LinkModule::shutdown()
{
    return Framework::shutdown();
}

QString LinkModule::version() const
{
    return QString::fromUtf8(sorbex_link_version());
}

} // namespace Tev::Link::Qt
