// The enumerations the layer panel shares with QML: the roles of the stage
// model, whose presets a row edits, the kinds of rows, how dropped images
// start a stack, where an insertion goes and the render status of a node.
#pragma once

#include <QObject>

namespace Tev::MetaCompositing {

class StackDataModelRoles : public QObject {
    Q_OBJECT
public:
    enum Role {
        Name = 257,
        AssetRef,
        IsBlendLayer,
        HasOutdatedAsset,
        IsVisible,
        LayerType,
        ParametersSource,
        Selected,
        MainNodeStatus,
        BlendNodeStatus,
        AssetCount,
        Disabled
    };
    Q_ENUM(Role)

    enum ParameterSource { MainAssetParameters = 0, BlendParameters = 1 };
    Q_ENUM(ParameterSource)

    enum StackLayerType { RegularLayer = 0, InputHeaderLayer = 1, PlaceHolderLayer = 2 };
    Q_ENUM(StackLayerType)

    enum class ImageDropType { ImageLayerWithI2M = 0, ImageLayerWithM2M = 1, ImageLayerAsBitmap = 2 };
    Q_ENUM(ImageDropType)

    enum class InsertionDirection { Above = 0, Under = 1 };
    Q_ENUM(InsertionDirection)

    enum class NodeStatus { NoRenderNeeded = 0, WaitingToRender = 1, Rendering = 2, Rendered = 3, Invalid = 4 };
    Q_ENUM(NodeStatus)

    explicit StackDataModelRoles(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};

} // namespace Tev::MetaCompositing

Q_DECLARE_METATYPE(Tev::MetaCompositing::StackDataModelRoles::ImageDropType)
Q_DECLARE_METATYPE(Tev::MetaCompositing::StackDataModelRoles::InsertionDirection)
Q_DECLARE_METATYPE(Tev::MetaCompositing::StackDataModelRoles::NodeStatus)
