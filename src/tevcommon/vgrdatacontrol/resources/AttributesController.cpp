/*
 * Wraps one attributes block behind a secured pointer, so that reads and edits still have an
 * answer once the block is gone: getters fall back to empty, false or "no size", setters do
 * nothing. Setters do not write directly but pass the attribute, the new value and a step name to
 * the controller modification helpers, text through setText and other types through the setValue
 * template. Changes of the physical size come back through a listener bridge, which fires
 * physicalSizeChanged whoever made the change.
 */
#include "vgrdatacontrol/resources/AttributesController.h"

#include "vgrdatacontrol/controllers/ControllerModifications.h"

#include <QObject>

#include <cmath>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Tev::Data::Vec;

namespace {

// Runs inside the modification, which supplies the context that Attribute::setValue needs.
template <class T>
bool assignValue(Tev::Data::Attribute<T>& attribute, Tev::Data::ModificationContext& context, const T& value)
{
    attribute.setValue(context, value);
    return true;
}

template <class T>
void setValue(Tev::Data::Attribute<T>& attribute, const T& value, const char* label)
{
    using Setter = bool (*)(Tev::Data::Attribute<T>&, Tev::Data::ModificationContext&, const T&);
    executeControllerModification<Tev::Data::Attribute<T>, Setter, T>(
        &assignValue<T>, Tev::Data::SecuredPtr<Tev::Data::Attribute<T>>(&attribute), value, QObject::tr(label),
        QString());
}

} // namespace

// A null block is accepted: the icon controller then gets a null icon pointer, and the guards in
// the methods below keep the block from being touched.
AttributesController::AttributesController(const Tev::Data::SecuredPtr<Content::Attributes>& attributes)
    : m_attributes(attributes),
      m_iconController(QSharedPointer<IconController>::create(
          Tev::Data::SecuredPtr<Content::Icon>(attributes ? &attributes->icon : nullptr)))
{
    // The slot captures this, so the destructor has to cut it.
    m_physicalSizeBridge.signal.connect([this](const Tev::Data::DataMessage&) { physicalSizeChanged(); });
    if (Content::Attributes* block = m_attributes.get())
        block->physicalSize.addListener(&m_physicalSizeBridge);
}

AttributesController::~AttributesController()
{
    // Cuts the slot before the members go, so that a late message cannot reach a half-destroyed
    // controller.
    m_physicalSizeBridge.signal.disconnect_all_slots();
}

// Generates the text getters, so that they share one null check. A caller cannot tell a vanished
// block from an empty attribute, since both give an empty string.
#define TEV_ATTRIBUTE_TEXT(getter, member)                                   \
    std::string AttributesController::getter() const                        \
    {                                                                        \
        return m_attributes ? m_attributes->member.value() : std::string(); \
    }

TEV_ATTRIBUTE_TEXT(author, author)
TEV_ATTRIBUTE_TEXT(authorURL, authorURL)
TEV_ATTRIBUTE_TEXT(category, category)
TEV_ATTRIBUTE_TEXT(description, description)
TEV_ATTRIBUTE_TEXT(label, label)
TEV_ATTRIBUTE_TEXT(tags, tags)
TEV_ATTRIBUTE_TEXT(userTags, usertags)

#undef TEV_ATTRIBUTE_TEXT

bool AttributesController::hideInLibrary() const
{
    return m_attributes && m_attributes->hideInLibrary.value();
}

// The size counts as set as soon as one component differs from zero: (0, 0, 5) is returned with
// true, (0, 0, 0) gives false.
bool AttributesController::physicalSize(Vec<float, 3>& size) const
{
    if (!m_attributes)
        return false;
    const Vec<float, 3>& stored = m_attributes->physicalSize.value();
    // A NaN component compares unequal to 0 and so counts as a size.
    if (stored[0] == 0.0f && stored[1] == 0.0f && stored[2] == 0.0f)
        return false;
    size = stored;
    return true;
}

void AttributesController::setText(Tev::Data::Attribute<std::string>& attribute, const std::string& value,
                                   const char* label)
{
    executeSetStringAttribute(&assignAttributeCallback, Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>(&attribute),
                              value, QObject::tr(label), QString());
}

void AttributesController::setAuthor(const std::string& author)
{
    // Without a block no modification is started, so no undo step appears either. The other
    // setters follow the same rule.
    if (m_attributes)
        setText(m_attributes->author, author, "Set Author");
}

void AttributesController::setAuthorURL(const std::string& url)
{
    if (m_attributes)
        setText(m_attributes->authorURL, url, "Set Author URL");
}

void AttributesController::setCategory(const std::string& category)
{
    if (m_attributes)
        setText(m_attributes->category, category, "Set Category");
}

void AttributesController::setDescription(const std::string& description)
{
    if (m_attributes)
        setText(m_attributes->description, description, "Set description");
}

void AttributesController::setHideInLibrary(bool hide)
{
    if (m_attributes)
        setValue<bool>(m_attributes->hideInLibrary, hide, "Set Hide In Library");
}

void AttributesController::setLabel(const std::string& label)
{
    if (m_attributes)
        setText(m_attributes->label, label, "Set Identifier");
}

// Storing (0, 0, 0) takes the size away again as far as physicalSize() is concerned.
void AttributesController::setPhysicalSize(const Vec<float, 3>& size)
{
    if (m_attributes)
        setValue<Vec<float, 3>>(m_attributes->physicalSize, size, "Set Physical Size");
}

void AttributesController::setTags(const std::string& tags)
{
    if (m_attributes)
        setText(m_attributes->tags, tags, "Set Tags");
}

void AttributesController::setUserTags(const std::string& userTags)
{
    if (m_attributes)
        setText(m_attributes->usertags, userTags, "Set User Tags");
}

} // namespace Tev::VGRDataControl
