// An image handed to an image input: for the GPU engine an OpenGL texture the
// host owns, for a CPU engine the framework's own copy of the pixels. Its
// token carries the record the engine reads and the mutex that the engine's
// image-input lock and unlock callbacks hold around every read.
//
// Threads: the token's mutex serialises the engine's reads (engine threads)
// and the host's writes (any thread, through ScopedAccess). `modified` is a
// plain flag, read and cleared on the thread that pushes inputs.
#pragma once

#include "engine/api/SorbexEngine.h"
#include "nimbra/Memory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Nimbra {

// The engine's 56-byte description of an input texture, laid out as the
// engine interface's image input record (SorbexImageInput). The framework
// copies it whole and reads it only when it builds a CPU image.
struct TextureInputDescription {
    std::uint8_t bytes[56] = {};

    // What the host's GPU surfaces pass: the OpenGL texture name and the
    // OpenGL engine's platform code.
    static TextureInputDescription openGl(std::uint32_t textureName);
    std::uint32_t textureName() const;
    std::uint32_t platform() const;
    // A CPU image's description (platform 0): the engine is told, when the
    // record is pushed, to read it as pixels rather than a texture name.
    bool holdsPixels() const { return platform() == SORBEX_PLATFORM_BLEND; }
};
static_assert(sizeof(TextureInputDescription) == sizeof(SorbexImageInput),
              "the engine reads the description as its image input record");

// A CPU texture as a host hands it over (16 bytes): the first 16 bytes of
// the engine's image input record. `passedOn13` is the record's channel order
// of 8-bit four-channel pixels.
struct CpuTexture {
    const void* pixels = nullptr;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelFormat = 0;
    std::uint8_t passedOn13 = 0;
    std::uint8_t mipmaps = 0;
    std::uint8_t passedOn15 = 0;
};
static_assert(sizeof(CpuTexture) == 16 && offsetof(SorbexImageInput, widthAgain) == 16,
              "the engine reads the record as 16 bytes");

namespace Details {

class InputImageToken;
class InputImageTokenBlend;

// The bytes whose address is an image input's value for the engine, followed
// by the way back to the token that holds them.
struct EngineImageRecord {
    TextureInputDescription description;
    InputImageToken* token = nullptr;
};
static_assert(sizeof(EngineImageRecord) == 64 && offsetof(EngineImageRecord, token) == 56,
              "the engine callbacks find the token at bytes 56 to 63");

class InputImageToken {
public:
    InputImageToken();
    InputImageToken(const InputImageToken&) = delete;
    InputImageToken& operator=(const InputImageToken&) = delete;
    virtual ~InputImageToken();
    virtual InputImageTokenBlend* asBlendToken();

    EngineImageRecord& record() { return m_record; }
    const EngineImageRecord& record() const { return m_record; }
    std::mutex& mutex() { return m_mutex; }

    // What the engine's image-input lock and unlock callbacks do with the
    // record address they are given: follow the back pointer to the token
    // and hold its mutex. Null does nothing.
    static void lockRecord(const void* recordAddress);
    static void unlockRecord(const void* recordAddress);

private:
    EngineImageRecord m_record;
    std::mutex m_mutex;
};

// A token that owns a copy of a CPU image's pixels, 16-byte aligned.
class InputImageTokenBlend : public InputImageToken {
public:
    InputImageTokenBlend* asBlendToken() override;

    Vector<std::uint8_t>& pixels() { return m_pixels; }
    std::uint64_t pixelBytes() const { return m_pixelBytes; }
    void setPixelBytes(std::uint64_t bytes) { m_pixelBytes = bytes; }

private:
    Vector<std::uint8_t> m_pixels;
    std::uint64_t m_pixelBytes = 0;
};

// Bytes of the base level of a CPU image; `fallback` for formats the framework
// does not know. The sRGB (0x20) and 0x80 bits do not change the size.
std::uint64_t cpuImageBytes(std::uint32_t width, std::uint32_t height, std::uint32_t pixelFormat,
                            std::uint64_t fallback);

} // namespace Details

class InputImage;
using InputImageSPtr = std::shared_ptr<InputImage>;

class InputImage {
public:
    // Holds the token's mutex, marking the image modified, while it lives.
    class ScopedAccess {
    public:
        explicit ScopedAccess(const InputImageSPtr& image);
        ~ScopedAccess();
        ScopedAccess(const ScopedAccess&) = delete;
        ScopedAccess& operator=(const ScopedAccess&) = delete;

        TextureInputDescription* getDescription();
        // The size of a CPU image's pixel copy, 0 for other images.
        std::uint64_t getPixelBytes() const;

    private:
        InputImageSPtr m_image;
    };

    // Takes the token over.
    explicit InputImage(Details::InputImageToken* token);
    InputImage(const InputImage&) = delete;
    InputImage& operator=(const InputImage&) = delete;
    ~InputImage();

    static InputImageSPtr create(const TextureInputDescription& description);
    // Copies the pixels when the size is known (a null pointer then gives
    // zeroed pixels); empty when no pixels can be pointed at.
    static InputImageSPtr create(const CpuTexture& texture, std::uint64_t fallbackBytes);

    bool takeModified();
    Details::InputImageToken* getToken() const { return m_token.get(); }

private:
    bool m_modified = true;
    FrameworkPtr<Details::InputImageToken> m_token;
};

} // namespace Nimbra
