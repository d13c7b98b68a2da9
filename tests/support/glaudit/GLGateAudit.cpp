// A library preloaded into the program (LD_PRELOAD) that finds the OpenGL
// calls made outside the process-wide gate, from the driver's side: it
// stands in for the entry points through which the software driver walks
// other contexts' pending work or links and frees its own (draws, clears,
// texture and framebuffer binds, uploads, read-backs, mipmaps, blits,
// flushes, deletes, swaps and context switches), both as the library's own
// symbols and as what glXGetProcAddress(ARB) and eglGetProcAddress hand out.
// The gate tells it how many levels each thread holds through
// tev_gl_gate_audit_levels, which it looks up only when this library is
// loaded.
//
// Each call outside the gate is recorded once for its call site (its
// function and the return addresses above it): the function, whether it is
// GL work ("work") or only a switch of the current context or a fence
// ("switch", which neither walks the other contexts nor links or frees a
// list of the driver's), the thread's name and the stack as module+offset
// with the symbol where the module exports one. The records go, as they are
// found, to the file named by TEV_GL_AUDIT_REPORT ("%p" in it becomes the
// process id), after a first line once the gate has told its first levels,
// and at the process's exit a last line with the counts of calls.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <EGL/egl.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// How many return addresses tell one call site from another, and how many
// a record shows.
constexpr int kSiteFrames = 10;
constexpr int kShownFrames = 32;

thread_local int t_levels = 0;
std::atomic<bool> g_gateTold{false};
std::atomic<std::uint64_t> g_calls{0};
std::atomic<std::uint64_t> g_ungated{0};

struct Report {
    std::mutex mutex;
    std::set<std::vector<void*>> sites;
    std::string path;
    bool pathRead = false;
};

// Never destroyed: threads may call GL while the process ends.
Report& report()
{
    static Report* const instance = new Report;
    return *instance;
}

// With the lock.
FILE* openReport(Report& r)
{
    if (!r.pathRead) {
        r.pathRead = true;
        if (const char* named = std::getenv("TEV_GL_AUDIT_REPORT")) {
            r.path = named;
            const std::size_t pid = r.path.find("%p");
            if (pid != std::string::npos)
                r.path.replace(pid, 2, std::to_string(getpid()));
        }
    }
    if (r.path.empty())
        return nullptr;
    return std::fopen(r.path.c_str(), "a");
}

std::string frameText(void* address)
{
    char line[64];
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) {
        std::snprintf(line, sizeof line, "%p", address);
        return line;
    }
    // One byte back: the return address may be the first of the next line.
    const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
    std::snprintf(line, sizeof line, "+0x%zx", static_cast<std::size_t>(offset));
    std::string text = std::string(info.dli_fname) + line;
    if (info.dli_sname) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        text += " ";
        text += status == 0 && demangled ? demangled : info.dli_sname;
        std::free(demangled);
    }
    return text;
}

// Called from each stand-in before it passes the call on; kept out of line
// so that the two frames above the caller's are always its own and the
// stand-in's.
__attribute__((noinline)) void audit(const char* function, const char* kind)
{
    g_calls.fetch_add(1, std::memory_order_relaxed);
    if (t_levels > 0)
        return;
    g_ungated.fetch_add(1, std::memory_order_relaxed);
    void* frames[kShownFrames + 2];
    const int depth = backtrace(frames, kShownFrames + 2);
    if (depth <= 2)
        return;
    std::vector<void*> site(frames + 2, frames + std::min(depth, kSiteFrames + 2));
    site.insert(site.begin(), const_cast<char*>(function));
    Report& r = report();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.sites.insert(site).second)
        return;
    FILE* file = openReport(r);
    if (!file)
        return;
    char thread[16] = {};
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    std::fprintf(file, "ungated %s %s thread \"%s\"\n", function, kind, thread);
    for (int i = 2; i < depth; ++i)
        std::fprintf(file, "  #%d %s\n", i - 2, frameText(frames[i]).c_str());
    std::fclose(file);
}

__attribute__((destructor)) void writeCounts()
{
    const std::uint64_t calls = g_calls.load();
    if (calls == 0 && !g_gateTold.load())
        return;
    Report& r = report();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (FILE* file = openReport(r)) {
        std::fprintf(file, "counts calls %llu ungated %llu sites %zu gate %s\n",
                     static_cast<unsigned long long>(calls), static_cast<unsigned long long>(g_ungated.load()),
                     r.sites.size(), g_gateTold.load() ? "told" : "silent");
        std::fclose(file);
    }
}

