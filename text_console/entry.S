// The process's first instructions, before the C library's start-up: with
// a stack limit under 64 KiB, or an address-space limit under 2 MiB, that
// start-up itself fails by SIGSEGV before any of the programs' code runs.
// So the limits are asked here, with system calls alone and no stack, and
// a run they cannot hold ends at once as a start-up fault: its text on
// standard output (standard error when that refuses it), status 255.
// Otherwise the C library's own entry runs as if it had been the first.
#if defined(__x86_64__) && !defined(__ILP32__) && defined(__linux__)

#define SYS_write 1
#define SYS_exit_group 231
#define SYS_prlimit64 302
#define RLIMIT_STACK 3
#define RLIMIT_AS 9
#define STACK_AT_LEAST (64 * 1024)
#define ADDRESS_SPACE_AT_LEAST (2 * 1024 * 1024)

    .section .text.kurs_entry, "ax", @progbits
    .globl kurs_entry
    .type kurs_entry, @function
kurs_entry:
    // %rdx is the loader's ending function, %rsp the arguments: both kept.
    mov %rdx, %r12
    mov $SYS_prlimit64, %eax
    xor %edi, %edi
    mov $RLIMIT_STACK, %esi
    xor %edx, %edx
    lea kurs_entry_limit(%rip), %r10
    syscall
    test %rax, %rax
    jnz 1f                      // not told: the C library's start-up decides
    cmpq $STACK_AT_LEAST, kurs_entry_limit(%rip)
    jb stack_too_small
1:  mov $SYS_prlimit64, %eax
    xor %edi, %edi
    mov $RLIMIT_AS, %esi
    xor %edx, %edx
    lea kurs_entry_limit(%rip), %r10
    syscall
    test %rax, %rax
    jnz 2f
    cmpq $ADDRESS_SPACE_AT_LEAST, kurs_entry_limit(%rip)
    jb memory_too_small
2:  mov %r12, %rdx
    jmp _start

stack_too_small:
    lea stack_text(%rip), %r13
    mov $stack_text_end - stack_text, %r14d
    jmp fault
memory_too_small:
    lea memory_text(%rip), %r13
    mov $memory_text_end - memory_text, %r14d
fault:
    mov $SYS_write, %eax
    mov $1, %edi
    mov %r13, %rsi
    mov %r14, %rdx
    syscall
    cmp %r14, %rax
    je 3f
    mov $SYS_write, %eax
    mov $2, %edi
    mov %r13, %rsi
    mov %r14, %rdx
    syscall
3:  mov $SYS_exit_group, %eax
    mov $255, %edi
    syscall
    hlt
    .size kurs_entry, . - kurs_entry

    .section .rodata.kurs_entry, "a", @progbits
stack_text:
    .ascii "\r\nrun-time error R6000\r\n- stack overflow\r\n"
stack_text_end:
memory_text:
    .ascii "\r\nOut of memory\r\n"
memory_text_end:

    .section .bss.kurs_entry, "aw", @nobits
    .balign 8
kurs_entry_limit:
    .zero 16

#endif

    .section .note.GNU-stack, "", @progbits
