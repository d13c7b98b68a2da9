// A shared library the core tests load at run time. The build makes two
// copies with the same file name: the real one in the test program's folder
// and a planted one elsewhere that answers differently.
#ifndef CORE_TEST_MODULE_ANSWER
#define CORE_TEST_MODULE_ANSWER 0
#endif

extern "C" __attribute__((visibility("default"))) int coreTestModuleAnswer()
{
    return CORE_TEST_MODULE_ANSWER;
}