// The stand-ins by name, for the proc-address functions.
std::map<std::string, void (*)()>& standIns()
{
    static auto* const table = new std::map<std::string, void (*)()>;
    return *table;
}

struct StandIn {
    StandIn(const char* name, void (*function)()) { standIns()[name] = function; }
};

using ProcAddress = void (*(*)(const GLubyte*))();

void (*realProcAddress(const char* name))()
{
    static const auto real = reinterpret_cast<ProcAddress>(dlsym(RTLD_NEXT, "glXGetProcAddressARB"));
    return real ? real(reinterpret_cast<const GLubyte*>(name)) : nullptr;
}

// The driver's function of that name: the next library's symbol, or what
// its proc-address function hands out.
void* resolve(const char* name)
{
    if (void* next = dlsym(RTLD_NEXT, name))
        return next;
    if (auto proc = realProcAddress(name))
        return reinterpret_cast<void*>(proc);
    std::fprintf(stderr, "GL gate audit: no %s to pass a call on to\n", name);
    std::abort();
}

// What a proc-address function hands out for `name`, found as `found`: the
// stand-in where there is one.
template <typename Pointer>
Pointer standInFor(const char* name, Pointer found)
{
    if (!found || !name)
        return found;
    const auto it = standIns().find(name);
    return it == standIns().end() ? found : reinterpret_cast<Pointer>(it->second);
}

