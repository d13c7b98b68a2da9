// The pins of a node as the editor sees them: one input or output connector
// per input or output of a node, with its label, description, properties,
// type and the connectors it is currently wired to. The wiring mirrors the
// graph's connections and is kept by the connection controllers; connectors
// only start connect and disconnect edits. Owned by their node controller;
// main thread only.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>

namespace Tev::VGRDataControl {

class NodeController;

// The value type of a connector or of a node's input or output. Kind 0: the
// `types` mask is the type; kind 2: the record does not fix the type.
struct ConnectorType {
    enum Kind { Fixed = 0, Unfixed = 2 };
    enum Type {
        Color = 1,
        Grayscale = 2,
        Boolean = 4,
        Integer1 = 16,
        Integer2 = 32,
        Integer3 = 64,
        Integer4 = 128,
        Float1 = 256,
        Float2 = 512,
        Float3 = 1024,
        Float4 = 2048,
        String = 0x4000,
    };

    int kind = Unfixed;
    int types = 0;
    std::string typeName;

    bool operator==(const ConnectorType& other) const
    {
        return kind == other.kind && types == other.types && typeName == other.typeName;
    }
    bool operator!=(const ConnectorType& other) const { return !(*this == other); }
};

class ConnectorController;
class InputConnectorController;

// One connection that keeps data flowing across removed nodes: the outside
// source output and the outside input it is to feed.
struct BypassConnection {
    NodeController* sourceNode = nullptr;
    std::string sourceOutput;
    std::uint32_t sourceOutputUid = 0;
    NodeController* targetNode = nullptr;
    std::string targetInput;
};

class ConnectorController {
public:
    explicit ConnectorController(NodeController* owner);
    ConnectorController(const ConnectorController&) = delete;
    ConnectorController& operator=(const ConnectorController&) = delete;
    // A connector that still has targets leaves them: no partner keeps a
    // pointer to a dead connector.
    virtual ~ConnectorController();

    virtual QString label() const { return m_label; }
    virtual void setLabel(const QString& label);
    virtual QString description() const { return m_description; }
    virtual void setDescription(const QString& description);
    virtual const std::string& identifier() const = 0;
    // Starts the undoable connection of this connector with the other one.
    virtual bool connect(ConnectorController* other) = 0;
    virtual ConnectorType type() const = 0;

    void addTarget(ConnectorController* target);
    // Emits targetRemoved also when the target was not listed.
    void removeTarget(ConnectorController* target);
    bool hasTarget(ConnectorController* target) const { return m_targets.contains(target); }
    const QList<ConnectorController*>& targets() const { return m_targets; }

    // With a target: the undoable disconnection from it, and whether a
    // connection went. Without: one disconnection per target, in target order.
    bool disconnect(ConnectorController* target = nullptr);

    QVariant property(const QString& key) const { return m_properties.value(key); }
    void setProperty(const QString& key, const QVariant& value) { m_properties.insert(key, value); }
    int types() const { return type().types; }

    static void collectTargets(const QList<ConnectorController*>& connectors, QList<ConnectorController*>& targets);
    // For the nodes about to be removed: one record per outside input they
    // feed, directly or through each other, joined to the outside source
    // found upstream along primary (or first) inputs; appended to `bypass`.
    static void computeBypassConnections(const QList<NodeController*>& removed, QList<BypassConnection>& bypass);
    // The input through which the upstream walk leaves a node, or null.
    static InputConnectorController* bypassInputConnector(NodeController* node);

    NodeController* owner() const { return m_owner; }

    boost::signals2::signal<void(const QString&)> labelChanged;
    boost::signals2::signal<void(const QString&)> descriptionChanged;
    boost::signals2::signal<void()> targetAdded;
    boost::signals2::signal<void()> targetRemoved;

private:
    NodeController* m_owner;
    QList<ConnectorController*> m_targets;
    QMap<QString, QVariant> m_properties;
    QString m_label;
    QString m_description;
};

class OutputConnectorController;

class InputConnectorController : public ConnectorController {
public:
    InputConnectorController(NodeController* owner, std::string identifier);

    const std::string& identifier() const override { return m_identifier; }
    void setIdentifier(const std::string& identifier);
    // Only an output connector can feed an input.
    bool connect(ConnectorController* other) override;
    // The explicit type, or the owner's input type while it is unfixed.
    ConnectorType type() const override;
    void setType(const ConnectorType& type) { m_type = type; }
    const ConnectorType& explicitType() const { return m_type; }
    // The output that feeds this input, or null.
    OutputConnectorController* source() const;

    boost::signals2::signal<void(const std::string&)> identifierChanged;

private:
    std::string m_identifier;
    ConnectorType m_type;
};

class OutputConnectorController : public ConnectorController {
public:
    OutputConnectorController(NodeController* owner, unsigned int outputUid);

    const std::string& identifier() const override { return m_identifier; }
    void setIdentifier(const std::string& identifier);
    bool connect(ConnectorController* other) override;
    // Asked from the owner by the output uid, not by the stored identifier.
    ConnectorType type() const override;
    unsigned int outputUid() const { return m_outputUid; }

    boost::signals2::signal<void(const std::string&)> identifierChanged;

private:
    unsigned int m_outputUid;
    std::string m_identifier;
};

} // namespace Tev::VGRDataControl
