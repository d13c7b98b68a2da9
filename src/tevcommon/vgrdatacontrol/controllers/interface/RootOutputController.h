// A small handle on one root output of a compositing graph: the uid of the
// graph output it stands for, its texture format and mipmap codes, and two
// debug setters. Held by the compositing graph controller while the root
// output is in the graph; main thread only.
#pragma once

#include "data/SecuredObject.h"
#include "vgrdata/content/Graph.h"

namespace Tev::VGRDataControl {

class RootOutputController {
public:
    explicit RootOutputController(Tev::VGRData::Content::RootOutput* rootOutput);

    bool isAlive() const { return m_rootOutput.get() != nullptr; }
    // The getters need the root output to exist.
    unsigned int outputUid() const;
    unsigned int format() const;
    unsigned int mipmaps() const;

    // Each one undoable step, also for the stored code; whether it succeeded.
    bool debugSetFormat(unsigned int value);
    bool debugSetMipmaps(unsigned int value);

private:
    Tev::Data::SecuredPtr<Tev::VGRData::Content::RootOutput> m_rootOutput;
};

} // namespace Tev::VGRDataControl
