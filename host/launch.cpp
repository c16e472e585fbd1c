// korvax as it is started: a static program of no libraries that holds back the requests to stop
// (SIGINT, SIGTERM, SIGHUP) from its first instruction and runs korvax-main in its place. One that
// comes while korvax-main's libraries load waits, pending, until korvax-main can take it (it
// unblocks them once its handlers are in): a screensaver's module stopped the moment it is
// started still ends as a module ends.
#include "host/common/companion.hpp"

#include <csignal>

#if defined(__x86_64__) && defined(__linux__)
// The program's entry: rt_sigprocmask(SIG_BLOCK, {SIGHUP, SIGINT, SIGTERM}) as its first
// instruction, before the C library's start, then that start as if entered by the system (the
// stack untouched, %rdx 0 as the system leaves it).
asm(R"(
    .text
    .globl korvax_first
    .type korvax_first, @function
korvax_first:
    mov $14, %eax
    xor %edi, %edi
    lea korvax_stop_mask(%rip), %rsi
    xor %edx, %edx
    mov $8, %r10d
    syscall
    xor %edx, %edx
    jmp _start
    .section .rodata
    .align 8
korvax_stop_mask:
    .quad (1 << (1 - 1)) | (1 << (2 - 1)) | (1 << (15 - 1))
    .text
)");
static_assert(SIGHUP == 1 && SIGINT == 2 && SIGTERM == 15);
#else
namespace {
void hold_stop_requests() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, nullptr);
}
// Elsewhere: before anything else of the C library's start, let alone main.
[[gnu::section(".preinit_array"), gnu::used]] void (*const first)() = hold_stop_requests;
} // namespace
#endif

int main(int, char** argv) {
    return korvax::host::exec_companion("korvax-main", argv);
}
