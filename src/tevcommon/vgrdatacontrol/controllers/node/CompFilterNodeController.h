// The controller of a compositing node that runs one atomic filter: its
// connectors, texts and types come from the filter's static description. A
// filter whose output may be colour or grayscale keeps the chosen variant in
// the comptype of its output, keeps its "colorswitch" parameter in step with
// it, and lets a connection on its primary input fix it. A node whose filter
// has no description gets no connectors. Main thread only.
#pragma once

#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/controllers/node/CompNodeController.h"

#include <QMetaObject>

#include <vector>

namespace Tev::VGRDataControl {

class ResourceListener;

class CompFilterNodeController : public CompNodeController {
public:
    CompFilterNodeController(const CompNodeBox& node, CompGraphController* graphController);
    ~CompFilterNodeController() override;

    ConnectorType declaredInputType(const std::string& inputIdentifier) const override;
    ConnectorType declaredOutputType(const std::string& outputIdentifier) const override;
    ConnectorType inputType(const std::string& inputIdentifier) const override;
    ConnectorType outputType(const std::string& outputIdentifier) const override;
    bool isVariantInput(const std::string& identifier) const override;
    bool isVariantDriver(const std::string& identifier) const override;
    std::string outputIdentifier(std::uint32_t outputUid) const override;
    QString identifier() const override;
    QString description() const override;
    ConnectorType currentVariantType() const override;
    void setCurrentVariantType(const ConnectorType& type, Tev::Data::ModificationContext* context) override;
    bool isPrimaryInput(const std::string& inputIdentifier) const override;
    bool acceptsValueOrImage(const std::string& inputIdentifier) const override;
    Tev::VGRData::Desc::FilterSPtr filterDescription() const override { return m_description; }
    // Main set first, then the common set; the numbered copies of an indexed
    // input answer as the input itself.
    const Tev::VGRData::Desc::Parameter* parameterDescription(const std::string& identifier) const override;

    // The filter type of the description; -1 without one.
    int filterType() const;
    // The type of the connected primary input, which fixes the variant; 0
    // for none.
    std::uint32_t primaryInputType() const;
    Tev::VGRData::Content::CompFilter* compFilter() const;

    // Filters that read a resource through a path parameter (blend masks,
    // svg, bitmap).
    bool hasResourceParameter() const;
    // The one resource the node's path names; null otherwise.
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource> referencedResource() const;
    ResourceListener* resourceListener() const;
    // Follows the resource the path names now; whether the node should be
    // invalidated (a new resource, or one whose path depends on the tile).
    bool refreshResourceConnection();

private:
    void buildConnectors();
    void watchResourceParameter(Tev::VGRData::Content::Parameter& parameter);
    void onResourceParameterMessage();
    void onUVTileChanged();
    const char* resourceParameterName() const;
    void applyVariantType(const ConnectorType& type, Tev::Data::ModificationContext& context);
    void onParametersMessage(const Tev::Data::DataMessage& message);
    Tev::VGRData::Content::CompOutput* firstOutput() const;

    Tev::VGRData::Desc::FilterSPtr m_description;
    Tev::Data::ListenerBridge<5, 25> m_parametersBridge;
    Tev::Data::ListenerBridge<4, 25> m_paramsArraysBridge;
    Tev::Data::ListenerBridge<5, 5> m_resourceParameterBridge;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource> m_referencedResource;
    std::vector<QMetaObject::Connection> m_resourceConnections;
};

} // namespace Tev::VGRDataControl
