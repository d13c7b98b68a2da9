// The control object of one resource of a package, carried by the resource
// as a listener and found again with fromResource or getOrCreate: reads the resource's
// fields, hands out one cached resolver per resource context, keeps the
// resolvers of the UV tiles in use alive, signals that the bytes or the
// cooking settings may have changed, and changes location, colour space and
// cooking settings as undoable steps. Main thread only.
#pragma once

#include "vgrdatacontrol/resources/ResourceContext.h"
#include "vgrdatacontrol/resources/Resolver.h"

#include "data/listeners/Listener.h"
#include "vgrdata/content/Resource.h"

#include <QHash>
#include <QObject>

#include <list>
#include <string>

namespace Tev::VGRData::Content {
class CompNode;
}

namespace Tev::VGRDataControl {

class ResourceListener : public QObject, public Tev::Data::ListenerDeaf {
    Q_OBJECT
public:
    using ResourceBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource>;

    // Null for a dead resource or one outside the loaded packages; creates
    // and attaches the listener on first use.
    static ResourceListener* fromResource(const ResourceBox& resource);
    // The resource's listener, attached on first use, whether or not the
    // resource is in a loaded package (one still being built, or taken out).
    static ResourceListener* getOrCreate(Tev::VGRData::Content::Resource& resource);
    ~ResourceListener() override;

    QString identifier() const;
    unsigned int uid() const;
    std::string type() const;
    std::string colorSpace() const;
    QString format() const;
    unsigned int cookedFormat() const;
    float cookedQuality() const;
    // The raw path, not resolved for any tile.
    QString filePath() const;
    int sourceKind() const;
    bool hasSource() const;
    bool hasPathVariables() const;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Tree> settingsTree() const { return m_tree; }
    // A text of the resource's option list; empty when it has none of that name.
    QString optionValue(const QString& name) const;
    QList<ResourceContext> tiles() const;
    QStringList resolvedFilePaths() const;

    // Never empty: a plain resource shares one resolver for every context.
    ResolverHandle resolver(const ResourceContext& context);
    void useTile(const ResourceContext& context);
    void unuseTile(const ResourceContext& context);
    bool exists();
    bool reload();
    // How many resolvers are kept alive for used tiles.
    int keptResolverCount() const { return static_cast<int>(m_keptResolvers.size()); }

    // Each one undo group.
    void relocate(const QString& newPath);
    void setColorSpace(const std::string& colorSpace);
    void setCookedFormat(unsigned int format);
    void setCookedQuality(float quality);

signals:
    void contentChanged();
    void cookingAttributeChanged();

private:
    explicit ResourceListener(Tev::VGRData::Content::Resource& resource);
    void start();
    void onPathChanged(const Tev::Data::DataMessage& message);
    void onCookingAttributeChanged(const Tev::Data::DataMessage& message);

    Tev::Data::ListenerBridge<7, 2> m_pathBridge;
    Tev::Data::ListenerBridge<7, 3> m_sourceBridge;
    Tev::Data::ListenerBridge<7, 2> m_cookingBridge;
    ResourceBox m_resource;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Tree> m_tree;
    QHash<ResourceContext, ResolverWeakHandle> m_resolvers;
    std::list<ResolverHandle> m_keptResolvers;
};

bool isResourceOfType(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object, const std::string& type);
std::string resourcePathParameterValue(const Tev::Data::SecuredPtr<Tev::VGRData::Content::CompNode>& node);
ResourceListener::ResourceBox resourceFromUrl(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& context,
                                              const QString& url);
ResourceListener::ResourceBox resourceOfObject(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& context,
                                               const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object);

} // namespace Tev::VGRDataControl
