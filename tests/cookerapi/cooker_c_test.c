/* Calls the 21 functions of the flat cooker interface from C. Arguments:
 * a package that cooks, and a folder for scratch files. Exit code 0 when
 * every check held; each failed check is printed. */
#include "cooker/api/SorbexCooker.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Failed checks only add to this count, so one run reports them all; main turns it into the exit
   code. */
static int failures = 0;

/* Each argument is evaluated once, which matters because most are calls that change the context or
   handle. Values pass through long long, so pointers are compared first and the result of 0 or 1
   is checked. */
#define CHECK_EQ(actual, expected)                                                                        \
    do {                                                                                                  \
        long long a_ = (long long)(actual), e_ = (long long)(expected);                                   \
        if (a_ != e_) {                                                                                   \
            fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #actual, a_, e_); \
            ++failures;                                                                                   \
        }                                                                                                 \
    } while (0)

static int stages[16];
static int stageCount = 0;
/* Holds copies of the first 64 messages, each cut to 511 characters plus the terminator. */
static char logs[64][512];
static int logLevels[64];
static int logCount = 0;

static void onProgress(SorbexCookerHandle* handle, int32_t stage)
{
    (void)handle;
    /* Stages past the sixteenth are dropped, so stageCount never exceeds the array. */
    if (stageCount < 16)
        stages[stageCount++] = stage;
}

static void onLog(SorbexCookerHandle* handle, int32_t level, const char* text)
{
    (void)handle;
    if (logCount < 64) {
        logLevels[logCount] = level;
        snprintf(logs[logCount], sizeof logs[logCount], "%s", text);
        ++logCount;
    }
}

/* Widens byte by byte, which is right for ASCII text only. The capacity includes the terminator
   and must be at least 1; longer text is cut. */
static void widen(const char* text, char16_t* out, size_t capacity)
{
    size_t i = 0;
    /* The cast stops a byte above 0x7F from being sign-extended where char is signed: 0xC3 becomes
       0x00C3, not 0xFFC3. */
    for (; text[i] != '\0' && i + 1 < capacity; ++i)
        out[i] = (unsigned char)text[i];
    out[i] = 0;
}

