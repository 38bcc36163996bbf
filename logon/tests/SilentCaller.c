/* vx_pwp_caller: calls the logon library as a plain C program of the machine does, through
 * dlopen and dlsym with the entry point's C signature.
 *   vx_pwp_caller LIBRARY set NAME PASSWORD     silent set-password; prints the result
 *   vx_pwp_caller LIBRARY check NAME PASSWORD   silent check; prints the result
 *   vx_pwp_caller LIBRARY call NAME PASSWORD A3 MODE   any call; prints the result
 *   vx_pwp_caller LIBRARY nullpw NAME A3        silent call without a password buffer (NULL)
 *   vx_pwp_caller LIBRARY dialog NAME           dialog mode; prints the result, name and password
 *   vx_pwp_caller LIBRARY symbol NAME           prints 1 when the library exports NAME, else 0
 *   vx_pwp_caller LIBRARY hold                  keeps the library loaded until standard input ends
 * Exit status 0, or 3 when the library or its entry point cannot be loaded, 2 for bad arguments. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int32_t (*LogonDialogFn)(char* name, char* password, uintptr_t argument3, uint32_t mode);

static int usage(void)
{
    fputs("usage: vx_pwp_caller LIBRARY set|check|call|nullpw|dialog|symbol|hold [ARGUMENTS]\n", stderr);
    return 2;
}

static int call(LogonDialogFn entry, const char* name, const char* password, uintptr_t argument3, uint32_t mode)
{
    char nameBuffer[256];
    char passwordBuffer[256];
    snprintf(nameBuffer, sizeof nameBuffer, "%s", name);
    snprintf(passwordBuffer, sizeof passwordBuffer, "%s", password);
    int32_t result = entry(nameBuffer, passwordBuffer, argument3, mode);
    if (mode == 0)
        printf("%d %s %s\n", (int)result, nameBuffer, passwordBuffer);
    else
        printf("%d\n", (int)result);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "vx_pwp_caller: %s\n", dlerror());
        return 3;
    }
    const char* what = argv[2];
    if (strcmp(what, "symbol") == 0 && argc == 4) {
        printf("%d\n", dlsym(library, argv[3]) != NULL);
        return 0;
    }
    if (strcmp(what, "hold") == 0) {
        puts("loaded");
        fflush(stdout);
        while (getchar() != EOF)
            continue;
        dlclose(library);
        return 0;
    }
    LogonDialogFn entry;
    /* The POSIX way to turn dlsym's object pointer into a function pointer. */
    *(void**)(&entry) = dlsym(library, "VX98LogonDialog");
    if (!entry) {
        fprintf(stderr, "vx_pwp_caller: no VX98LogonDialog\n");
        return 3;
    }
    if (strcmp(what, "set") == 0 && argc == 5)
        return call(entry, argv[3], argv[4], 0, 1);
    if (strcmp(what, "check") == 0 && argc == 5)
        return call(entry, argv[3], argv[4], 1, 1);
    if (strcmp(what, "call") == 0 && argc == 7)
        return call(entry, argv[3], argv[4], (uintptr_t)strtoul(argv[5], NULL, 0), (uint32_t)strtoul(argv[6], NULL, 0));
    if (strcmp(what, "nullpw") == 0 && argc == 5) {
        char nameBuffer[256];
        snprintf(nameBuffer, sizeof nameBuffer, "%s", argv[3]);
        printf("%d\n", (int)entry(nameBuffer, NULL, (uintptr_t)strtoul(argv[4], NULL, 0), 1));
        return 0;
    }
    if (strcmp(what, "dialog") == 0 && argc == 4)
        return call(entry, argv[3], "", 0, 0);
    return usage();
}
