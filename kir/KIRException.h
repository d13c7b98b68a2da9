// The errors of the planar image library: a fixed-size text buffer, so an
// error can be copied across the patch-match library's boundary without
// touching the heap.
#pragma once

namespace Velmora::KIR {

class KIRException {
public:
    static constexpr int BufferSize = 256;

    KIRException();
    explicit KIRException(const char* text);
    KIRException(const KIRException& other);
    KIRException& operator=(const KIRException& other);
    virtual ~KIRException();

    virtual const char* message() const;

private:
    void setText(const char* text);

    char m_text[BufferSize];
};

// One class per failure, each with its fixed text.
#define VELMORA_KIR_EXCEPTION(Name, Text)                                                                              \
    class Name : public KIRException {                                                                                 \
    public:                                                                                                            \
        Name() : KIRException(Text) {}                                                                                 \
        explicit Name(const char* text) : KIRException(text) {}                                                        \
    };

VELMORA_KIR_EXCEPTION(InternalError, "KIR: Internal Error")
VELMORA_KIR_EXCEPTION(LimitedByteAllocatorException, "KIR: attempt to allocate when the memory limit is reached")
VELMORA_KIR_EXCEPTION(LockableVecResetError, "KIR: attempt to recreate vector when it was locked")
VELMORA_KIR_EXCEPTION(MismatchedImageCopyPixelsError, "KIR: attempt to copy incompatiable images")
VELMORA_KIR_EXCEPTION(MismatchedImageTransformPixelsError,
                      "KIR: attempt to run a transform on images with incompatiable geometry")
VELMORA_KIR_EXCEPTION(PlaneTileIteratorError, "KIR: attempt to access tile in an invalid way [mismatched obtain/release]")
VELMORA_KIR_EXCEPTION(StoragePlanesRecreateError, "KIR: attempt to recreate planes when it was locked")
VELMORA_KIR_EXCEPTION(SubViewResetError, "KIR: attempt to reset to an invalid subview")
VELMORA_KIR_EXCEPTION(SymbioticPlaneInvalidOperationError,
                      "KIR: attempt to to perform an invalid operation on SymbioticPlaneInvalidOperationError")
// A colour-space conversion that has no kernel for its depths, colour models
// or layout; raised before anything is allocated.
VELMORA_KIR_EXCEPTION(UnsupportedColorSpaceConversionError, "KIR: attempt to run a colour-space conversion that does not exist")

#undef VELMORA_KIR_EXCEPTION

} // namespace Velmora::KIR
