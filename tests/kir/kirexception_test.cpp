// The error texts of the planar image library, their length limit and copies.
#include "kir/KIRException.h"

#include <gtest/gtest.h>

#include <string>

using namespace Velmora::KIR;

namespace {

// Pins the texts of the library's errors and how they are stored. Each error type has a default
// text, a caller may pass another, and both are read through message() of the common root type.
// The text is held by value with room for 255 characters, so it survives copying, slicing to the
// root type and the end of the string it came from.
TEST(KIRExceptionTest, EveryErrorCarriesItsFixedText)
{
    // The strings are compared by content, so any change of wording breaks the test. The temporary
    // error lives until the comparison is done, which keeps the returned pointer valid.
    EXPECT_STREQ(KIRException().message(), "Unknown exception");
    EXPECT_STREQ(InternalError().message(), "KIR: Internal Error");
    EXPECT_STREQ(LimitedByteAllocatorException().message(),
                 "KIR: attempt to allocate when the memory limit is reached");
    EXPECT_STREQ(LockableVecResetError().message(), "KIR: attempt to recreate vector when it was locked");
    EXPECT_STREQ(MismatchedImageCopyPixelsError().message(), "KIR: attempt to copy incompatiable images");
    EXPECT_STREQ(MismatchedImageTransformPixelsError().message(),
                 "KIR: attempt to run a transform on images with incompatiable geometry");
    EXPECT_STREQ(PlaneTileIteratorError().message(),
                 "KIR: attempt to access tile in an invalid way [mismatched obtain/release]");
    EXPECT_STREQ(StoragePlanesRecreateError().message(), "KIR: attempt to recreate planes when it was locked");
    EXPECT_STREQ(SubViewResetError().message(), "KIR: attempt to reset to an invalid subview");
    EXPECT_STREQ(SymbioticPlaneInvalidOperationError().message(),
                 "KIR: attempt to to perform an invalid operation on SymbioticPlaneInvalidOperationError");
}

TEST(KIRExceptionTest, TextsLongerThan255CharactersAreCut)
{
    const std::string exact(255, 'a');
    EXPECT_EQ(std::string(KIRException(exact.c_str()).message()), exact);
    const std::string longer = std::string(255, 'b') + "tail that is cut";
    // The derived types obey the same limit: 255 + 16 characters go in and the first 255 come out.
    EXPECT_EQ(std::string(LimitedByteAllocatorException(longer.c_str()).message()), std::string(255, 'b'));
    // A null text gives an empty message, not the default text of the constructor without
    // arguments.
    EXPECT_STREQ(KIRException(nullptr).message(), "");
}

TEST(KIRExceptionTest, CopiesAndCatchesThroughTheRootKeepTheText)
{
    const SubViewResetError original;
    // This slices the derived object down to its root, so the text must be stored in the root to
    // survive.
    KIRException copy = original;
    EXPECT_STREQ(copy.message(), original.message());
    // The assigned error is a temporary that is gone by the next line; the copy needs its own
    // characters.
    copy = KIRException("other");
    EXPECT_STREQ(copy.message(), "other");
    try {
        throw SymbioticPlaneInvalidOperationError("custom text");
    } catch (const KIRException& error) {
        EXPECT_STREQ(error.message(), "custom text");
    }
}

} // namespace