// The unwinder loads itself at the first backtrace: not inside a call.
__attribute__((constructor)) void warmUp()
{
    void* frames[2];
    backtrace(frames, 2);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void tev_gl_gate_audit_levels(int levels)
{
    t_levels = levels;
    if (g_gateTold.exchange(true))
        return;
    Report& r = report();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (FILE* file = openReport(r)) {
        std::fprintf(file, "gate told\n");
        std::fclose(file);
    }
}

#define TEV_STAND_IN_OF(kind, ret, name, params, args)                                                         \
    __attribute__((visibility("default"))) ret name params                                                   \
    {                                                                                                        \
        using Real = ret(*) params;                                                                          \
        static const Real real = reinterpret_cast<Real>(resolve(#name));                                     \
        audit(#name, kind);                                                                                  \
        return real args;                                                                                    \
    }                                                                                                        \
    static const StandIn standIn_##name(#name, reinterpret_cast<void (*)()>(&name));
#define TEV_STAND_IN(ret, name, params, args) TEV_STAND_IN_OF("work", ret, name, params, args)
#define TEV_SWITCH(ret, name, params, args) TEV_STAND_IN_OF("switch", ret, name, params, args)

// Draws and compute.
TEV_STAND_IN(void, glDrawArrays, (GLenum m, GLint f, GLsizei c), (m, f, c))
TEV_STAND_IN(void, glDrawElements, (GLenum m, GLsizei c, GLenum t, const void* i), (m, c, t, i))
TEV_STAND_IN(void, glDrawRangeElements, (GLenum m, GLuint s, GLuint e, GLsizei c, GLenum t, const void* i),
             (m, s, e, c, t, i))
TEV_STAND_IN(void, glDrawArraysInstanced, (GLenum m, GLint f, GLsizei c, GLsizei n), (m, f, c, n))
TEV_STAND_IN(void, glDrawElementsInstanced, (GLenum m, GLsizei c, GLenum t, const void* i, GLsizei n),
             (m, c, t, i, n))
TEV_STAND_IN(void, glDrawElementsBaseVertex, (GLenum m, GLsizei c, GLenum t, const void* i, GLint b),
             (m, c, t, i, b))
TEV_STAND_IN(void, glDrawElementsInstancedBaseVertex,
             (GLenum m, GLsizei c, GLenum t, const void* i, GLsizei n, GLint b), (m, c, t, i, n, b))
TEV_STAND_IN(void, glDrawArraysIndirect, (GLenum m, const void* i), (m, i))
TEV_STAND_IN(void, glDrawElementsIndirect, (GLenum m, GLenum t, const void* i), (m, t, i))
TEV_STAND_IN(void, glMultiDrawArrays, (GLenum m, const GLint* f, const GLsizei* c, GLsizei n), (m, f, c, n))
TEV_STAND_IN(void, glMultiDrawElements, (GLenum m, const GLsizei* c, GLenum t, const void* const* i, GLsizei n),
             (m, c, t, i, n))
TEV_STAND_IN(void, glDispatchCompute, (GLuint x, GLuint y, GLuint z), (x, y, z))

// Clears.
TEV_STAND_IN(void, glClear, (GLbitfield b), (b))
TEV_STAND_IN(void, glClearBufferfv, (GLenum b, GLint d, const GLfloat* v), (b, d, v))
TEV_STAND_IN(void, glClearBufferiv, (GLenum b, GLint d, const GLint* v), (b, d, v))
TEV_STAND_IN(void, glClearBufferuiv, (GLenum b, GLint d, const GLuint* v), (b, d, v))
TEV_STAND_IN(void, glClearBufferfi, (GLenum b, GLint d, GLfloat f, GLint s), (b, d, f, s))
TEV_STAND_IN(void, glClearTexImage, (GLuint t, GLint l, GLenum f, GLenum y, const void* d), (t, l, f, y, d))

// Binds of textures and framebuffers.
TEV_STAND_IN(void, glBindTexture, (GLenum t, GLuint n), (t, n))
TEV_STAND_IN(void, glBindTextures, (GLuint f, GLsizei c, const GLuint* t), (f, c, t))
TEV_STAND_IN(void, glBindImageTexture, (GLuint u, GLuint t, GLint l, GLboolean y, GLint a, GLenum c, GLenum f),
             (u, t, l, y, a, c, f))
TEV_STAND_IN(void, glBindFramebuffer, (GLenum t, GLuint f), (t, f))
TEV_STAND_IN(void, glBindFramebufferEXT, (GLenum t, GLuint f), (t, f))

// Uploads.
TEV_STAND_IN(void, glTexImage1D,
             (GLenum t, GLint l, GLint i, GLsizei w, GLint b, GLenum f, GLenum y, const void* p),
             (t, l, i, w, b, f, y, p))
TEV_STAND_IN(void, glTexImage2D,
             (GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum y, const void* p),
             (t, l, i, w, h, b, f, y, p))
TEV_STAND_IN(void, glTexImage3D,
             (GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLsizei d, GLint b, GLenum f, GLenum y,
              const void* p),
             (t, l, i, w, h, d, b, f, y, p))
TEV_STAND_IN(void, glTexSubImage1D, (GLenum t, GLint l, GLint x, GLsizei w, GLenum f, GLenum y, const void* p),
             (t, l, x, w, f, y, p))
TEV_STAND_IN(void, glTexSubImage2D,
             (GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum e, const void* p),
             (t, l, x, y, w, h, f, e, p))
TEV_STAND_IN(void, glTexSubImage3D,
             (GLenum t, GLint l, GLint x, GLint y, GLint z, GLsizei w, GLsizei h, GLsizei d, GLenum f, GLenum e,
              const void* p),
             (t, l, x, y, z, w, h, d, f, e, p))
TEV_STAND_IN(void, glCompressedTexImage2D,
             (GLenum t, GLint l, GLenum i, GLsizei w, GLsizei h, GLint b, GLsizei s, const void* p),
             (t, l, i, w, h, b, s, p))
TEV_STAND_IN(void, glCompressedTexSubImage2D,
             (GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLsizei s, const void* p),
             (t, l, x, y, w, h, f, s, p))
TEV_STAND_IN(void, glTexStorage2D, (GLenum t, GLsizei l, GLenum i, GLsizei w, GLsizei h), (t, l, i, w, h))
TEV_STAND_IN(void, glTexStorage3D, (GLenum t, GLsizei l, GLenum i, GLsizei w, GLsizei h, GLsizei d),
             (t, l, i, w, h, d))
TEV_STAND_IN(void, glTexStorage2DMultisample,
             (GLenum t, GLsizei s, GLenum i, GLsizei w, GLsizei h, GLboolean f), (t, s, i, w, h, f))
TEV_STAND_IN(void, glTexImage2DMultisample, (GLenum t, GLsizei s, GLenum i, GLsizei w, GLsizei h, GLboolean f),
             (t, s, i, w, h, f))
TEV_STAND_IN(void, glRenderbufferStorage, (GLenum t, GLenum i, GLsizei w, GLsizei h), (t, i, w, h))
TEV_STAND_IN(void, glRenderbufferStorageMultisample, (GLenum t, GLsizei s, GLenum i, GLsizei w, GLsizei h),
             (t, s, i, w, h))
TEV_STAND_IN(void, glCopyTexImage2D, (GLenum t, GLint l, GLenum i, GLint x, GLint y, GLsizei w, GLsizei h, GLint b),
             (t, l, i, x, y, w, h, b))
TEV_STAND_IN(void, glCopyTexSubImage2D,
             (GLenum t, GLint l, GLint a, GLint b, GLint x, GLint y, GLsizei w, GLsizei h), (t, l, a, b, x, y, w, h))
TEV_STAND_IN(void, glBufferData, (GLenum t, GLsizeiptr s, const void* d, GLenum u), (t, s, d, u))
TEV_STAND_IN(void, glBufferSubData, (GLenum t, GLintptr o, GLsizeiptr s, const void* d), (t, o, s, d))
TEV_STAND_IN(void*, glMapBuffer, (GLenum t, GLenum a), (t, a))
TEV_STAND_IN(void*, glMapBufferRange, (GLenum t, GLintptr o, GLsizeiptr l, GLbitfield a), (t, o, l, a))
TEV_STAND_IN(GLboolean, glUnmapBuffer, (GLenum t), (t))

// Read-backs.
TEV_STAND_IN(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p),
             (x, y, w, h, f, t, p))
TEV_STAND_IN(void, glReadnPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, GLsizei s, void* p),
             (x, y, w, h, f, t, s, p))
TEV_STAND_IN(void, glGetTexImage, (GLenum t, GLint l, GLenum f, GLenum y, void* p), (t, l, f, y, p))
TEV_STAND_IN(void, glGetBufferSubData, (GLenum t, GLintptr o, GLsizeiptr s, void* d), (t, o, s, d))

// Mipmaps, blits and copies.
TEV_STAND_IN(void, glGenerateMipmap, (GLenum t), (t))
TEV_STAND_IN(void, glGenerateMipmapEXT, (GLenum t), (t))
TEV_STAND_IN(void, glBlitFramebuffer,
             (GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h, GLbitfield m, GLenum i),
             (a, b, c, d, e, f, g, h, m, i))
TEV_STAND_IN(void, glCopyImageSubData,
             (GLuint a, GLenum b, GLint c, GLint d, GLint e, GLint f, GLuint g, GLenum h, GLint i, GLint j, GLint k,
              GLint l, GLsizei m, GLsizei n, GLsizei o),
             (a, b, c, d, e, f, g, h, i, j, k, l, m, n, o))

// Flushes.
TEV_STAND_IN(void, glFlush, (), ())
TEV_STAND_IN(void, glFinish, (), ())
TEV_SWITCH(GLsync, glFenceSync, (GLenum c, GLbitfield f), (c, f))
TEV_SWITCH(GLenum, glClientWaitSync, (GLsync s, GLbitfield f, GLuint64 t), (s, f, t))

// Deletes.
TEV_STAND_IN(void, glDeleteTextures, (GLsizei n, const GLuint* t), (n, t))
TEV_STAND_IN(void, glDeleteFramebuffers, (GLsizei n, const GLuint* f), (n, f))
TEV_STAND_IN(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* r), (n, r))
TEV_STAND_IN(void, glDeleteBuffers, (GLsizei n, const GLuint* b), (n, b))

// Swaps, and switches of the current context (a release flushes).
TEV_STAND_IN(void, glXSwapBuffers, (Display * d, GLXDrawable w), (d, w))
TEV_SWITCH(Bool, glXMakeCurrent, (Display * d, GLXDrawable w, GLXContext c), (d, w, c))
TEV_SWITCH(Bool, glXMakeContextCurrent, (Display * d, GLXDrawable w, GLXDrawable r, GLXContext c), (d, w, r, c))
TEV_SWITCH(EGLBoolean, eglMakeCurrent, (EGLDisplay d, EGLSurface w, EGLSurface r, EGLContext c), (d, w, r, c))
TEV_STAND_IN(EGLBoolean, eglSwapBuffers, (EGLDisplay d, EGLSurface s), (d, s))

#undef TEV_SWITCH
#undef TEV_STAND_IN
#undef TEV_STAND_IN_OF

__attribute__((visibility("default"))) __GLXextFuncPtr glXGetProcAddressARB(const GLubyte* name)
{
    return standInFor(reinterpret_cast<const char*>(name), realProcAddress(reinterpret_cast<const char*>(name)));
}

__attribute__((visibility("default"))) __GLXextFuncPtr glXGetProcAddress(const GLubyte* name)
{
    return glXGetProcAddressARB(name);
}

__attribute__((visibility("default"))) __eglMustCastToProperFunctionPointerType eglGetProcAddress(const char* name)
{
    using Real = __eglMustCastToProperFunctionPointerType (*)(const char*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
    return standInFor(name, real ? real(name) : nullptr);
}

} // extern "C"
