/*
 * Wraps a texture name or a copy of CPU pixels in a token whose record the engine reads by
 * address. The record leads back to its token, so the engine callbacks, given only that address,
 * take the same mutex as the host's ScopedAccess. Creation fills the record first and hands the
 * token to a shared image last; for CPU images it also points the record at an aligned buffer
 * owned by the token.
 */
#include "nimbra/instances/InputImage.h"

#include <cstring>
#include <new>

namespace Nimbra {

namespace {


template <class T>
void writeAt(std::uint8_t* bytes, std::size_t offset, T value)
{
    // Copied bytewise because the description is a plain byte array, which promises no alignment
    // for T.
    std::memcpy(bytes + offset, &value, sizeof(T));
}

template <class T>
T readAt(const std::uint8_t* bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

} // namespace

TextureInputDescription TextureInputDescription::openGl(std::uint32_t textureName)
{
    TextureInputDescription description;
    writeAt(description.bytes, offsetof(SorbexImageInput, textureName), textureName);
    writeAt(description.bytes, offsetof(SorbexImageInput, platform), std::uint32_t(SORBEX_PLATFORM_OGL3));
    return description;
}

std::uint32_t TextureInputDescription::textureName() const
{
    return readAt<std::uint32_t>(bytes, offsetof(SorbexImageInput, textureName));
}

std::uint32_t TextureInputDescription::platform() const
{
    return readAt<std::uint32_t>(bytes, offsetof(SorbexImageInput, platform));
}

namespace Details {

InputImageToken::InputImageToken()
{
    // The address is fixed for the token's life, which is why tokens cannot be copied.
    m_record.token = this;
}

InputImageToken::~InputImageToken() = default;

InputImageTokenBlend* InputImageToken::asBlendToken()
{
    return nullptr;
}

void InputImageToken::lockRecord(const void* recordAddress)
{
    // The mutex stays held on return, until unlockRecord gets the same address on the same thread.
    // It is not recursive, so a thread inside a ScopedAccess of this image must not call this.
    if (recordAddress)
        static_cast<const EngineImageRecord*>(recordAddress)->token->mutex().lock();
}

void InputImageToken::unlockRecord(const void* recordAddress)
{
    if (recordAddress)
        static_cast<const EngineImageRecord*>(recordAddress)->token->mutex().unlock();
}

InputImageTokenBlend* InputImageTokenBlend::asBlendToken()
{
    return this;
}

std::uint64_t cpuImageBytes(std::uint32_t width, std::uint32_t height, std::uint32_t pixelFormat,
                            std::uint64_t fallback)
{
    // Widened before multiplying, so that neither the product nor the byte counts below wrap at 32
    // bits.
    const std::uint64_t pixels = std::uint64_t(width) * height;
    // Sides round up to whole 4x4 blocks: 5x5 pixels take 2x2 blocks, which is 32 bytes at 8 bytes
    // per block.
    const std::uint64_t blocks = std::uint64_t((width + 3) / 4) * ((height + 3) / 4);
    // Clears bits 0x20 and 0x80, so 0x20 is sized like format 0, at 4 bytes per pixel.
    switch (pixelFormat & ~0xA0u) {
    case 0:
    case 4:
    case 76:
        return pixels * 4;
    case 8:
        return pixels * 3;
    case 12:
        return pixels;
    case 16:
    case 20:
    case 80:
    case 84:
        return pixels * 8;
    case 24:
    case 88:
        return pixels * 6;
    case 28:
    case 92:
        return pixels * 2;
    case 64:
    case 68:
        return pixels * 16;
    case 72:
        return pixels * 12;
    case 1:
    case 25:
        return blocks * 8;
    case 5:
    case 9:
    case 13:
    case 17:
    case 21:
        return blocks * 16;
    default:
        return fallback;
    }
}

} // namespace Details

InputImage::ScopedAccess::ScopedAccess(const InputImageSPtr& image)
    : m_image(image)
{
    // The image must not be null. Holding the shared pointer as a member keeps the mutex alive
    // until the destructor has unlocked it.
    m_image->m_token->mutex().lock();
    m_image->m_modified = true;
}

InputImage::ScopedAccess::~ScopedAccess()
{
    m_image->m_token->mutex().unlock();
}

TextureInputDescription* InputImage::ScopedAccess::getDescription()
{
    // Points into the live record, so use it only while this access exists.
    return &m_image->m_token->record().description;
}

std::uint64_t InputImage::ScopedAccess::getPixelBytes() const
{
    const Details::InputImageTokenBlend* blend = m_image->m_token->asBlendToken();
    return blend ? blend->pixelBytes() : 0;
}

InputImage::InputImage(Details::InputImageToken* token)
    : m_token(token)
{
}

InputImage::~InputImage() = default;

namespace {

InputImageSPtr wrap(FrameworkPtr<Details::InputImageToken> token)
{
    // The token is released only after the image exists; if the allocation throws, the local
    // pointer still frees it.
    InputImageSPtr image = std::allocate_shared<InputImage>(aligned_allocator<InputImage>(), token.get());
    token.release();
    return image;
}

} // namespace

InputImageSPtr InputImage::create(const TextureInputDescription& description)
{
    FrameworkPtr<Details::InputImageToken> token(Details::createObject<Details::InputImageToken>());
    if (!token)
        throw std::bad_alloc();
    token->record().description = description;
    return wrap(std::move(token));
}

InputImageSPtr InputImage::create(const CpuTexture& texture, std::uint64_t fallbackBytes)
{
    FrameworkPtr<Details::InputImageTokenBlend> token(Details::createObject<Details::InputImageTokenBlend>());
    if (!token)
        throw std::bad_alloc();
    std::uint8_t* bytes = token->record().description.bytes;
    // Pixels in memory: the record's platform word stays 0.
    std::memcpy(bytes, &texture, sizeof(CpuTexture));
    // The record carries size, format and mipmap count a second time after its first 16 bytes, and
    // both sets must agree.
    writeAt<std::uint32_t>(bytes, offsetof(SorbexImageInput, widthAgain), texture.width);
    writeAt<std::uint32_t>(bytes, offsetof(SorbexImageInput, heightAgain), texture.height);
    bytes[offsetof(SorbexImageInput, pixelFormatAgain)] = texture.pixelFormat;
    bytes[offsetof(SorbexImageInput, mipmapCountAgain)] = texture.mipmaps;

    const std::uint64_t size = Details::cpuImageBytes(texture.width, texture.height, texture.pixelFormat, fallbackBytes);
    if (size != 0) {
        token->setPixelBytes(size);
        Vector<std::uint8_t>& pixels = token->pixels();
        // The 15 spare bytes leave room to round the start up: data at 0x1009 gives 0x1010. The
        // vector must not be resized afterwards, as the record points into it.
        pixels.resize(std::size_t(size) + 15);
        const auto address = reinterpret_cast<std::uintptr_t>(pixels.data());
        auto* aligned = reinterpret_cast<std::uint8_t*>((address + 15) & ~std::uintptr_t(15));
        // The host's buffer must hold at least size bytes, which for an unknown format means
        // fallbackBytes.
        if (texture.pixels)
            std::memcpy(aligned, texture.pixels, std::size_t(size));
        const void* pointer = aligned;
        std::memcpy(bytes + offsetof(SorbexImageInput, pixels), &pointer, sizeof(pointer));
    }
    // Null only if the size came out as 0 and the host passed no pixels. With size 0 and a host
    // pointer, the record keeps that pointer, so the host's memory must outlive its use.
    if (!readAt<const void*>(bytes, offsetof(SorbexImageInput, pixels)))
        return InputImageSPtr();
    return wrap(FrameworkPtr<Details::InputImageToken>(token.release()));
}

bool InputImage::takeModified()
{
    // The flag starts true, so the first call reports a new image as modified even if no
    // ScopedAccess was ever taken.
    const bool modified = m_modified;
    m_modified = false;
    return modified;
}

} // namespace Nimbra
