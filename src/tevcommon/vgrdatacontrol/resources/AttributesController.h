// The editing handle of one descriptive attributes block (of a graph, a
// function or a resource): reads each attribute, changes each one as its
// own undoable step, hands out the icon controller of the block's icon and
// signals changes of the physical size. Main thread only.
#pragma once

#include "vgrdatacontrol/resources/IconController.h"

#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "data/tree/Vec.h"
#include "vgrdata/content/Attributes.h"

#include <QSharedPointer>

#include <boost/signals2/signal.hpp>

#include <string>

namespace Tev::VGRDataControl {

class AttributesController {
public:
    explicit AttributesController(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Attributes>& attributes);
    ~AttributesController();
    AttributesController(const AttributesController&) = delete;
    AttributesController& operator=(const AttributesController&) = delete;

    std::string author() const;
    std::string authorURL() const;
    std::string category() const;
    std::string description() const;
    std::string label() const;
    std::string tags() const;
    std::string userTags() const;
    bool hideInLibrary() const;
    // False, and `size` untouched, while the size is (0, 0, 0).
    bool physicalSize(Tev::Data::Vec<float, 3>& size) const;

    // Each one undoable step, also when the value does not change.
    void setAuthor(const std::string& author);
    void setAuthorURL(const std::string& url);
    void setCategory(const std::string& category);
    void setDescription(const std::string& description);
    void setHideInLibrary(bool hide);
    void setLabel(const std::string& label);
    void setPhysicalSize(const Tev::Data::Vec<float, 3>& size);
    void setTags(const std::string& tags);
    void setUserTags(const std::string& userTags);

    QSharedPointer<IconController> iconController() const { return m_iconController; }

    boost::signals2::signal<void()> physicalSizeChanged;

private:
    static void setText(Tev::Data::Attribute<std::string>& attribute, const std::string& value, const char* label);

    Tev::Data::SecuredPtr<Tev::VGRData::Content::Attributes> m_attributes;
    QSharedPointer<IconController> m_iconController;
    Tev::Data::ListenerBridge<5, 159> m_physicalSizeBridge;
};

} // namespace Tev::VGRDataControl
