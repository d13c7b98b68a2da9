// One 4096 x 4096 photograph (the astronaut picture repeated) through the
// image variant of "Image to Material" to its six channels, and "Base
// Material" below it at the same size, per iteration; a parameter of each
// changes every iteration so that everything renders again.
#include "FilterKit.h"

#include <benchmark/benchmark.h>

#include "nimbra/instances/InputImage.h"

#include <epoxy/gl.h>

#include <algorithm>

using namespace FilterTest;

namespace {

constexpr int kLog2Side = 12;

Picture largePhoto()
{
    const Picture tile = photograph("astronaut", 512);
    Picture photo;
    photo.width = photo.height = 1 << kLog2Side;
    photo.rgba.resize(std::size_t(photo.width) * std::size_t(photo.height) * 4);
    for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x)
            for (int c = 0; c < 4; ++c)
                photo.channel(x, y, c) = tile.at(x % tile.width, y % tile.height)[std::size_t(c)];
    return photo;
}

void ImageToMaterialOverBaseMaterial(benchmark::State& state)
{
    FilterRender render(std::vector<std::string>{"image_to_material.vgrar", "base_material.vgrar"});
    if (!render.ready()) {
        state.SkipWithError("the filter packages or the engine are not available");
        return;
    }
    Nimbra::GraphInstance* photo = render.instance("image_to_material_image");
    Nimbra::GraphInstance* base = render.instance("base_material");
    auto* scan = photo ? inputNamed<Nimbra::InputInstanceImage>(*photo, "scan1") : nullptr;
    if (!photo || !base || !scan || !setOutputSize(*photo, kLog2Side) || !setOutputSize(*base, kLog2Side)) {
        state.SkipWithError("the graphs do not take the photograph");
        return;
    }
    // Two textures of the photograph, swapped every iteration, make every
    // channel of the filter render again; every parameter of the base
    // material changes too.
    const Picture picture = largePhoto();
    // The channels stay on the GPU, as the application keeps them.
    render.host().setReadBack(false);
    const std::uint32_t textures[2] = {render.host().upload(picture, GL_RGBA8),
                                       render.host().upload(picture, GL_RGBA8)};
    const char* floats[] = {"roughness", "metallic", "height", "ambient_occlusion"};
    int iteration = 0;
    std::size_t fewest = 12;
    for (auto _ : state) {
        const int which = iteration++ % 2;
        scan->setImage(Nimbra::InputImage::create(Nimbra::TextureInputDescription::openGl(textures[which])));
        for (const char* name : floats)
            inputNamed<Nimbra::InputInstanceNumerical<float>>(*base, name)->setValue(which != 0 ? 0.25f : 0.75f);
        inputNamed<Nimbra::InputInstanceNumerical<Nimbra::Math::Vector4<float>>>(*base, "basecolor")
            ->setValue({0.5f, 0.5f, which != 0 ? 0.25f : 0.75f, 1.0f});
        const std::size_t channels = render.render(*base).size() + render.render(*photo).size();
        fewest = std::min(fewest, channels);
    }
    render.host().release(textures[0]);
    render.host().release(textures[1]);
    // The flat normal of the base material renders once only.
    if (fewest < 11)
        state.SkipWithError("not every channel rendered");
    state.counters["channels"] = double(fewest);
}

} // namespace

BENCHMARK(ImageToMaterialOverBaseMaterial)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

BENCHMARK_MAIN();
