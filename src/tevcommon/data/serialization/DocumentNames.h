// The fixed member keys and container class names of persistent object documents.
#pragma once

#include <QString>

namespace Tev::Data::Serialization::Names {

// Key of the one member at the top of a saved file, under which the whole object lies.
inline const QString& crucivelObject()
{
    static const QString name = QStringLiteral("CrucivelObject");
    return name;
}
// The stored name may be an old one; checkClassInfo resolves aliases before comparing it.
inline const QString& className()
{
    static const QString name = QStringLiteral("className");
    return name;
}
// When this member is absent, checkClassInfo assumes version 100 and writes it into the node.
inline const QString& classVersion()
{
    static const QString name = QStringLiteral("classVersion");
    return name;
}
inline const QString& fields()
{
    static const QString name = QStringLiteral("Fields");
    return name;
}
// Marks a null object pointer; on reading, its presence counts and not its value.
inline const QString& nullPointer()
{
    static const QString name = QStringLiteral("nullptr");
    return name;
}
inline const QString& fieldArray()
{
    static const QString name = QStringLiteral("FieldArray");
    return name;
}
inline const QString& fieldHashMap()
{
    static const QString name = QStringLiteral("FieldHashMap");
    return name;
}
// Holds the text form of a variant that has no layout of its own.
inline const QString& value()
{
    static const QString name = QStringLiteral("value");
    return name;
}
inline const QString& first()
{
    static const QString name = QStringLiteral("first");
    return name;
}
inline const QString& second()
{
    static const QString name = QStringLiteral("second");
    return name;
}

} // namespace Tev::Data::Serialization::Names
