// A library for the loader tests, loaded through its image file as "TEST.DLL".
extern "C" __attribute__((visibility("default"))) int TestAnswer()
{
    return 42;
}
