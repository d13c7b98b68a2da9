// The two reference images a filter test reads, lent to the engine as GL
// textures through its context's image-lock callback; each texture is made
// on the first lock of its image.
#pragma once

#include "CpuReferences.h"
#include "EngineLibrary.h"
#include "ImageInputRecord.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

namespace Tev::Test::Cpu {

class HostImages {
public:
    HostImages() = default;
    HostImages(const HostImages&) = delete;
    HostImages& operator=(const HostImages&) = delete;
    ~HostImages()
    {
        if (current() == this)
            current() = nullptr;
    }

    // Takes the context's image-lock callback; the context lends the images
    // of one holder at a time.
    void lendTo(engine_context* context)
    {
        current() = this;
        EngineLibrary::instance().sorbexContextSetCallback(context, 9, reinterpret_cast<sorbex_callback>(onLock));
    }

    // Deletes the textures made so far, while the GL context is current.
    void releaseTextures()
    {
        for (uint32_t& name : textures)
            if (name) {
                GLuint n = name;
                glDeleteTextures(1, &n);
                name = 0;
            }
    }

    Inputs inputs;
    // The image of each binary input, by input index: 0 for a, 1 for b.
    std::vector<int> imageOfInput;

private:
    static HostImages*& current()
    {
        static HostImages* images = nullptr;
        return images;
    }

    static void onLock(engine_handle*, void*, uint32_t input, const void** value, uint32_t*)
    {
        HostImages* self = current();
        if (!self || input >= self->imageOfInput.size() || *value)
            return;
        const int which = self->imageOfInput[input];
        if (!self->textures[which]) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            const Image& image = which == 0 ? self->inputs.a : self->inputs.b;
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, imageSize, imageSize, 0, GL_RGBA, GL_FLOAT,
                         image.pixels.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            self->textures[which] = name;
            self->lent[which] = textureRecord(name);
        }
        *value = &self->lent[which];
    }

    uint32_t textures[2] = {0, 0};
    SorbexImageInput lent[2] = {};
};

} // namespace Tev::Test::Cpu
