// The error of the patch-match library: a fixed-size text, so an error can
// cross the boundary between the library and its client without the heap.
#pragma once

namespace Velmora::PM {

class Exception {
public:
    static constexpr int BufferSize = 256;

    explicit Exception(const char* text);
    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    virtual ~Exception();

    operator const char*() const { return m_text; }
    const char* text() const { return m_text; }

private:
    char m_text[BufferSize];
};

} // namespace Velmora::PM