static void writeFile(const char* path, const char* content)
{
    FILE* file = fopen(path, "wb");
    if (file == NULL) {
        fprintf(stderr, "cannot write %s\n", path);
        /* Exit code 2 marks a setup problem, as for missing arguments, and keeps it apart from the
           1 of failed checks. */
        exit(2);
    }
    fputs(content, file);
    fclose(file);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: cooker_c_test <package> <scratch folder>\n");
        return 2;
    }
    const char* package = argv[1];
    char broken[1024], empty[1024], filled[1024], missing[1024];
    snprintf(broken, sizeof broken, "%s/broken.vgr", argv[2]);
    snprintf(empty, sizeof empty, "%s/empty.bin", argv[2]);
    snprintf(filled, sizeof filled, "%s/filled.bin", argv[2]);
    /* This path is only named, never written; the scratch folder must not already hold such a
       file. */
    snprintf(missing, sizeof missing, "%s/missing.vgr", argv[2]);
    /* The XML stops inside open elements, so the file can be pushed but not read when cooking
       starts. */
    writeFile(broken, "<?xml version=\"1.0\"?><package><identifier v=\"x\"/><content><graph>");
    writeFile(empty, "");
    writeFile(filled, "data");

    /* Contexts. */
    SorbexCookerContext* context = (SorbexCookerContext*)0x1;
    CHECK_EQ(sorbexCookerContextInit(NULL, 0x20000), 3);
    /* Versions up to 0x2FFFF are accepted here while 0x30000 is refused, and a refusal must leave
       the caller's pointer at its marker value 0x1. */
    CHECK_EQ(sorbexCookerContextInit(&context, 0x30000), 14);
    CHECK_EQ(context == (SorbexCookerContext*)0x1, 1);
    CHECK_EQ(sorbexCookerContextInit(&context, 0x2FFFF), 0);
    CHECK_EQ(sorbexCookerContextRelease(context), 0);
    CHECK_EQ(sorbexCookerContextRelease(NULL), 3);
    CHECK_EQ(sorbexCookerContextInit(&context, SORBEX_COOKER_VERSION), 0);
    CHECK_EQ(sorbexCookerContextSetOption(context, 10, 1), 3);
    CHECK_EQ(sorbexCookerContextSetOption(context, -1, 1), 3);
    CHECK_EQ(sorbexCookerContextSetOption(NULL, 0, 1), 3);
    /* Option 9 is accepted while 10 and -1 are refused, which pins both ends of the range. */
    CHECK_EQ(sorbexCookerContextSetOption(context, 9, 1), 0);
    CHECK_EQ(sorbexCookerContextSetCallback(context, 3, NULL), 3);
    CHECK_EQ(sorbexCookerContextSetCallback(context, -1, NULL), 3);
    /* The cast drops the signature, so the compiler cannot check it: slot 0 must get the progress
       function and slot 1 the log function. */
    CHECK_EQ(sorbexCookerContextSetCallback(context, 0, (SorbexCookerCallback)onProgress), 0);
    CHECK_EQ(sorbexCookerContextSetCallback(context, 1, (SorbexCookerCallback)onLog), 0);

    /* Handles and their inputs. */
    SorbexCookerHandle* handle = NULL;
    CHECK_EQ(sorbexCookerHandleInit(NULL, context), 3);
    CHECK_EQ(sorbexCookerHandleInit(&handle, NULL), 3);
    CHECK_EQ(sorbexCookerHandleInit(&handle, context), 0);
    const void* data = NULL;
    uint64_t size = 0;
    const char* text = NULL;
    CHECK_EQ(sorbexCookerHandleGetArchive(handle, NULL, &data, &size), 13);
    CHECK_EQ(sorbexCookerHandleGetAssembly(handle, &data, &size), 13);
    CHECK_EQ(sorbexCookerHandleGetIODesc(handle, &text), 13);
    /* A null output pointer is reported as 3 even though no result exists yet, which alone would
       give 13. */
    CHECK_EQ(sorbexCookerHandleGetIODesc(handle, NULL), 3);
    CHECK_EQ(sorbexCookerHandleCook(handle), 8);
    /* Cooking without a package is refused before the first stage is announced. */
    CHECK_EQ(stageCount, 0);
    CHECK_EQ(sorbexCookerHandleCook(NULL), 3);

    char16_t wide[1024];
    CHECK_EQ(sorbexCookerHandlePushPackageFileA(handle, NULL), 3);
    CHECK_EQ(sorbexCookerHandlePushPackageFileA(NULL, package), 3);
    widen(missing, wide, 1024);
    CHECK_EQ(sorbexCookerHandlePushPackageFileW(handle, wide), 6);
    CHECK_EQ(sorbexCookerHandlePushPostFilterFileW(handle, wide), 6);
    CHECK_EQ(sorbexCookerHandlePushPostFilterFileA(handle, missing), 6);
    /* The first message must come from the wide-character push above. Comparing strstr's result
       with the start of the text demands a prefix, not just a match somewhere. */
    CHECK_EQ(logCount >= 1 && logLevels[0] == 1 && strstr(logs[0], "I/O Error: cannot find package '") == logs[0], 1);
    CHECK_EQ(sorbexCookerHandlePushIncludeDirA(handle, missing, NULL), 7);
    /* A missing include folder is logged at level 0, whereas the missing package was logged at
       level 1. */
    CHECK_EQ(logLevels[logCount - 1], 0);
    CHECK_EQ(strstr(logs[logCount - 1], "I/O Error: cannot find directory '") == logs[logCount - 1], 1);
    widen(argv[2], wide, 1024);
    CHECK_EQ(sorbexCookerHandlePushIncludeDirW(handle, wide, "lib"), 0);
    CHECK_EQ(sorbexCookerHandlePushIncludeDirW(handle, NULL, "lib"), 3);
    /* Zero bytes give 5 for a package but 3 for a dependency or extra data held in memory. */
    CHECK_EQ(sorbexCookerHandlePushPackageMemory(handle, "x", 0), 5);
    CHECK_EQ(sorbexCookerHandlePushPackageMemory(handle, NULL, 1), 3);
    /* Dependencies fail in three ways: 15 for a file that is not there, 5 for an empty one and 16
       for content that is not accepted. */
    CHECK_EQ(sorbexCookerHandlePushDependencyA(handle, missing), 15);
    CHECK_EQ(sorbexCookerHandlePushDependencyA(handle, empty), 5);
    widen(filled, wide, 1024);
    CHECK_EQ(sorbexCookerHandlePushDependencyW(handle, wide), 16);
    CHECK_EQ(sorbexCookerHandlePushDependencyW(handle, NULL), 3);
    CHECK_EQ(sorbexCookerHandlePushDependencyMemory(handle, "x", 1), 16);
    CHECK_EQ(sorbexCookerHandlePushDependencyMemory(handle, "x", 0), 3);
    /* 0x7FFF is refused with 17 for its number alone; 0x8000 gets past that check, and the result
       then depends on the data. */
    CHECK_EQ(sorbexCookerHandlePushExtraData(handle, 0x7FFF, "x", 1), 17);
    CHECK_EQ(sorbexCookerHandlePushExtraData(handle, 0x8000, "x", 1), 5);
    CHECK_EQ(sorbexCookerHandlePushExtraData(handle, 0x8000, "x", 0), 3);

    /* An unreadable package: its report, cook status 6, nothing cooked. */
    CHECK_EQ(sorbexCookerHandlePushPackageFileA(handle, broken), 0);
    /* Clears what the failed pushes logged, so that index 0 is the first message of this cook. */
    logCount = 0;
    stageCount = 0;
    CHECK_EQ(sorbexCookerHandleCook(handle), 6);
    CHECK_EQ(stageCount, 1);
    CHECK_EQ(stages[0], 0);
    char expected[1200];
    snprintf(expected, sizeof expected, "Fail to read package '%s' (uid=0)", broken);
    CHECK_EQ(logCount >= 2, 1);
    /* The fixed text takes 31 characters, so with 511 kept per message this comparison needs a
       path of at most 480. */
    CHECK_EQ(strcmp(logs[0], expected), 0);
    CHECK_EQ(logLevels[0], 1);
    /* The detail line is indented by exactly three spaces. */
    CHECK_EQ(strncmp(logs[1], "   ", 3) == 0 && logs[1][3] != ' ', 1);
    CHECK_EQ(sorbexCookerHandleGetIODesc(handle, &text), 13);
    CHECK_EQ(sorbexCookerHandleRelease(handle), 0);
    CHECK_EQ(sorbexCookerHandleRelease(NULL), 3);

    /* A package that cooks: progress 0 to 5, then the three results. */
    CHECK_EQ(sorbexCookerHandleInit(&handle, context), 0);
    CHECK_EQ(sorbexCookerHandlePushPackageFileA(handle, package), 0);
    stageCount = 0;
    CHECK_EQ(sorbexCookerHandleCook(handle), 0);
    CHECK_EQ(stageCount, 6);
    for (int i = 0; i < stageCount && i < 6; ++i)
        CHECK_EQ(stages[i], i);
    /* logCount was not reset for this cook, so messages of the broken package are checked as well. */
    for (int i = 0; i < logCount; ++i)
        CHECK_EQ(logLevels[i] >= -1 && logLevels[i] <= 2, 1);
    CHECK_EQ(sorbexCookerHandleGetIODesc(handle, &text), 0);
    CHECK_EQ(text != NULL && strncmp(text, "<?xml", 5) == 0, 1);
    const void* assembly = NULL;
    uint64_t assemblySize = 0;
    CHECK_EQ(sorbexCookerHandleGetAssembly(handle, &assembly, &assemblySize), 0);
    CHECK_EQ(assemblySize > 0, 1);
    widen("Wall", wide, 1024);
    CHECK_EQ(sorbexCookerHandleGetArchive(handle, wide, &data, &size), 0);
    /* The size is tested first so that memcmp has its six bytes; a 7z file opens with a 32-byte
       header, so a larger size means something follows it. */
    CHECK_EQ(size > 32 && memcmp(data, "7z\xBC\xAF\x27\x1C", 6) == 0, 1);
    const void* again = NULL;
    uint64_t againSize = 0;
    /* The name counts only on the first request: asking again with another one must return the
       same buffer and size. */
    widen("Other", wide, 1024);
    CHECK_EQ(sorbexCookerHandleGetArchive(handle, wide, &again, &againSize), 0);
    CHECK_EQ(again == data && againSize == size, 1);
    const void* sameAssembly = NULL;
    CHECK_EQ(sorbexCookerHandleGetAssembly(handle, &sameAssembly, &assemblySize), 0);
    /* Equal addresses show that the handle keeps one buffer and hands it out again; the test never
       frees it and only releases the handle. */
    CHECK_EQ(sameAssembly == assembly, 1);
    CHECK_EQ(sorbexCookerHandleGetArchive(handle, NULL, NULL, &size), 3);
    /* The handle goes before the context it was created from. */
    CHECK_EQ(sorbexCookerHandleRelease(handle), 0);
    CHECK_EQ(sorbexCookerContextRelease(context), 0);

    if (failures != 0)
        fprintf(stderr, "%d check(s) failed\n", failures);
    return failures == 0 ? 0 : 1;
}
