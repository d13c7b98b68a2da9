// The built-in patch-match fills: "Image Lumarest" fills the hole a custom
// mask marks in one image, "Material Lumarest" fills every channel of a
// material with the same patch correspondences (a reference channel stacked
// from the material's channels is synthesised first and its field read back
// for every channel). Also the process-wide set-up of the patch-match
// library and the synthesis settings made from the parameters.
//
// Threads: one filter object is shared by every evaluation of its name, and
// compute uses the library's option map and allocator without a lock:
// evaluations run one at a time (the evaluation manager sees to it).
#pragma once

#include "filters/base/FilterBase.h"

#include "renderablebase/descriptions/RenderableIODesc.h"

#include "vlmrpm/SynthesisParameters.h"

#include <QString>

#include <cstdint>
#include <map>
#include <string>

namespace cv {
class Mat;
}

namespace Velmora::KIR {
class EndosymbiontPlane;
class LimitedAlignedByteMemoryAllocator;
} // namespace Velmora::KIR

namespace Tev::Filters {

class PatchMatchFilter : public FilterBase {
public:
    static constexpr uint32_t SrcPositionUid = 20;
    static constexpr uint32_t TgtPositionUid = 21;
    static constexpr uint32_t TgtMaskUid = 22;
    static constexpr uint32_t IncreaseDetailsUid = 10;
    static constexpr uint32_t SearchCropFactorUid = 11;
    static constexpr uint32_t ColorAdaptationUid = 12;
    static constexpr uint32_t RotationAdaptationUid = 13;
    static constexpr uint32_t UseMirrorUid = 14;
    static constexpr uint32_t UseScaleUid = 15;

    static const QString& materialFilterName(); // "Material Lumarest"
    static const QString& imageFilterName();    // "Image Lumarest"

    explicit PatchMatchFilter(bool materialMode);
    ~PatchMatchFilter() override;

    // Takes each present and valid value; the others keep their last value,
    // except the mask, which is none when the values hold no valid one.
    void setParameters(const Tev::RenderableBase::ParameterValues& values) override;
    const Tev::RenderableBase::RenderableIODesc& getIODesc() const override;
    // No mask is painted yet: none, or a mask on the CPU none of whose grey
    // levels is above zero, whatever its size and its bytes.
    bool waitsForMask() const;
    // While the filter waits for a mask, and when no input is larger than
    // 32 x 32 pixels (only the stand-ins of channels no layer below makes),
    // every input comes back unchanged under the output of its usage with
    // a line at the info level saying why (after the one that announces
    // the computation, for a painted mask). Otherwise 16-bit four-channel
    // surfaces under the output uids; empty with a logged error for every
    // failure found here. An adaptation level outside its table (std::out_of_range),
    // a search rectangle outside a channel (SubViewResetError) and a field
    // file that cannot be opened (Velmora::PM::Exception) leave to the
    // caller.
    Tev::RenderableBase::Results compute(const Tev::RenderableBase::Results& inputs) override;
    bool isMaterialFilter() const override;

    // The settings of a run; also brings the option map's "-increase_details"
    // in line with the parameter.
    Velmora::PM::SynthesisParameters makeSynthesisParameters() const;

    // Current values.
    bool increaseDetails() const { return m_increaseDetails; }
    uint32_t searchCropFactor() const { return m_searchCropFactor; }
    int32_t colorAdaptation() const { return m_colorAdaptation; }
    int32_t rotationAdaptation() const { return m_rotationAdaptation; }
    bool useMirror() const { return m_useMirror; }
    bool useScale() const { return m_useScale; }
    const Tev::RenderableBase::CrucSurfaceSPtr& customMask() const { return m_customMask; }

    // The library, once per process. Initialising twice fails with an error.
    static bool initializePatchMatchLibrary();
    static bool isPatchMatchLibraryInitialized();
    static void terminatePatchMatchLibrary();
    // The option map and allocator of the initialised library (null before).
    static std::map<std::string, std::string>* libraryOptions();
    static Velmora::KIR::LimitedAlignedByteMemoryAllocator* libraryAllocator();
    // "-cores" for an ideal thread count: one less, at least 1.
    static std::string coresOption(int idealThreadCount);

    // Makes the plane view the matrix's pixels; the matrix must outlive it.
    // 8-bit, 16-bit and float depths; others throw a KIRException.
    static void wrapMatrixAsPlane(const cv::Mat& matrix, Velmora::KIR::EndosymbiontPlane& plane);

    // Where the material mode keeps its nearest-neighbour field.
    static QString fieldFilePath();

private:
    Tev::RenderableBase::Results computeFill(const Tev::RenderableBase::Results& inputs);
    Tev::RenderableBase::Results passThrough(const Tev::RenderableBase::Results& inputs) const;

    bool m_materialMode;
    bool m_increaseDetails = false;
    uint32_t m_searchCropFactor = 2;
    int32_t m_colorAdaptation = 0;
    int32_t m_rotationAdaptation = 0;
    bool m_useMirror;
    bool m_useScale = false;
    Tev::RenderableBase::CrucSurfaceSPtr m_customMask;
    Tev::RenderableBase::RenderableIODesc m_ioDesc;
};

} // namespace Tev::Filters
