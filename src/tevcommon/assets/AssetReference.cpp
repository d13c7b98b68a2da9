/*
 * Builds, prints and compares references. The short constructor sets up the fields, and the longer
 * one delegates to it before filling them in. Comparison goes by the id bytes alone, while the
 * text forms build on one another, down to the readable form of the id.
 */
#include "assets/AssetReference.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "core/files/FileUtils.h"

namespace Tev::Assets {

using Tev::Data::SerializableFieldBase;

AssetReference::AssetReference(QObject* parent)
    : SerializableData(true, parent)
    , m_referenceID(this, QStringLiteral("referenceID"), SerializableFieldBase::ReadOnly)
    , m_scope(this, QStringLiteral("scope"), SerializableFieldBase::ReadOnly | SerializableFieldBase::Transient)
    , m_serializationGuard(this, QStringLiteral("serializationGuard"))
    , m_debugInfo(this, QStringLiteral("debugInfo"))
{
}

AssetReference::AssetReference(const QByteArray& id, const QString& debugText, Scope scope, QObject* parent)
    : AssetReference(parent)
{
    // Id and scope are read-only fields, so the assignments below need this guard, which lifts the
    // restriction until the constructor returns.
    const Tev::Data::ScopedOptionInhibitor writable(this, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    m_referenceID = id;
    m_scope = scope;
    m_debugInfo = debugText;
    // A temporary reference can never reach a document.
    m_serializationGuard.setMode(scope == Scope::Temporary ? 1 : 0);
}

AssetReference::~AssetReference() = default;

QString AssetReference::idDebugString() const
{
    const QByteArray& bytes = id();
    // Length alone decides: any 16-byte id is shown as a hash, even one made of text, while a
    // 15-byte one is read as UTF-8.
    if (bytes.size() == 16)
        return Tev::CrucBase::FileUtils::hashToString(bytes);
    return QString::fromUtf8(bytes);
}

QString AssetReference::toString() const
{
    return QStringLiteral("AssetReference;id=%1;info=[%2]").arg(idDebugString(), m_debugInfo.value());
}

AssetReference* AssetReference::cloneReference(QObject* parent) const
{
    return qobject_cast<AssetReference*>(clone(parent));
}

bool AssetReference::equals(const AssetReference* a, const AssetReference* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // Scope and debug text play no part, so a temporary and a persistent reference with the same
    // id are equal.
    return a->id() == b->id();
}

QString assetReferenceToString(const AssetReference* reference)
{
    return reference ? reference->toString() : QStringLiteral("<null asset ref>");
}

std::string assetReferenceToStdString(const AssetReference* reference)
{
    return assetReferenceToString(reference).toStdString();
}

} // namespace Tev::Assets
