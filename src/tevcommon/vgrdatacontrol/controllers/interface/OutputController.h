// The editing handle of one declared output of a compositing graph: reads
// the output's texts and its root-output entry (format, mipmaps, user tag),
// changes them as undoable steps and announces changes of the identifier,
// the label and anything below the output. Owns the usages controller of
// the output. Kept by the compositing graph controller, one per output;
// main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/controllers/interface/UsagesController.h"

#include <QString>

#include <boost/signals2/signal.hpp>

#include <memory>

namespace Tev::VGRDataControl {

class OutputController {
public:
    explicit OutputController(Tev::VGRData::Content::GraphOutput* output);
    ~OutputController();
    OutputController(const OutputController&) = delete;
    OutputController& operator=(const OutputController&) = delete;

    Tev::Data::SecuredPtr<Tev::VGRData::Content::GraphOutput> graphOutput() const { return m_output; }
    UsagesController* usagesController() const { return m_usages.get(); }

    // Empty texts, 0 or -1 once the output is gone.
    QString identifier() const;
    QString label() const;
    QString description() const;
    QString group() const;
    QString visibleIf() const;
    unsigned int uid() const;
    unsigned int channels() const;
    // Position in the graph's outputs; -1 when not listed or detached.
    int index() const;

    // The first root output of the output's uid; empty when there is none.
    Tev::Data::SecuredPtr<Tev::VGRData::Content::RootOutput> rootOutput() const;
    // 0 or empty when there is no attached root output.
    unsigned int format() const;
    unsigned int mipmaps() const;
    QString userTag() const;

    // Each one undoable step, also for the stored value; whether it
    // succeeded. The identifier is cleaned and made unique among the graph's
    // outputs and in the package first; when nothing is left of it, or the
    // output is in no package, the stored identifier stays and no step is
    // made.
    bool setIdentifier(const QString& identifier);
    bool setLabel(const QString& label);
    bool setDescription(const QString& description);
    bool setGroup(const QString& group);
    bool setVisibleIf(const QString& visibleIf);
    // False, and no step, without an attached root output.
    bool setUserTag(const QString& userTag);
    bool setFormat(unsigned int format);
    bool setMipmaps(unsigned int mipmaps);

    boost::signals2::signal<void(const QString&)> identifierChanged;
    boost::signals2::signal<void(const QString&)> labelChanged;
    boost::signals2::signal<void()> changed;

private:
    Tev::VGRData::Content::RootOutput* attachedRootOutput() const;

    Tev::Data::SecuredPtr<Tev::VGRData::Content::GraphOutput> m_output;
    std::unique_ptr<UsagesController> m_usages;
    Tev::Data::ListenerBridge<7, 2> m_identifierBridge;
    Tev::Data::ListenerBridge<7, 2> m_labelBridge;
    Tev::Data::ListenerBridge<7, 1> m_outputBridge;
};

} // namespace Tev::VGRDataControl
