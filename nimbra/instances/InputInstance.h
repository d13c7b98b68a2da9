// The current value of one input of one graph instance: the common base with
// its change notification, and the image and text kinds. Setting a different
// value marks every output the input alters as out of date.
//
// Not locked: the host sets values between renders and the renderer reads and
// clears the change flags while it builds a render job; callers keep the two
// apart.
#pragma once

#include "nimbra/description/InputDesc.h"
#include "nimbra/Memory.h"

#include <cstdint>
#include <memory>

namespace Nimbra {

class GraphInstance;
class InputImage;

using InputImageSPtr = std::shared_ptr<InputImage>;

class InputInstanceBase {
public:
    InputInstanceBase(const InputInstanceBase&) = delete;
    InputInstanceBase& operator=(const InputInstanceBase&) = delete;

    virtual void reset() = 0;
    virtual bool isNonDefault() const = 0;
    virtual ~InputInstanceBase();
    // Numeric kinds compare their value with the raw bytes given; the image
    // and string kinds ignore them and report (and clear) their own flag.
    virtual bool isModified(const void* previousRaw) = 0;

    // Marks the outputs of `alteredOutputs` out of date.
    void notifyValueChanged();
    // The description's visible-if condition against the current values.
    bool isVisible() const;

    const InputDescBase* desc() const { return m_desc; }
    GraphInstance* graphInstance() const { return m_graphInstance; }
    bool isSystem() const { return m_isSystem; }

    // Asks the renderer to send the value on the next push even when it did
    // not change; false at construction.
    bool force = false;

protected:
    InputInstanceBase(const InputDescBase* desc, GraphInstance* graphInstance);

private:
    const InputDescBase* m_desc;
    GraphInstance* m_graphInstance;
    bool m_isSystem;
};

class InputInstanceImage : public InputInstanceBase {
public:
    InputInstanceImage(const InputDescImage* desc, GraphInstance* graphInstance);

    void reset() override;
    bool isNonDefault() const override;
    // True once after a new image was set, the image was removed, or the
    // image's content was replaced.
    bool isModified(const void* previousRaw) override;

    // The same image object (or none for none) is no change.
    void setImage(const InputImageSPtr& image);
    const InputImageSPtr& getImage() const { return m_image; }

private:
    InputImageSPtr m_image;
    bool m_modified = false;
};

class InputInstanceString : public InputInstanceBase {
public:
    InputInstanceString(const InputDescString* desc, GraphInstance* graphInstance);

    void reset() override;
    bool isNonDefault() const override;
    // True at first, so the starting text is sent once.
    bool isModified(const void* previousRaw) override;

    void setString(const String& text);
    const String& getString() const { return m_value; }

private:
    const InputDescString& stringDesc() const;

    String m_value;
    bool m_modified = true;
};

using InputInstancePtr = FrameworkPtr<InputInstanceBase>;

namespace Details {

// Components of a numeric input type; 0 for image, string, font and unknown
// codes.
std::uint32_t componentCountOfType(std::int32_t type);

} // namespace Details

} // namespace Nimbra
