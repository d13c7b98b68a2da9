// Every codec a user's photograph may need, in the process-wide codec manager.
#pragma once

namespace Tev::Image::Codec {

// Registers the FreeImage, DDS and PSD factories once per process, whichever
// of the program's start-up and the cooker's set-up comes first: a photograph
// the README says the program reads must not wait for the first cook.
void registerPhotographCodecs();

} // namespace Tev::Image::Codec
