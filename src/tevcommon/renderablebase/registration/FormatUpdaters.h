// The rewrites that bring stored objects of the renderable layer written by
// older releases to their current class versions. Each edits the object's
// node in place and leaves it unchanged when a child it needs is missing; a
// child of the wrong kind throws the serialization error.
#pragma once

namespace Tev::Data::Serialization {
class Node;
}

namespace Tev::RenderableBase::Updaters {

using Node = Tev::Data::Serialization::Node;

// Image-asset presets stored channel numbers: each tweak that is a number N
// becomes the custom usage "scanN" ("Scan N").
void renderablePreset100To200(Node& object);
// "fragmentShader" from the old workflow name.
void workflowData100To200(Node& object);
// "typeNumber" from the fragment shader.
void workflowData200To300(Node& object);

} // namespace Tev::RenderableBase::Updaters
